// Saves a text through the line list, for tests whose save must be made by another user or in a
// process of its own that they stop or kill.
//   scrivlet_save_helper PATH TEXT
//   scrivlet_save_helper --from FILE [--piece UNITS] [--linger] PATH
// TEXT, or FILE's bytes read as Latin-1, goes out in CP1251 (ASCII stays as it is). --piece sets
// the line list's piece size. With --from the helper writes "start" to standard output as the save
// begins and "done" once it has succeeded; --linger then keeps it waiting to be killed. On a
// failure prints its kind and message and exits 1; wrong arguments exit 2.
#include "storelines.h"
#include "vcl/core/strings.h"
#include "vcl/core/sysutils.h"

#include <QFile>
#include <QStringList>
#include <clocale>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QString from;
    qsizetype piece = 0;
    bool linger = false;
    while (args.size() > 1 && args.front().startsWith(u"--")) {
        const QString option = args.takeFirst();
        if (option == u"--linger")
            linger = true;
        else if (option == u"--from" && !args.isEmpty())
            from = args.takeFirst();
        else if (option == u"--piece" && !args.isEmpty())
            piece = args.takeFirst().toLongLong();
        else
            return 2;
    }
    if (args.size() != (from.isEmpty() ? 2 : 1))
        return 2;
    // The system's error descriptions in the messages are the untranslated ones.
    std::setlocale(LC_ALL, "C");
    TStoreLines lines;
    if (from.isEmpty()) {
        lines.SetText(args[1]);
    } else {
        QFile source(from);
        if (!source.open(QIODevice::ReadOnly))
            return 2;
        lines.SetText(QString::fromLatin1(source.readAll()));
    }
    lines.SetCodePage(vcl::TCodePage("CP1251"));
    if (piece > 0)
        lines.SetPieceSize(piece);
    const bool report = !from.isEmpty();
    if (report) {
        std::fputs("start\n", stdout);
        std::fflush(stdout);
    }
    try {
        lines.SaveToFile(args[0]);
    } catch (const vcl::Exception& e) {
        std::fprintf(stderr, "%s: %s\n", e.ClassName(), qUtf8Printable(e.Message()));
        return 1;
    }
    if (report) {
        std::fputs("done\n", stdout);
        std::fflush(stdout);
    }
    while (linger)
        ::pause();
    return 0;
}
