// Laid-out lines for the view, made on demand and cached: a line longer than a piece is cut at
// safe places into pieces laid out one by one, so only the pieces in view are ever shaped.
// Rows and widths of pieces not yet laid out are estimated from their length. Wrapped, a cut
// moves, as its piece is laid out, to where the row that crosses it ends, so that rows run on
// across cuts as in a line laid out whole.
#pragma once

#include "lineshape.h"

#include <QFont>
#include <QTextLayout>
#include <list>
#include <map>
#include <memory>
#include <vector>

namespace text {

class TextStore;

class LineLayouts {
public:
    // Units per piece; shorter lines are laid out whole.
    static constexpr qsizetype kPieceLength = 4096;
    // Units per piece where an edit cuts a longer line again: the pieces around the caret are
    // shaped anew on every key, in time that grows with their length, so they are kept short,
    // about a wide view's width of text.
    static constexpr qsizetype kEditPieceLength = 256;

    explicit LineLayouts(const TextStore& store) : store_(store) {}

    // The font or the wrap width (<= 0: no wrapping) changed: every layout is dropped.
    void reset(const QFont& font, qreal wrapWidth);
    // The whole text changed: the cuts go too.
    void clear();
    qreal averageCharWidth() const noexcept { return charWidth_; }
    qreal lineSpacing() const noexcept { return lineSpacing_; }
    bool wrapping() const noexcept { return wrapWidth_ > 0; }
    // Estimated rows of a line of `length` units.
    qsizetype estimateRows(qsizetype length) const;

    LineShape& shape(qsizetype line);
    // The piece laid out; its measured rows and width are kept in the shape.
    QTextLayout& layout(qsizetype line, int piece);
    // Text of an input method's preedit shown at `offset` of `line`, or none when empty; the
    // formats count from the preedit's start.
    void setPreedit(qsizetype line, qsizetype offset, const QString& text,
                    const QList<QTextLayout::FormatRange>& formats);
    qsizetype preeditLine() const noexcept { return preeditLine_; }
    qsizetype preeditOffset() const noexcept { return preeditOffset_; }
    qsizetype preeditLength() const noexcept { return preedit_.size(); }
    // Whether the piece's layout shows the preedit: the one that holds its offset.
    bool showsPreedit(qsizetype line, int piece);

    // An edit at `offset` of line `first` replaced lines [first, first + removed] by lines
    // [first, first + inserted], taking out `unitsRemoved` units and putting in
    // `unitsInserted`; pieces away from the edit keep their cuts.
    void edited(qsizetype first, qsizetype offset, qsizetype removed, qsizetype inserted,
                qsizetype unitsRemoved, qsizetype unitsInserted);

private:
    // Whether [pos, pos + length) of the store holds right-to-left text.
    bool holdsRightToLeft(qsizetype pos, qsizetype length) const;
    // The first line separator in [from, to) of the line starting at `lineStart`, or -1.
    qsizetype firstSeparator(qsizetype lineStart, qsizetype from, qsizetype to) const;
    // Works out `order` and the line's direction when it has pieces of right-to-left text.
    void orderPieces(qsizetype line, LineShape& shape);
    // Pieces of up to `length` units for [from, to) of the line starting at `lineStart`.
    std::vector<Piece> cut(qsizetype lineStart, qsizetype from, qsizetype to,
                           qsizetype length = kPieceLength) const;
    // Units of the next piece the piece's last row may take when laid out, 0 when none.
    qsizetype seamReach(qsizetype line, const LineShape& shape, int index) const;
    // The piece's layout, with `reach` units of the next piece for its last row.
    std::unique_ptr<QTextLayout> build(qsizetype line, const LineShape& shape, int index,
                                       qsizetype reach) const;
    // The piece now ends at `length`, the next piece starting there.
    void moveSeam(qsizetype line, LineShape& shape, int index, qsizetype length);
    // Units per piece where an edit cuts the line again.
    qsizetype editPieceLength(qsizetype line) const;
    // Lays out the loose pieces before `index` and the one they follow, in order.
    void settleBefore(qsizetype line, LineShape& shape, int index);
    // Makes the line's shape of the kept pieces `head` and `tail` (already at their places in the
    // line) and the text between them, [end of head, to), cut again.
    void place(qsizetype line, std::vector<Piece> head, qsizetype to, std::vector<Piece> tail);
    // Forgets a shape with nothing laid out, other than the line's, when there are too many.
    void makeRoom(qsizetype line);
    void resplice(qsizetype line, LineShape& shape, qsizetype offset, qsizetype unitsRemoved,
                  qsizetype unitsInserted);
    void drop(Piece& piece);
    void dropShape(std::map<qsizetype, LineShape>::iterator it);

    const TextStore& store_;
    QFont font_;
    qreal wrapWidth_ = 0;
    qreal charWidth_ = 8;
    qreal lineSpacing_ = 16;
    std::map<qsizetype, LineShape> shapes_;
    std::list<std::pair<qsizetype, int>> lru_; // laid-out pieces, most recent first
    qsizetype preeditLine_ = -1;
    qsizetype preeditOffset_ = 0;
    QString preedit_;
    QList<QTextLayout::FormatRange> preeditFormats_;
};

} // namespace text
