#include "linelayouts.h"

#include "text/store/textstore.h"

#include <QFontMetricsF>
#include <QScopeGuard>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include <memory>
#include <unicode/ubidi.h>

namespace text {

namespace {

constexpr std::size_t kMaxLayouts = 512;
constexpr std::size_t kMaxShapes = 4096;
// How far back from a piece's nominal end a cut is looked for, and how much text after it is
// read so that the boundary there is the text's own, not the window's.
constexpr qsizetype kCutWindow = 256;
constexpr qsizetype kCutContext = 16;
// A window reaching back before the piece's start could end it before it begins.
static_assert(LineLayouts::kEditPieceLength >= kCutWindow);

// The last boundary of `type` in (from, to] of `window`, or -1.
qsizetype lastBoundary(QTextBoundaryFinder::BoundaryType type, const QString& window,
                       qsizetype from, qsizetype to)
{
    QTextBoundaryFinder finder(type, window);
    finder.setPosition(to + 1);
    for (qsizetype p = finder.toPreviousBoundary(); p > from; p = finder.toPreviousBoundary()) {
        if (p <= to && (type != QTextBoundaryFinder::Line ||
                        finder.boundaryReasons() & QTextBoundaryFinder::BreakOpportunity))
            return p;
    }
    return -1;
}

} // namespace

void LineLayouts::reset(const QFont& font, qreal wrapWidth)
{
    font_ = font;
    wrapWidth_ = wrapWidth;
    const QFontMetricsF metrics(font);
    charWidth_ = std::max<qreal>(metrics.averageCharWidth(), 1);
    // A row is as high as Qt's laid-out lines: ascent and descent, rounded up.
    lineSpacing_ = std::max<qreal>(std::ceil(metrics.height()), 1);
    // The cuts depend on the text alone and stay; what was measured is estimated again.
    lru_.clear();
    for (auto& [line, shape] : shapes_) {
        // Seams moved while wrapped; the unwrapped order of the pieces follows them.
        shape.orderStale = shape.orderStale || !wrapping();
        shape.changed();
        for (Piece& p : shape.pieces) {
            p.layout.reset();
            p.measured = false;
            p.loose = false; // every seam is an estimate at a new width
            p.rows = estimateRows(p.length);
            p.width = p.length * charWidth_;
        }
    }
}

void LineLayouts::clear()
{
    shapes_.clear();
    lru_.clear();
}

qsizetype LineLayouts::estimateRows(qsizetype length) const
{
    if (!wrapping() || length == 0)
        return 1;
    return std::max<qsizetype>(1, qsizetype(std::ceil(length * charWidth_ / wrapWidth_)));
}

bool LineLayouts::holdsRightToLeft(qsizetype pos, qsizetype length) const
{
    // The blocks of the right-to-left scripts and the marks and controls that start such text.
    const auto rightToLeft = [](char16_t c) {
        return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
               (c >= 0xFE70 && c <= 0xFEFF) || c == 0x200F || c == 0x202B || c == 0x202E ||
               c == 0x2067 || (c >= 0xD802 && c <= 0xD803) || c == 0xD83A || c == 0xD83B;
    };
    bool found = false;
    store_.read(pos, length, [&](QStringView part) {
        found = std::any_of(part.begin(), part.end(),
                            [&](QChar c) { return rightToLeft(c.unicode()); });
        return !found;
    });
    return found;
}

qsizetype LineLayouts::firstSeparator(qsizetype lineStart, qsizetype from, qsizetype to) const
{
    qsizetype found = -1;
    qsizetype at = from;
    store_.read(lineStart + from, to - from, [&](QStringView part) {
        const qsizetype i = part.indexOf(QChar::LineSeparator);
        if (i >= 0)
            found = at + i;
        at += part.size();
        return found < 0;
    });
    return found;
}

std::vector<Piece> LineLayouts::cut(qsizetype lineStart, qsizetype from, qsizetype to,
                                    qsizetype length) const
{
    std::vector<Piece> pieces;
    qsizetype start = from;
    while (start < to || pieces.empty()) {
        qsizetype end = to;
        const qsizetype separator = firstSeparator(lineStart, start, std::min(to, start + length));
        if (separator >= 0) {
            end = separator + 1;
        } else if (to - start > length) {
            const qsizetype nominal = start + length;
            const qsizetype windowStart = nominal - kCutWindow;
            // The context after the window stops at the line's end (to > nominal, so the
            // window itself is always whole).
            const QString window = store_.text(
                lineStart + windowStart, std::min(kCutWindow + kCutContext, to - windowStart));
            qsizetype at = lastBoundary(QTextBoundaryFinder::Line, window, 0, kCutWindow);
            if (at < 0)
                at = lastBoundary(QTextBoundaryFinder::Grapheme, window, 0, kCutWindow);
            if (at < 0) // one grapheme longer than the window: keep surrogate pairs whole
                at = window.at(kCutWindow).isLowSurrogate() ? kCutWindow - 1 : kCutWindow;
            end = windowStart + at;
        }
        Piece piece;
        piece.start = start;
        piece.length = end - start;
        piece.rows = estimateRows(piece.length);
        piece.width = piece.length * charWidth_;
        piece.breaksRow = separator >= 0;
        piece.rightToLeft = holdsRightToLeft(lineStart + start, piece.length);
        pieces.push_back(std::move(piece));
        start = end;
    }
    return pieces;
}

LineShape& LineLayouts::shape(qsizetype line)
{
    auto it = shapes_.find(line);
    if (it != shapes_.end()) {
        if (it->second.orderStale)
            orderPieces(line, it->second);
        return it->second;
    }
    makeRoom(line);
    LineShape shape;
    shape.pieces = cut(store_.lineStart(line), 0, store_.lineLength(line));
    LineShape& made = shapes_.emplace(line, std::move(shape)).first->second;
    orderPieces(line, made);
    return made;
}

void LineLayouts::makeRoom(qsizetype line)
{
    if (shapes_.size() < kMaxShapes)
        return;
    // Forget a shape with nothing laid out; the view keeps the rows it learnt.
    for (auto old = shapes_.begin(); old != shapes_.end(); ++old) {
        const bool idle = std::none_of(old->second.pieces.begin(), old->second.pieces.end(),
                                       [](const Piece& p) { return bool(p.layout); });
        if (idle && old->first != line) {
            shapes_.erase(old);
            return;
        }
    }
}

void LineLayouts::orderPieces(qsizetype line, LineShape& shape)
{
    // The pieces' layouts take the line's direction: a change of it makes them again.
    const bool hadOrder = !shape.order.empty();
    const bool wasRightToLeft = shape.rightToLeft;
    const auto directionKept = qScopeGuard([&] {
        if (hadOrder != !shape.order.empty() || wasRightToLeft != shape.rightToLeft)
            for (Piece& p : shape.pieces)
                drop(p);
    });
    shape.orderStale = false;
    shape.changed();
    shape.order.clear();
    shape.place.clear();
    shape.rightToLeft = false;
    auto& pieces = shape.pieces;
    const int count = int(pieces.size());
    if (count < 2 ||
        std::none_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.rightToLeft; }))
        return;
    // A piece is placed at the deepest embedding level that holds all of it; the pieces of a
    // row are then ordered as the algorithm orders runs of those levels.
    const QString text = store_.text(store_.lineStart(line), store_.lineLength(line));
    const auto length = int32_t(text.size());
    UErrorCode error = U_ZERO_ERROR;
    const std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi(ubidi_openSized(length, 0, &error),
                                                        ubidi_close);
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(text.utf16()), length,
                  UBIDI_DEFAULT_LTR, nullptr, &error);
    if (U_FAILURE(error))
        return;
    shape.rightToLeft = ubidi_getParaLevel(bidi.get()) & 1;
    std::vector<UBiDiLevel> levels(count, UBIDI_MAX_EXPLICIT_LEVEL + 1);
    for (int32_t pos = 0; pos < length;) {
        int32_t limit = length;
        UBiDiLevel level = 0;
        ubidi_getLogicalRun(bidi.get(), pos, &limit, &level);
        for (int i = shape.pieceAt(pos); i < count && pieces[i].start < limit; ++i)
            levels[i] = std::min(levels[i], level);
        pos = limit;
    }
    shape.order.resize(count);
    shape.place.resize(count);
    std::vector<int32_t> map(count);
    for (int first = 0; first < count;) {
        int last = first;
        while (last + 1 < count && !pieces[last].breaksRow)
            ++last;
        const int32_t n = last - first + 1;
        for (int i = first; i <= last; ++i) // an empty piece takes the line's level
            levels[i] = std::min<UBiDiLevel>(levels[i], UBIDI_MAX_EXPLICIT_LEVEL);
        ubidi_reorderVisual(levels.data() + first, n, map.data());
        for (int32_t v = 0; v < n; ++v) {
            shape.order[first + v] = first + map[v];
            shape.place[first + map[v]] = first + v;
        }
        first = last + 1;
    }
}

qsizetype LineLayouts::seamReach(qsizetype line, const LineShape& shape, int index) const
{
    const Piece& piece = shape.pieces[index];
    if (!wrapping() || index + 1 >= int(shape.pieces.size()) || piece.breaksRow)
        return 0;
    if (line == preeditLine_) {
        const int at = shape.pieceAt(preeditOffset_);
        if (at == index || at == index + 1)
            return 0;
    }
    // Room for a row of narrow letters; a separator stays where it is, ending its piece.
    const Piece& next = shape.pieces[index + 1];
    const auto row = qsizetype(4 * wrapWidth_ / charWidth_) + 64;
    return std::min(row, next.length - (next.breaksRow ? 1 : 0));
}

std::unique_ptr<QTextLayout> LineLayouts::build(qsizetype line, const LineShape& s, int index,
                                                qsizetype reach) const
{
    // With `reach`, that much of the next piece is laid out too, up to the row that reaches
    // this piece's end; the rest of the text is in no row.
    const Piece& piece = s.pieces[index];
    const qsizetype start = store_.lineStart(line) + piece.start;
    auto layout =
        std::make_unique<QTextLayout>(store_.text(start, piece.length + reach), font_);
    QTextOption option;
    option.setWrapMode(wrapping() ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                  : QTextOption::NoWrap);
    option.setTabStopDistance(80);
    if (!s.order.empty()) {
        // Each piece in the direction of the whole line, not of its own first letters; still
        // drawn from the left edge, as every line is.
        option.setTextDirection(s.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    }
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    if (line == preeditLine_ && s.pieceAt(preeditOffset_) == index) {
        const int at = int(preeditOffset_ - piece.start);
        layout->setPreeditArea(at, preedit_);
        QList<QTextLayout::FormatRange> formats = preeditFormats_;
        for (QTextLayout::FormatRange& f : formats)
            f.start += at;
        layout->setFormats(formats);
    }
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        row.setLineWidth(wrapping() ? wrapWidth_ : 1e9);
        row.setPosition(QPointF(0, y));
        y += lineSpacing_;
        if (reach > 0 && row.textStart() + row.textLength() >= piece.length)
            break;
    }
    layout->endLayout();
    return layout;
}

void LineLayouts::moveSeam(qsizetype line, LineShape& shape, int index, qsizetype length)
{
    // The next piece's text changes, so its layout goes; both are measured again.
    Piece& piece = shape.pieces[index];
    Piece& next = shape.pieces[index + 1];
    const qsizetype by = length - piece.length;
    shape.changed();
    piece.length = length;
    next.start += by;
    next.length -= by;
    drop(next);
    next.measured = false;
    next.rows = estimateRows(next.length);
    next.width = next.length * charWidth_;
    const qsizetype lineStart = store_.lineStart(line);
    piece.rightToLeft = holdsRightToLeft(lineStart + piece.start, piece.length);
    next.rightToLeft = holdsRightToLeft(lineStart + next.start, next.length);
}

qsizetype LineLayouts::editPieceLength(qsizetype line) const
{
    // A line that fits one piece stays whole, as it is shaped.
    return store_.lineLength(line) > kPieceLength ? kEditPieceLength : kPieceLength;
}

void LineLayouts::settleBefore(qsizetype line, LineShape& shape, int index)
{
    int first = index;
    while (first > 0 && shape.pieces[first].loose)
        --first;
    for (int p = first; p < index; ++p) {
        layout(line, p);
        shape.pieces[p + 1].loose = false;
    }
}

QTextLayout& LineLayouts::layout(qsizetype line, int index)
{
    LineShape& s = shape(line);
    // The rows of an edited stretch flow from its start, as in a line laid out whole.
    if (wrapping() && s.pieces[index].loose)
        settleBefore(line, s, index);
    Piece& piece = s.pieces[index];
    if (piece.layout) {
        lru_.splice(lru_.begin(), lru_, piece.lru);
        return *piece.layout;
    }
    if (lru_.size() >= kMaxLayouts) {
        const auto [oldLine, oldPiece] = lru_.back();
        drop(shapes_.at(oldLine).pieces[oldPiece]);
    }
    // Wrapped, the piece's last row may run on into the next piece, as it would in a line
    // laid out whole: the seam goes to where that row ends, or, when no break is near enough,
    // back to where it starts.
    const qsizetype reach = seamReach(line, s, index);
    auto layout = build(line, s, index, reach);
    if (reach > 0) {
        const QTextLine last = layout->lineAt(layout->lineCount() - 1);
        const qsizetype end = last.textStart() + last.textLength();
        if (end > piece.length && end < piece.length + reach) {
            moveSeam(line, s, index, end);
        } else if (end != piece.length) {
            if (last.textStart() > 0)
                moveSeam(line, s, index, last.textStart());
            layout = build(line, s, index, 0);
        }
    }
    qreal width = 0;
    for (int i = 0; i < layout->lineCount(); ++i)
        width = std::max(width, layout->lineAt(i).naturalTextWidth());
    piece.rows = std::max(1, layout->lineCount() - (piece.breaksRow ? 1 : 0));
    piece.width = width;
    piece.measured = true;
    s.changed();
    piece.layout = std::move(layout);
    lru_.emplace_front(line, index);
    piece.lru = lru_.begin();
    if (wrapping() && index + 1 < int(s.pieces.size()))
        s.pieces[index + 1].loose = false;
    return *piece.layout;
}

void LineLayouts::drop(Piece& piece)
{
    if (!piece.layout)
        return;
    lru_.erase(piece.lru);
    piece.layout.reset();
}

void LineLayouts::dropShape(std::map<qsizetype, LineShape>::iterator it)
{
    for (Piece& p : it->second.pieces)
        drop(p);
    shapes_.erase(it);
}

bool LineLayouts::showsPreedit(qsizetype line, int piece)
{
    return line == preeditLine_ && shape(line).pieceAt(preeditOffset_) == piece;
}

void LineLayouts::setPreedit(qsizetype line, qsizetype offset, const QString& text,
                             const QList<QTextLayout::FormatRange>& formats)
{
    for (qsizetype l : {preeditLine_, line}) {
        const auto it = shapes_.find(l);
        if (it != shapes_.end())
            for (Piece& p : it->second.pieces)
                drop(p);
    }
    preeditLine_ = text.isEmpty() ? -1 : line;
    preeditOffset_ = offset;
    preedit_ = text;
    preeditFormats_ = formats;
}

void LineLayouts::resplice(qsizetype line, LineShape& shape, qsizetype offset,
                           qsizetype unitsRemoved, qsizetype unitsInserted)
{
    // Only the pieces near the edit are cut again; the ones after it keep their cuts, moved,
    // and their layouts, whose text is unchanged.
    auto& pieces = shape.pieces;
    shape.orderStale = true;
    shape.changed();
    const qsizetype delta = unitsInserted - unitsRemoved;
    const qsizetype oldLength = store_.lineLength(line) - delta;
    const int k = shape.pieceAt(std::max<qsizetype>(0, offset - kCutContext));
    const int m = shape.pieceAt(std::min(oldLength, offset + unitsRemoved + kCutContext));
    const qsizetype from = pieces[k].start;
    const qsizetype to = pieces[m].start + pieces[m].length + delta;
    std::vector<Piece> middle = cut(store_.lineStart(line), from, to, editPieceLength(line));
    for (std::size_t i = 1; i < middle.size(); ++i)
        middle[i].loose = true;
    // An empty piece goes only where others remain: a line keeps one piece at least.
    if (middle.size() == 1 && middle.front().length == 0 && pieces.size() > std::size_t(m - k + 1))
        middle.clear();
    for (int i = k; i <= m; ++i)
        drop(pieces[i]);
    for (std::size_t i = m + 1; i < pieces.size(); ++i)
        pieces[i].start += delta;
    const int grown = int(middle.size()) - (m - k + 1);
    // In place as far as the counts allow: the pieces after the edit move only by the rest.
    const auto at = pieces.begin() + k;
    const auto same = middle.begin() + std::min<int>(int(middle.size()), m - k + 1);
    std::move(middle.begin(), same, at);
    if (grown > 0)
        pieces.insert(at + (same - middle.begin()), std::make_move_iterator(same),
                      std::make_move_iterator(middle.end()));
    else
        pieces.erase(at + (same - middle.begin()), pieces.begin() + m + 1);
    // The piece after the edit may now start inside a row.
    if (const std::size_t after = k + middle.size(); after > 0 && after < pieces.size())
        pieces[after].loose = true;
    if (grown != 0)
        for (auto& entry : lru_)
            if (entry.first == line && entry.second > m)
                entry.second += grown;
}

void LineLayouts::edited(qsizetype first, qsizetype offset, qsizetype removed, qsizetype inserted,
                         qsizetype unitsRemoved, qsizetype unitsInserted)
{
    auto it = shapes_.find(first);
    if (it != shapes_.end() && removed == 0 && inserted == 0) {
        resplice(first, it->second, offset, unitsRemoved, unitsInserted);
        return;
    }
    // Lines split or joined: the first new line keeps the pieces of the first old line that
    // end well before the edit, the last new line those of the last old line that start well
    // after it; only the text between them is cut again.
    const qsizetype last = first + inserted;
    const qsizetype editEnd =
        store_.lineStart(first) + offset + unitsInserted - store_.lineStart(last);
    std::vector<Piece> head;
    if (it != shapes_.end()) {
        auto& pieces = it->second.pieces;
        const int k = it->second.pieceAt(std::max<qsizetype>(0, offset - kCutContext));
        head.insert(head.end(), std::make_move_iterator(pieces.begin()),
                    std::make_move_iterator(pieces.begin() + k));
        pieces.erase(pieces.begin(), pieces.begin() + k);
        it->second.changed();
    }
    std::vector<Piece> tail;
    const qsizetype lastLength = store_.lineLength(last);
    if (auto old = shapes_.find(first + removed); old != shapes_.end()) {
        // Split, this is what is left of the first line's shape once the head is out.
        auto& pieces = old->second.pieces;
        const qsizetype oldLength = pieces.back().start + pieces.back().length;
        const qsizetype oldEnd = oldLength - (lastLength - editEnd);
        if (oldEnd >= pieces.front().start) {
            const int m = old->second.pieceAt(std::min(oldLength, oldEnd + kCutContext));
            const qsizetype shift = lastLength - oldLength;
            for (auto p = pieces.begin() + m + 1; p != pieces.end(); ++p) {
                p->start += shift;
                tail.push_back(std::move(*p));
            }
            pieces.erase(pieces.begin() + m + 1, pieces.end());
            old->second.changed();
        }
    }
    for (qsizetype l = first; l <= first + removed; ++l) {
        it = shapes_.find(l);
        if (it != shapes_.end())
            dropShape(it);
    }
    if (inserted != removed) {
        // Later lines move: re-key their shapes and the cache entries that name them.
        const qsizetype shift = inserted - removed;
        auto from = shapes_.upper_bound(first + removed);
        std::map<qsizetype, LineShape> moved;
        for (auto m = from; m != shapes_.end(); ++m)
            moved.emplace_hint(moved.end(), m->first + shift, std::move(m->second));
        shapes_.erase(from, shapes_.end());
        shapes_.merge(moved);
        for (auto& entry : lru_)
            if (entry.first > first + removed)
                entry.first += shift;
    }
    if (preeditLine_ > first)
        preeditLine_ += inserted - removed;
    const qsizetype tailStart = tail.empty() ? lastLength : tail.front().start;
    if (first == last) {
        place(first, std::move(head), tailStart, std::move(tail));
    } else {
        place(first, std::move(head), store_.lineLength(first), {});
        place(last, {}, tailStart, std::move(tail));
    }
}

void LineLayouts::place(qsizetype line, std::vector<Piece> head, qsizetype to,
                        std::vector<Piece> tail)
{
    if (head.empty() && tail.empty())
        return; // nothing kept: the shape is made when the line is next shown
    const qsizetype from = head.empty() ? 0 : head.back().start + head.back().length;
    std::vector<Piece> middle = cut(store_.lineStart(line), from, to, editPieceLength(line));
    if (middle.size() == 1 && middle.front().length == 0)
        middle.clear();
    for (std::size_t i = 1; i < middle.size(); ++i)
        middle[i].loose = true;
    if (!tail.empty() && (!head.empty() || !middle.empty()))
        tail.front().loose = true; // its rows flowed from another start
    makeRoom(line);
    LineShape& shape = shapes_[line];
    shape.orderStale = true;
    shape.changed();
    auto& pieces = shape.pieces;
    pieces = std::move(head);
    pieces.reserve(pieces.size() + middle.size() + tail.size());
    for (auto* part : {&middle, &tail})
        pieces.insert(pieces.end(), std::make_move_iterator(part->begin()),
                      std::make_move_iterator(part->end()));
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].layout)
            *pieces[i].lru = {line, int(i)};
}

} // namespace text
