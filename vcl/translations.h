// The texts of the windows that Qt draws for us (file dialogs, standard buttons, the text
// area's context menu), in the user's interface language.
#pragma once

#include <QLocale>

class QTranslator;

namespace vcl {

// Installs Qt's own catalogue for the first of the locale's interface languages that has one
// in Qt's translations folder, and returns it (owned by the application object); null when
// none has, and Qt's built-in English texts stay. Call after the application object is made and
// before the first window, with QLocale::system().
QTranslator* InstallQtTranslations(const QLocale& locale);

} // namespace vcl
