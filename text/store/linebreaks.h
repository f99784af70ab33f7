// The one rule for line breaks: the pair CR LF is a break and nothing else is. Loads and edits
// make every lone CR and lone LF a pair; the line index counts the pairs. The scanners run
// eight or sixteen units at a time where SSE2 is there.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace text {

// Index of the first CR or LF at or after `from`, or n.
qsizetype findBreak(const char16_t* s, qsizetype from, qsizetype n) noexcept;
// Index of the last CR or LF in [from, to), or from - 1.
qsizetype findLastBreak(const char16_t* s, qsizetype from, qsizetype to) noexcept;
// Index of the first CR or LF that is not half of a CR LF pair, or n.
qsizetype findLoneBreak(const char16_t* s, qsizetype n) noexcept;

// CR LF, a lone CR and a lone LF each become CR LF. Text without a lone CR or LF is handed back
// as it came, without a copy; other text is extended in its own buffer when it is not shared.
QString normalizeLineBreaks(QString&& text);

// The same for a text that comes in pieces: a CR that ends a piece waits for the next, so that
// the pieces' results joined are what the whole gives in one.
class PieceBreaks {
public:
    // What `piece` adds to the text; `last` ends the text.
    QString take(QString&& piece, bool last);

private:
    bool heldCr_ = false; // a CR ended the text so far; its LF may start the next piece
};

// Finds the CR LF pairs inside `units` in order, handing each the position after its LF; stops
// early when `sink` returns false.
template <typename Sink> void forEachBreak(QStringView units, Sink&& sink)
{
    for (qsizetype cr = units.indexOf(u'\r'); cr >= 0 && cr + 1 < units.size();
         cr = units.indexOf(u'\r', cr + 1)) {
        if (units[cr + 1] == u'\n' && !sink(cr + 2))
            return;
    }
}

// The same for CR LF pairs in UTF-8 bytes, handing each the byte after its LF.
template <typename Sink> void forEachBreak(QByteArrayView bytes, Sink&& sink)
{
    for (qsizetype cr = bytes.indexOf('\r'); cr >= 0 && cr + 1 < bytes.size();
         cr = bytes.indexOf('\r', cr + 1)) {
        if (bytes[cr + 1] == '\n' && !sink(cr + 2))
            return;
    }
}

} // namespace text
