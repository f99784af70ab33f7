// Runs the named sections, or every section when none is named:
//   scrivlet_bench [--list] [--accessible] [section...] [-- section arguments...]
// --accessible measures as a screen reader user meets the program: with the accessibility
// bridge told that a client listens, as the platform layer does when one arrives.
#include "bench.h"

#include <QAccessible>
#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#if __has_include(<qpa/qplatformaccessibility.h>)
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#endif

namespace bench {

namespace {

struct TSection {
    const char* summary;
    TSectionRun run;
};

std::map<std::string, TSection>& Sections()
{
    static std::map<std::string, TSection> sections;
    return sections;
}

// Only the platform layer can say that a client listens; without Qt's private headers the
// bridge stays as the platform found it.
void SetListening()
{
#if __has_include(<qpa/qplatformaccessibility.h>)
    if (QPlatformAccessibility* platform =
            QGuiApplicationPrivate::platformIntegration()->accessibility())
        platform->setActive(true);
#endif
}

} // namespace

bool RegisterSection(const char* name, const char* summary, TSectionRun run)
{
    Sections()[name] = TSection{summary, run};
    return true;
}

void Print(const QString& line)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace bench

int main(int argc, char** argv)
{
    // Widgets are measured without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QStringList names;
    QStringList sectionArgs;
    QStringList args = QApplication::arguments().mid(1);
    const qsizetype split = args.indexOf(QStringLiteral("--"));
    if (split >= 0) {
        sectionArgs = args.mid(split + 1);
        args = args.mid(0, split);
    }
    auto& sections = bench::Sections();
    for (const QString& a : args) {
        if (a == QStringLiteral("--list")) {
            for (const auto& [name, section] : sections)
                std::printf("%-10s %s\n", name.c_str(), section.summary);
            return 0;
        }
        if (a == QStringLiteral("--accessible")) {
            bench::SetListening();
            continue;
        }
        if (!sections.count(a.toStdString())) {
            std::fprintf(stderr, "unknown section: %s (try --list)\n", qPrintable(a));
            return 2;
        }
        names << a;
    }
    bench::Print(
        QStringLiteral("accessibility bridge at the start: %1 (platform %2)")
            .arg(QAccessible::isActive() ? u"on" : u"off", QGuiApplication::platformName()));
    if (names.isEmpty())
        for (const auto& entry : sections)
            names << QString::fromStdString(entry.first);
    for (const QString& name : names) {
        bench::Print(QStringLiteral("== %1 ==").arg(name));
        try {
            sections.at(name.toStdString()).run(sectionArgs);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "section %s failed: %s\n", qPrintable(name), e.what());
            return 1;
        }
    }
    return 0;
}
