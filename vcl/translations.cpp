#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace vcl {

using namespace Qt::StringLiterals;

QTranslator* InstallQtTranslations(const QLocale& locale)
{
    // Only qtbase: the program's own texts are fixed and never looked up. QTranslator tries
    // uiLanguages() in order, each also without its region, and stops at the first file.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(locale, u"qtbase"_s, u"_"_s,
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator))
        return translator;
    delete translator;
    return nullptr;
}

} // namespace vcl
