// The units a screen reader reads by (characters, words, lines) found in a bounded piece of the
// store around an offset, so that no query costs time in proportion to the text or its lines.
#pragma once

#include "text/store/textstore.h"

#include <algorithm>
#include <climits>

namespace text {

// The characters that Qt's text layout counts as word separators for its word moves.
inline constexpr QStringView kWordSeparators = u".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\";

// [start, end) of the store; -1, -1 when there is no such unit.
struct TextSpan {
    qsizetype start = -1;
    qsizetype end = -1;
};

enum class TextUnit {
    Character, // a grapheme cluster: a surrogate pair or a CR LF counts one
    Word,      // a word or a run of separators, with the white space that follows it
    Sentence,  // a sentence by the text's own rules, never beyond its line: the last one of a
               // line with the line's break
    Line,      // a line with its break
    Whole,     // the text, or the piece around the offset when the text is long
};

// A line longer than this is read in pieces cut every this many units from its start (moved
// past a pair they would split); units never cross a piece's edges, so they still tile it.
inline constexpr qsizetype kUnitPiece = 8192;

// The unit that holds `pos` (0 <= pos <= size()). At the end of the text a character is the
// empty span there, and a word the last word.
TextSpan unitAt(const TextStore& store, qsizetype pos, TextUnit unit);
// The neighbouring units of the one that holds `pos`; none for Whole.
TextSpan unitBefore(const TextStore& store, qsizetype pos, TextUnit unit);
TextSpan unitAfter(const TextStore& store, qsizetype pos, TextUnit unit);

// Whether `pos` falls inside a CR LF or a surrogate pair.
bool splitsPair(const TextStore& store, qsizetype pos);

// A position as Qt's accessibility interfaces take it; -1 stays -1.
inline int accessibleOffset(qsizetype pos)
{
    return int(std::min<qsizetype>(pos, INT_MAX));
}

} // namespace text
