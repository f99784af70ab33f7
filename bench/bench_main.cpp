// Runs the named sections, or every section when none is named:
//   scrivlet_bench [--list] [section...] [-- section arguments...]
#include "bench.h"

#include <QApplication>
#include <QDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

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

} // namespace

bool RegisterSection(const char* name, const char* summary, TSectionRun run)
{
    Sections()[name] = TSection{summary, run};
    return true;
}

TFileOptions ParseFileOptions(const QStringList& args, QList<int> defaultSizes)
{
    TFileOptions options;
    options.sizes = std::move(defaultSizes);
    QString folder = QDir::tempPath();
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--sizes") {
            options.sizes.clear();
            for (const QString& s : args[i + 1].split(u','))
                options.sizes << s.toInt();
        } else if (args[i] == u"--runs") {
            options.runs = std::max(1, args[i + 1].toInt());
        } else if (args[i] == u"--dir") {
            folder = args[i + 1];
        }
    }
    options.temp =
        std::make_unique<QTemporaryDir>(folder + QStringLiteral("/scrivlet-bench-XXXXXX"));
    if (!options.temp->isValid())
        throw std::runtime_error("cannot create a temporary folder");
    return options;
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
        if (!sections.count(a.toStdString())) {
            std::fprintf(stderr, "unknown section: %s (try --list)\n", qPrintable(a));
            return 2;
        }
        names << a;
    }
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
