// Build-machine tool: writes the Windows icon group image (.ico) from the committed PNG.
// Qt's ICO writer stores a 32-bit uncompressed bitmap with its 1-bit mask, which is the form
// the executable's MAINICON carries.
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: scrivlet_mkico <input.png> <output.ico>\n");
        return 2;
    }
    QImage image(args.at(1));
    if (image.isNull()) {
        std::fprintf(stderr, "scrivlet_mkico: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    // MAINICON is 32 bits per pixel: hand the writer ARGB so that the alpha channel stays.
    image.convertTo(QImage::Format_ARGB32);
    QImageWriter writer(args.at(2), "ico");
    if (!writer.write(image)) {
        std::fprintf(stderr, "scrivlet_mkico: cannot write %s: %s\n", qPrintable(args.at(2)),
                     qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}
