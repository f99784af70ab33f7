// Laid-out lines for the view, made on demand and cached: a line longer than a piece is cut at
// safe places into pieces laid out one by one, so only the pieces in view are ever shaped.
// Rows and widths of pieces not yet laid out are estimated from their length.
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
    qsizetype rows = 1;
    qreal width = 0;
    bool measured = false;
    std::unique_ptr<QTextLayout> layout;
    std::list<std::pair<qsizetype, int>>::iterator lru; // valid while `layout` is set
};

struct LineShape {
    std::vector<Piece> pieces;
    qsizetype rows() const;
    qreal width() const;
    // The piece holding `offset`; the line's end belongs to the last piece.
    int pieceAt(qsizetype offset) const;
    // The piece's left edge when the line is one row.
    qreal pieceX(int piece) const;
};

class LineLayouts {
public:
    // Units per piece; shorter lines are laid out whole.
    static constexpr qsizetype kPieceLength = 4096;

    explicit LineLayouts(const TextStore& store) : store_(store) {}

    // Everything laid out is dropped: the font, the wrap width (<= 0: no wrapping) or the
    // whole text changed.
    void reset(const QFont& font, qreal wrapWidth);
    void clear();
    qreal averageCharWidth() const noexcept { return charWidth_; }
    qreal lineSpacing() const noexcept { return lineSpacing_; }
    bool wrapping() const noexcept { return wrapWidth_ > 0; }
    // Estimated rows of a line of `length` units.
    qsizetype estimateRows(qsizetype length) const;

    LineShape& shape(qsizetype line);
    // The piece laid out; its measured rows and width are kept in the shape.
    QTextLayout& layout(qsizetype line, int piece);
    // Text of an input method's preedit shown at `offset` of `line`, or none when empty.
    void setPreedit(qsizetype line, qsizetype offset, const QString& text,
                    const QList<QTextLayout::FormatRange>& formats);
    qsizetype preeditLine() const noexcept { return preeditLine_; }
    qsizetype preeditOffset() const noexcept { return preeditOffset_; }
    qsizetype preeditLength() const noexcept { return preedit_.size(); }

    // An edit at `offset` of line `first` replaced lines [first, first + removed] by lines
    // [first, first + inserted]; the pieces of line `first` before the edit are kept.
    void edited(qsizetype first, qsizetype offset, qsizetype removed, qsizetype inserted);

private:
    std::vector<Piece> cut(qsizetype lineStart, qsizetype from, qsizetype length) const;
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
