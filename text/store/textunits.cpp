/*
 * Finds the unit around an offset by cutting out a bounded piece of its line and searching only
 * that. unitAt() checks the offset and picks the search: words are scanned here by character
 * class, characters and sentences go to Qt's boundary finder, and the other units are the piece
 * itself or a short text whole. unitBefore() and unitAfter() find the unit at the offset first,
 * then look up the one just past its edge.
 */
#include "text/store/textunits.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace text {

namespace {

enum class Kind { Space, Separator, Letter };

Kind kindOf(QChar c)
{
    // White space is tested first and includes CR and LF, so a line's break joins its last word.
    if (c.isSpace())
        return Kind::Space;
    return kWordSeparators.contains(c) ? Kind::Separator : Kind::Letter;
}

// A word starts where a run of letters or of separators begins; white space joins the run before.
bool startsWord(QStringView piece, qsizetype i)
{
    const Kind kind = kindOf(piece[i]);
    return kind != Kind::Space && (i == 0 || kindOf(piece[i - 1]) != kind);
}

qsizetype pastPair(const TextStore& store, qsizetype pos)
{
    return splitsPair(store, pos) ? pos + 1 : pos;
}

// The piece of its line that holds `pos`: the whole line with its break when it is short.
TextSpan pieceAt(const TextStore& store, qsizetype pos)
{
    const qsizetype line = store.lineAt(pos);
    const qsizetype start = store.lineStart(line);
    const qsizetype end = line + 1 < store.lineCount() ? store.lineStart(line + 1) : store.size();
    if (end - start <= kUnitPiece)
        return {start, end};
    // The end of the text belongs to the last non-empty piece.
    qsizetype cut = (std::max(start, std::min(pos, end - 1)) - start) / kUnitPiece;
    // The second half of a pair belongs to the piece before the cut: in a line from 0 with a pair
    // at 8191 and 8192, the second piece starts at 8193, so offset 8192 goes back to [0, 8193).
    if (pastPair(store, start + cut * kUnitPiece) > pos)
        --cut;
    return {pastPair(store, start + cut * kUnitPiece),
            std::min(end, pastPair(store, start + (cut + 1) * kUnitPiece))};
}

// The unit of `type` that holds `pos`, found within its piece of the line.
TextSpan boundedAt(QTextBoundaryFinder::BoundaryType type, const TextStore& store, qsizetype pos)
{
    const TextSpan piece = pieceAt(store, pos);
    const QString units = store.text(piece.start, piece.end - piece.start);
    QTextBoundaryFinder finder(type, units);
    finder.setPosition(pos - piece.start);
    // toPreviousBoundary() also moves the finder, so the search for the end sets out from the
    // unit's start either way.
    const qsizetype start = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
    const qsizetype end = finder.toNextBoundary();
    return {piece.start + start, piece.start + (end < 0 ? units.size() : end)};
}

TextSpan characterAt(const TextStore& store, qsizetype pos)
{
    if (pos >= store.size())
        return {store.size(), store.size()};
    return boundedAt(QTextBoundaryFinder::Grapheme, store, pos);
}

TextSpan wordAt(const TextStore& store, qsizetype pos)
{
    if (store.isEmpty())
        return {0, 0};
    pos = std::min(pos, store.size() - 1);
    const TextSpan piece = pieceAt(store, pos);
    const QString units = store.text(piece.start, piece.end - piece.start);
    qsizetype start = pos - piece.start;
    // In "ab, cd", offset 3 walks back to the comma at 2 and on to the c at 4, which gives [2, 4).
    // White space at the head of a piece has no run to join, so the walk stops at 0.
    while (start > 0 && !startsWord(units, start))
        --start;
    qsizetype end = pos - piece.start + 1;
    while (end < units.size() && !startsWord(units, end))
        ++end;
    return {piece.start + start, piece.start + end};
}

TextSpan sentenceAt(const TextStore& store, qsizetype pos)
{
    if (store.isEmpty())
        return {0, 0};
    return boundedAt(QTextBoundaryFinder::Sentence, store, std::min(pos, store.size() - 1));
}

} // namespace

bool splitsPair(const TextStore& store, qsizetype pos)
{
    if (pos <= 0 || pos >= store.size())
        return false;
    const QChar before = store.at(pos - 1);
    const QChar after = store.at(pos);
    return (before == u'\r' && after == u'\n') ||
           (before.isHighSurrogate() && after.isLowSurrogate());
}

TextSpan unitAt(const TextStore& store, qsizetype pos, TextUnit unit)
{
    if (pos < 0 || pos > store.size())
        return {};
    switch (unit) {
    case TextUnit::Character:
        return characterAt(store, pos);
    case TextUnit::Word:
        return wordAt(store, pos);
    case TextUnit::Sentence:
        return sentenceAt(store, pos);
    case TextUnit::Line:
        return pieceAt(store, pos);
    case TextUnit::Whole:
        return store.size() <= kUnitPiece ? TextSpan{0, store.size()} : pieceAt(store, pos);
    }
    return {};
}

TextSpan unitBefore(const TextStore& store, qsizetype pos, TextUnit unit)
{
    const TextSpan at = unitAt(store, pos, unit);
    // A start of 0 is the first unit and -1 an offset out of range; neither has a unit before it.
    if (unit == TextUnit::Whole || at.start <= 0)
        return {};
    return unitAt(store, at.start - 1, unit);
}

TextSpan unitAfter(const TextStore& store, qsizetype pos, TextUnit unit)
{
    const TextSpan at = unitAt(store, pos, unit);
    // An invalid span ends at -1, which the size test alone would let through.
    if (unit == TextUnit::Whole || at.start < 0 || at.end >= store.size())
        return {};
    return unitAt(store, at.end, unit);
}

} // namespace text
