/*
 * Keeps the register of themes and makes one of them the look of the application. One process-wide
 * state holds the register, the active name and the not-found handler. TrySetStyle and StyleNames
 * run Discover first, which reads headers only; the chosen theme is decoded in full when
 * TrySetStyle activates it, and ApplyLook then passes it to Qt and the window frame.
 */
#include "themes.h"

#include "barstyle.h"
#include "styledata.h"
#include "stylenotfoundbox.h"
#include "vcl/core/sysutils.h"
#include "windowframe.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStyle>
#include <QStyleFactory>
#include <QToolTip>
#include <algorithm>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace vcl {

namespace {

// The display name serves lookup and the resource name serves error messages. The data stays
// packed until the theme is activated.
struct Registered {
    QString resource;
    QByteArray data;
    QString name;
};

struct State {
    bool discovered = false;
    // Unset means the carried themes; a list that is set but empty means no themes at all.
    std::optional<std::vector<TStyleResource>> given;
    std::vector<Registered> styles;
    QString active;
    TStyleManager::TNotFoundHandler notFound;
};

State& state()
{
    static State s;
    return s;
}

// Lower-casing follows the user's system locale, so which names count as equal can depend on it.
bool SameName(const QString& a, const QString& b)
{
    const QLocale locale = QLocale::system();
    return locale.toLower(a) == locale.toLower(b);
}

// The pointer leads into the styles vector and holds only until that vector changes.
const Registered* Find(const QString& name)
{
    for (const Registered& r : state().styles) {
        if (SameName(r.name, name))
            return &r;
    }
    return nullptr;
}

// The carried themes, copied out of the executable in resource directory order.
std::vector<TStyleResource> CarriedResources()
{
    const QDir dir(u":/vclstyle"_s);
    QStringList names = dir.entryList(QDir::Files, QDir::NoSort);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        // Names that differ only in case still get a fixed order, "Dark" before "dark". The order
        // matters because Discover keeps the first of two themes with the same display name.
        return c != 0 ? c < 0 : a < b;
    });
    std::vector<TStyleResource> resources;
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        // An unreadable resource stays empty and fails its signature test like a damaged one.
        QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        resources.push_back({name, std::move(data)});
    }
    return resources;
}

void Discover()
{
    State& s = state();
    if (s.discovered)
        return;
    // Set before the work, so a failure is raised once. Later calls return at once and use the
    // themes that did load.
    s.discovered = true;
    // Works on a copy, because the loop below moves the data out of its entries.
    std::vector<TStyleResource> resources = s.given ? *s.given : CarriedResources();
    QStringList failed;
    for (TStyleResource& r : resources) {
        const auto header = TStyleData::ReadHeader(r.Data);
        // A repeated display name fails the later resource; the one already registered stays.
        if (!header || Find(header->Name)) {
            failed.append(r.Name);
            continue;
        }
        s.styles.push_back({r.Name, std::move(r.Data), header->Name});
    }
    // Raised after the loop, so that one exception names all the failed resources and the good
    // ones are registered.
    if (failed.size() == 1)
        throw ECustomStyleException(
            QString::fromUtf16(msg::StyleLoadError).arg(failed.constFirst()));
    if (failed.size() > 1)
        throw ECustomStyleException(
            QString::fromUtf16(msg::StyleLoadErrors).arg(failed.join(u',')));
}

// Classes that a desktop's platform theme may give palettes of their own; those would win over
// the application palette and leave, say, light menus in a dark window.
constexpr const char* kClassesWithThemePalettes[] = {
    "QToolButton",      "QAbstractButton", "QCheckBox",
    "QRadioButton",     "QHeaderView",     "QAbstractItemView",
    "QMessageBoxLabel", "QTabBar",         "QLabel",
    "QGroupBox",        "QMenu",           "QMenuBar",
    "QTextEdit",        "QTextControl",    "QLineEdit",
    "QTipLabel"};

// Both checks that throw come before the first change, so a failure in them leaves the old look
// whole.
void ApplyLook(const TStyleData& data, const QString& resource)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw EInvalidOperation(u"A theme needs the application object"_s);
    std::unique_ptr<QStyle> style(QStyleFactory::create(data.StyleName));
    if (!style)
        throw ECustomStyleException(QString::fromUtf16(msg::StyleLoadError).arg(resource));
    // Starts from the new style's own palette, not the current one, so no colours of an earlier
    // theme remain. It must be read before release() empties the pointer.
    const QPalette palette = data.Palette(style->standardPalette());
    QApplication::setStyle(new TBarStyle(style.release()));
    QApplication::setPalette(palette);
    // Must follow the general setPalette, which overrides palettes set for single classes.
    for (const char* className : kClassesWithThemePalettes)
        QApplication::setPalette(palette, className);
    // QToolTip keeps a palette of its own, which the application's does not reach.
    QToolTip::setPalette(palette);
    qApp->setStyleSheet(data.StyleSheet);
    TWindowFrame::SetVariant(data.FrameVariant);
}

} // namespace

bool TStyleManager::TrySetStyle(const QString& name, bool ShowErrorDialog)
{
    Discover();
    State& s = state();
    const Registered* style = Find(name);
    if (!style) {
        if (ShowErrorDialog) {
            const QString text = QString::fromUtf16(msg::StyleNotFound).arg(name);
            if (s.notFound)
                s.notFound(text);
            else
                TStyleNotFoundBox::Execute(text);
        }
        return false;
    }
    // Both sides are registered names, so an exact comparison will do: asking for "DARK" while
    // "Dark" is active ends here without decoding again.
    if (s.active == style->name)
        return true;
    const auto data = TStyleData::Decode(style->data);
    if (!data)
        throw ECustomStyleException(QString::fromUtf16(msg::StyleLoadError).arg(style->resource));
    ApplyLook(*data, style->resource);
    // Recorded last, so an exception above keeps the previous name.
    s.active = style->name;
    return true;
}

bool TStyleManager::IsCustomStyleActive() noexcept
{
    return !state().active.isEmpty();
}

QString TStyleManager::ActiveStyleName()
{
    return state().active;
}

QStringList TStyleManager::StyleNames()
{
    Discover();
    QStringList names;
    for (const Registered& r : state().styles)
        names.append(r.name);
    return names;
}

// An empty handler brings back the built-in box. The returned one lets a caller restore it
// afterwards.
TStyleManager::TNotFoundHandler TStyleManager::SetNotFoundHandler(TNotFoundHandler handler)
{
    return std::exchange(state().notFound, std::move(handler));
}

// The not-found handler is kept; only the frame variant is reset outside the state.
void TStyleManager::ResetForTesting(std::optional<std::vector<TStyleResource>> resources)
{
    State& s = state();
    s.discovered = false;
    s.styles.clear();
    s.active.clear();
    s.given = std::move(resources);
    TWindowFrame::SetVariant(QString());
}

} // namespace vcl
