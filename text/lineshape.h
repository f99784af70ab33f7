// A line as the view lays it out: its pieces, their order on screen, and the sums over them
// that rows, clicks and paints look up.
#pragma once

#include <QTextLayout>
#include <list>
#include <memory>
#include <utility>
#include <vector>

namespace text {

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

} // namespace text
