// The carried theme container: a 13-byte signature, then one zlib stream that starts with the
// theme's display name and version, then its credits, then the look in a form Qt applies.
// The layout is written by tools/stylepack, whose header comment describes it byte by byte.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace vcl {

struct TStyleHeader {
    QString Name;
    QString Version;
};

struct TStyleColour {
    std::optional<QPalette::ColorGroup> Group; // none: every group
    QPalette::ColorRole Role;
    QColor Colour;
};

struct TStyleData {
    QString Name;
    QString Version;
    QStringList Credits;
    QString StyleName;    // the Qt widget style the look builds on
    QString FrameVariant; // "dark", "light" or empty: what the window manager is asked for
    std::vector<TStyleColour> Colours;
    QString StyleSheet;

    // `base` with this theme's colours laid over it, in order.
    QPalette Palette(QPalette base) const;

    // True when the container starts with a signature this reader accepts.
    static bool HasSignature(const QByteArray& container) noexcept;
    // Name and version, inflating only the start of the stream; none when the signature is
    // wrong, the stream's start does not decode or the name is empty.
    static std::optional<TStyleHeader> ReadHeader(const QByteArray& container);
    // The whole theme; none when any part of the container is wrong.
    static std::optional<TStyleData> Decode(const QByteArray& container);
};

} // namespace vcl
