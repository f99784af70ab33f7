/*
 * Adds up the rows, widths and left edges of a line's pieces in one pass and answers lookups from
 * the kept result. Lookups that need the sums go through sums(), which takes them again once
 * changed() has dropped them. Wrapped lookups read rowsBefore; unwrapped ones read row, rowStart
 * and x, where x goes by place on screen and not by piece. rows(), unwrappedRows() and the
 * searches by offset or wrapped row need at least one piece.
 */
#include "lineshape.h"

#include <algorithm>

namespace text {

LineShape::Sums LineShape::sum() const
{
    Sums s;
    const int count = int(pieces.size());
    s.row.resize(count);
    s.x.resize(count);
    s.rowsBefore.resize(count + 1);
    s.rowStart.push_back(0);
    s.measured = true;
    qsizetype row = 0;
    qsizetype wrapped = 0;
    for (int i = 0; i < count; ++i) {
        const Piece& p = pieces[i];
        s.row[i] = row;
        s.rowsBefore[i] = wrapped;
        wrapped += p.rows;
        s.measured = s.measured && p.measured;
        if (p.breaksRow) {
            ++row;
            // With three pieces of which the second breaks, row becomes 0, 0, 1 and rowStart 0, 2,
            // 3. A break in the last piece pushes the end here already, so the check after the
            // loop keeps it from being there twice.
            s.rowStart.push_back(i + 1);
        }
    }
    s.rowsBefore[count] = wrapped;
    if (s.rowStart.back() != count)
        s.rowStart.push_back(count);
    // Along each row in the order shown.
    for (std::size_t r = 0; r + 1 < s.rowStart.size(); ++r) {
        qreal x = 0;
        for (int k = s.rowStart[r]; k < s.rowStart[r + 1]; ++k) {
            s.x[k] = x;
            x += pieces[orderAt(k)].width;
        }
        s.width = std::max(s.width, x);
    }
    s.valid = true;
    return s;
}

const LineShape::Sums& LineShape::sums() const
{
    // A change not told of would leave the sums behind the pieces.
    Q_ASSERT(!sums_.valid || sums_ == sum());
    if (!sums_.valid)
        sums_ = sum();
    return sums_;
}

qsizetype LineShape::rows() const
{
    return sums().rowsBefore.back() + (pieces.back().breaksRow ? 1 : 0);
}

qsizetype LineShape::unwrappedRows() const
{
    return sums().row.back() + (pieces.back().breaksRow ? 2 : 1);
}

qreal LineShape::width() const
{
    return sums().width;
}

bool LineShape::measured() const
{
    return sums().measured;
}

int LineShape::pieceAt(qsizetype offset) const
{
    // Searching from the second piece on keeps the result from falling below 0. With starts 0, 10
    // and 20, offset 10 stops at the third piece and gives index 1.
    const auto after = std::upper_bound(pieces.begin() + 1, pieces.end(), offset,
                                        [](qsizetype o, const Piece& p) { return o < p.start; });
    return int(after - pieces.begin()) - 1;
}

qsizetype LineShape::rowOfPiece(int piece) const
{
    return sums().row[piece];
}

int LineShape::firstPieceOfRow(int piece) const
{
    return sums().rowStart[sums().row[piece]];
}

qreal LineShape::pieceX(int piece) const
{
    return sums().x[placeOf(piece)];
}

std::pair<int, int> LineShape::piecesOfRow(qsizetype row) const
{
    const Sums& s = sums();
    if (row + 1 >= qsizetype(s.rowStart.size())) // the empty row after a separator at the end
        return {int(pieces.size()), int(pieces.size())};
    return {s.rowStart[row], s.rowStart[row + 1]};
}

int LineShape::placeReaching(qsizetype row, qreal x) const
{
    const Sums& s = sums();
    const auto [first, end] = piecesOfRow(row);
    // Right edges grow along a row, so the places reaching right of x are a tail of it.
    int from = first;
    int to = end;
    while (from < to) {
        const int k = from + (to - from) / 2;
        // A piece that ends exactly at x does not reach right of it.
        if (s.x[k] + pieces[orderAt(k)].width <= x)
            from = k + 1;
        else
            to = k;
    }
    return from;
}

qsizetype LineShape::rowsBefore(int piece) const
{
    return sums().rowsBefore[piece];
}

int LineShape::pieceOfRow(qsizetype row) const
{
    const std::vector<qsizetype>& before = sums().rowsBefore;
    // The total at the end is left out, so rows past the line fall to the last piece. For pieces
    // of 2, 1 and 3 rows, row 2 gives piece 1.
    const auto after = std::upper_bound(before.begin() + 1, before.end() - 1, row);
    return int(after - (before.begin() + 1));
}

int LineShape::layoutRows(int piece, int lineCount) const
{
    const bool last = piece + 1 == int(pieces.size());
    // A layout of 3 rows whose piece ends in a separator counts 2, unless the piece is the line's
    // last.
    return std::max(1, lineCount - (pieces[piece].breaksRow && !last ? 1 : 0));
}

} // namespace text
