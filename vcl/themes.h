// The theme manager: discovers the themes the executable carries, once per process, and makes
// one of them the look of the whole application. Until then the system look stands.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace vcl {

// One carried theme as the resource directory holds it: resource name and container bytes.
struct TStyleResource {
    QString Name;
    QByteArray Data;
};

class TStyleManager {
public:
    // Discovers the carried themes on the first call (resource order, by resource name), then
    // activates the theme whose display name is `name`, compared without regard to case.
    // Raises ECustomStyleException when a carried theme is unreadable or a display name comes
    // twice (naming the resources), or when the requested theme does not decode or apply.
    // Not found: shows "Style '<name>' not found" when ShowErrorDialog, returns false and
    // leaves the look as it was.
    static bool TrySetStyle(const QString& name, bool ShowErrorDialog = true);

    // True while a carried theme is the application's look (the file dialogs then use Qt's own).
    static bool IsCustomStyleActive() noexcept;
    // Display name of the active theme; empty with the system look.
    static QString ActiveStyleName();
    // Display names of the registered themes in resource order; discovers them first.
    static QStringList StyleNames();

    // Shows the not-found message; the default is TStyleNotFoundBox. Returns the previous one.
    using TNotFoundHandler = std::function<void(const QString& text)>;
    static TNotFoundHandler SetNotFoundHandler(TNotFoundHandler handler);

    // For tests: forgets the discovery and the active theme, and takes `resources` in place of
    // the carried ones at the next discovery (the carried ones again when none are given).
    // A look already applied to the application stays.
    static void
    ResetForTesting(std::optional<std::vector<TStyleResource>> resources = std::nullopt);
};

} // namespace vcl
