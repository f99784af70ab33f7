// Laid-out lines for the view, made on demand and cached: a line longer than a piece is cut at
// safe places into pieces laid out one by one, so only the pieces in view are ever shaped.
// Rows and widths of pieces not yet laid out are estimated from their length. Wrapped, a cut
// moves, as its piece is laid out, to where the row that crosses it ends, so that rows run on
// across cuts as in a line laid out whole.
#pragma once

#include <QFont>
#include <QTextLayout>
#include <list>
#include <map>
#include <memory>
#include <vector>

namespace text {

class TextStore;

struct Piece {
    qsizetype start = 0; // within the line
    qsizetype length = 0;
    qsizetype rows = 1; // wrapped, without the empty row a layout adds after a line separator
    qreal width = 0;
    bool measured = false;
    bool breaksRow = false;   // ends in a line separator: what follows starts a row
    bool rightToLeft = false; // holds right-to-left text, so the line's order needs working out
    // Wrapped: cut again by an edit after another new cut, so not known to start a row until
    // the piece before it is laid out.
    bool loose = false;

    std::unique_ptr<QTextLayout> layout;
    std::list<std::pair<qsizetype, int>>::iterator lru; // valid while `layout` is set
};

// A line separator inside a line breaks its row, wrapped or not, as Qt's layout breaks it; a
// piece never holds one but as its last unit. Unwrapped, the pieces between two separators lie
// side by side on one row.
struct LineShape {
    std::vector<Piece> pieces;
    // Unwrapped, the pieces of each row in the order they are shown from left to right, by the
    // bidirectional algorithm over the whole line; empty when that is their own order.
    std::vector<int> order;
    std::vector<int> place;   // the inverse of `order`
    bool rightToLeft = false; // the line's direction, when it has an order of its own
    bool orderStale = true;
    int orderAt(int k) const { return order.empty() ? k : order[k]; }
    int placeOf(int piece) const { return place.empty() ? piece : place[piece]; }
    // Rows when wrapped; a separator at the line's end is followed by an empty row.
    qsizetype rows() const;
    // Rows when not wrapped: one, and one more after each separator.
    qsizetype unwrappedRows() const;
    // The widest unwrapped row.
    qreal width() const;
    // Whether every piece is measured.
    bool measured() const;
    // The piece holding `offset`; the line's end belongs to the last piece.
    int pieceAt(qsizetype offset) const;
    // Unwrapped: the row the piece is on, the first piece of that row (pieces of a row keep
    // to its range of indices in `order` too), and the piece's left edge on it.
    qsizetype rowOfPiece(int piece) const;
    int firstPieceOfRow(int piece) const;
    qreal pieceX(int piece) const;
    // Unwrapped: the first and one past the last piece of row `row`.
    std::pair<int, int> piecesOfRow(qsizetype row) const;
    // Unwrapped: the first place in `order` on row `row` whose piece reaches right of `x`, or
    // the row's end.
    int placeReaching(qsizetype row, qreal x) const;
    // Wrapped: the rows of the pieces before `piece`, and the piece that holds row `row` of
    // the line by those rows, the last one for rows past them.
    qsizetype rowsBefore(int piece) const;
    int pieceOfRow(qsizetype row) const;
    // Rows of the piece's layout that are the line's own, its empty row after a separator only
    // when the separator ends the line.
    int layoutRows(int piece, int lineCount) const;
    // The sums above are kept until this is called: after any change of the pieces, of their
    // rows, widths, measures or separators, or of `order`.
    void changed() noexcept { sums_.valid = false; }

private:
    struct Sums {
        bool valid = false;
        std::vector<qsizetype> row;        // by piece: its unwrapped row
        std::vector<int> rowStart;         // by unwrapped row: its first piece, and the end
        std::vector<qreal> x;              // by place: the piece's left edge on its row
        std::vector<qsizetype> rowsBefore; // by piece, and the end: wrapped rows before it
        qreal width = 0;
        bool measured = false;
        bool operator==(const Sums&) const = default;
    };
    const Sums& sums() const;
    Sums sum() const;
    mutable Sums sums_;
};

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
