// The multi-line edit area over a TextDocument: only what is in view is laid out, long lines in
// pieces, wrapped rows counted by estimate until seen, so that no keystroke, scroll, wrap switch
// or font change costs time in proportion to the text. The document holds the text and its undo
// trail; the view keeps the caret, the selection, the scrolling, painting and input.
#pragma once

#include "text/store/textdocument.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QClipboard>
#include <QPointer>
#include <QRegion>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

class QMenu;
class QMimeData;
class QScrollBar;

namespace text {

class LineLayouts;
class RowMap;
class SelectionMime;
struct RowRef;

class TextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TextView(QWidget* parent = nullptr);
    ~TextView() override;

    // Loads replace its store, which puts the caret at 0 and the top left in view.
    TextDocument& document() noexcept { return *document_; }
    const TextDocument& document() const noexcept { return *document_; }
    const TextStore& store() const noexcept { return store_; }

    // Wrapped at the viewport width, or one row per line with horizontal scrolling.
    void setWrap(bool wrap);
    bool wrap() const noexcept { return wrap_; }

    qsizetype caret() const noexcept { return caret_; }
    qsizetype anchor() const noexcept { return anchor_; }
    qsizetype selectionStart() const noexcept { return std::min(anchor_, caret_); }
    qsizetype selectionEnd() const noexcept { return std::max(anchor_, caret_); }
    bool hasSelection() const noexcept { return anchor_ != caret_; }
    QString selectedText() const;
    void setSelection(qsizetype anchor, qsizetype caret);
    void selectAll();
    void ensureCaretVisible();

    // Replaces the selection; LF and lone CR breaks become CR LF.
    void insertText(QStringView text);
    // Replaces [pos, pos + len) as typed text, for accessibility and input methods.
    void replaceRange(qsizetype pos, qsizetype len, QStringView text);

    // Undo and redo through the document, the caret after what they put back.
    void undo();
    void redo();

    void cut();
    void copy() const;
    void paste();

    // Viewport coordinates.
    QRect caretRect() const;
    QRect characterRect(qsizetype pos) const;
    qsizetype positionAt(QPoint viewportPos) const;

    QMenu* createStandardContextMenu(QWidget* parent = nullptr);
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void caretMoved(qsizetype caret);
    void selectionChanged();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // Between the viewport's edges and the text.
    static constexpr int kMargin = 4;
    using EditKind = UndoStack::Kind;
    void edit(qsizetype pos, qsizetype len, QStringView text, EditKind kind);
    // The document's change seen from the view: lines, rows, scrolling and positions follow.
    void textChanging(qsizetype pos, qsizetype removed);
    void textChanged(qsizetype pos, qsizetype len, qsizetype size);
    void storeReplaced();
    void replaceSelection(QStringView text, EditKind kind);
    void moveCaret(qsizetype pos, bool keepAnchor);
    qsizetype validPosition(qsizetype pos) const;

    bool moveKey(QKeyEvent* e);
    bool editKey(QKeyEvent* e);
    // Moves by the platform's rules; each returns the new position for the caret.
    qsizetype nextCursorStop(qsizetype pos, bool words) const;
    qsizetype previousCursorStop(qsizetype pos, bool words) const;
    qsizetype nextCharacter(qsizetype pos) const;
    qsizetype previousCharacter(qsizetype pos) const;
    qsizetype nextWord(qsizetype pos) const;
    qsizetype previousWord(qsizetype pos) const;
    qsizetype rowStart(qsizetype pos) const;
    qsizetype rowEnd(qsizetype pos) const;
    bool stepRow(RowRef* ref, bool down) const;
    qsizetype positionOnRow(RowRef ref, qreal x) const;
    void moveVertically(qsizetype rows, bool keepAnchor);
    void pageMove(bool down, bool keepAnchor);
    bool lineIsRightToLeft(qsizetype line) const;
    void wordRange(qsizetype pos, qsizetype* start, qsizetype* end) const;

    // Geometry: x from the line's left edge, rows counted from the top of the text.
    RowRef rowOf(qsizetype pos) const;
    qsizetype rowInLine(const RowRef& ref) const;
    qsizetype globalRow(const RowRef& ref) const;
    RowRef rowAt(qsizetype line, qsizetype subRow, qreal x) const;
    qsizetype positionInRow(const RowRef& row, qreal x) const;
    // `offset` of the line as a position in the piece's layout, which may show the preedit.
    int layoutPosition(qsizetype line, int piece, qsizetype offset) const;
    // Where the row of the piece's layout starts, from the line's left edge.
    qreal pieceLeft(const RowRef& ref) const;
    qreal caretX(qsizetype pos) const;
    QPoint contentOrigin() const;
    int topRowMargin() const;
    qsizetype topRow() const;
    qreal lineSpacing() const;
    int visibleRows() const;

    // Rows and widths learnt from a laid-out line go into the scroll ranges.
    void learnLine(qsizetype line) const;
    // Keeps the vertical bar from drawing until the text's pixels are out, when an edit moves it.
    void holdBarUntilDrawn();
    // The same for a bar whose value is about to move with the text under it.
    void holdBar(QScrollBar* bar);
    void measureAround(const RowRef& ref) const;
    void settleRows();
    void relayout();
    void updateScrollBars();
    // Whether the bar's value moved into the new range.
    bool setBarRange(QScrollBar* bar, int maximum);
    void releaseBar();
    static int barReleaseEvent();
    void scrollToRow(qsizetype row);

    void resetBlink();
    // Repaints only what a change touched: the caret's cell at `pos`, the rows of the lines
    // holding [from, to), the rows of `line` (and all below it when `below`, down to the row
    // `textEnd` when known, past which there is no text).
    void updateCaretCell(qsizetype pos);
    void updateRange(qsizetype from, qsizetype to);
    void updateLines(qsizetype line, qsizetype lastLine, bool below, qsizetype textEnd = -1);
    // Wrapped: an edit within one line repaints only the rows it moved (false: the caller
    // repaints the line). Offsets are the line's, `len` units replaced by `size`.
    QList<qsizetype> rowStarts(RowRef ref, qsizetype count) const;
    void takeRowsBeforeEdit(qsizetype pos);
    bool updateReflowedRows(qsizetype offset, qsizetype len, qsizetype size, qsizetype rowsBefore);
    void damage(const QRect& r);
    // Moves what is on screen by a scroll of (dx, dy) pixels instead of drawing it all again.
    void scrollViewport(int dx, int dy);
    // A sideways scroll of the whole view's width or more: the rows that show text at either place.
    void updateAfterJump(int dx);
    // Pixels from the top of the text to the top of the viewport.
    qreal pixelTop() const;
    void selectByMouse(qsizetype pos);
    void startDrag();
    void updatePrimarySelection() const;
    void offerSelection(QClipboard::Mode mode) const;
    QMimeData* mimeForSelection() const;
    void insertFromMime(const QMimeData* mime);
    void commitPreedit();
    void placePreedit();

    std::unique_ptr<TextDocument> document_;
    const TextStore& store_; // the document's
    // Lines of the edit under way, taken while the old text is there.
    struct PendingEdit {
        qsizetype first = 0;
        qsizetype offset = 0;
        qsizetype removedLines = 0;
        qsizetype linesBefore = 0;
        qsizetype longestBefore = 0;
        // Wrapped and in view: where the rows from the one above the edit started, and that
        // row's index in the line.
        QList<qsizetype> rowStarts;
        qsizetype firstRowInLine = 0;
    } pending_;
    bool replacing_ = false; // the store was replaced; its changed() needs nothing more
    std::unique_ptr<LineLayouts> layouts_;
    std::unique_ptr<RowMap> rows_;
    // What the clipboard and the primary selection were last handed, while it is unchanged.
    struct Offer {
        QPointer<SelectionMime> mime;
        qsizetype start = 0;
        qsizetype end = 0;
    };
    mutable std::array<Offer, 2> offers_;
    bool wrap_ = false;
    qsizetype caret_ = 0;
    qsizetype anchor_ = 0;
    qreal keptX_ = -1; // the x that Up and Down keep, -1 when it must be taken from the caret
    qreal pageY_ = -1; // the caret's place on screen that page moves keep, -1 when unknown
    qsizetype topLine_ = 0;
    qsizetype topSubRow_ = 0;
    bool settingScroll_ = false;
    bool scrollPlanned_ = false;     // scrollToRow knows how far the pixels move
    bool barHeld_ = false;           // a release is posted for the bars held
    std::array<bool, 2> barsHeld_{}; // vertical, horizontal
    int plannedShift_ = 0;
    QRegion damage_; // what partial updates marked since the last paint, in viewport pixels
    mutable qreal widest_ = 0;
    mutable bool widestIsLongest_ = false;
    mutable bool rowsChanged_ = false;
    bool caretShown_ = true;
    bool selectionVisible_ = false;
    QBasicTimer blink_;
    QBasicTimer tripleClick_;
    QBasicTimer autoScroll_;
    QPoint tripleClickPoint_;
    qsizetype wordAnchorStart_ = -1; // the word or line a double or triple click selected
    qsizetype wordAnchorEnd_ = -1;
    bool lineWise_ = false;
    bool selecting_ = false;
    bool mayDrag_ = false;
    QPoint pressPoint_;
    QString preedit_;
    QList<QTextLayout::FormatRange> preeditFormats_; // from the preedit's start
    int preeditCursor_ = 0;
};

} // namespace text
