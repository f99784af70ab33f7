// Start-up cost of Qt's own translations: finding and loading the catalogue for a locale's
// interface languages, which the application object does once before the first window.
#include "bench.h"
#include "vcl/translations.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace {

// Installs the catalogue for `locale`, then takes it out again; the time of both, in us.
double InstallOnce(const QLocale& locale, QString* file = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    QTranslator* translator = vcl::InstallQtTranslations(locale);
    const double us = double(timer.nsecsElapsed()) / 1000.0;
    if (file)
        *file = translator ? translator->filePath() : u"none, English stays"_s;
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    return us;
}

// Locales by name (default: the system's, C, ru_RU, de_DE, zh_CN and one without a catalogue).
void Run(const QStringList& args)
{
    const QStringList names = args.isEmpty() ? QStringList{u"system"_s, u"C"_s,     u"ru_RU"_s,
                                                           u"de_DE"_s,  u"zh_CN"_s, u"ga_IE"_s}
                                             : args;
    constexpr int runs = 200;
    for (const QString& name : names) {
        const QLocale locale = name == u"system" ? QLocale::system() : QLocale(name);
        QString file;
        const double first = InstallOnce(locale, &file);
        double total = 0;
        for (int i = 0; i < runs; ++i)
            total += InstallOnce(locale);
        bench::Print(u"%1 (%2): first %3 us, then %4 us per load; %5"_s.arg(name)
                         .arg(locale.uiLanguages().join(u' '))
                         .arg(first, 0, 'f', 1)
                         .arg(total / runs, 0, 'f', 1)
                         .arg(file));
    }
}

const bool registered =
    bench::RegisterSection("l10n", "finding and loading Qt's translations for a locale", Run);

} // namespace
