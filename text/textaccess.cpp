/*
 * Presents a TextView to Qt's accessibility framework. The factory hands Qt an interface object
 * for a view, and building that object also puts a TextAccessEvents under the view to report
 * changes. Where a query or edit accepts the special offsets, position() first turns them into a
 * store position; the store or the view then answers, and accessibleOffset brings results back to
 * the interface's int. Edits and selection changes go through the view and not straight to the
 * store, so that its caret, scrolling and undo stay in step with the text.
 */
#include "textaccess.h"

#include "textaccessevents.h"
#include "text/store/textunits.h"
#include "textview.h"

#include <QFontInfo>
#include <QScrollBar>
#include <cmath>

using namespace Qt::StringLiterals;

namespace text {

namespace {

// The value is the whole text only up to this many units. Bridges read the value as a property,
// some on every change, and a long text has no useful single value: a client reads it in ranges.
constexpr qsizetype kValueLimit = 65536;

// Sentences and paragraphs are answered with lines. NoBoundary, and a value the switch does not
// name, ends at Whole.
TextUnit unitOf(QAccessible::TextBoundaryType boundary)
{
    switch (boundary) {
    case QAccessible::CharBoundary:
        return TextUnit::Character;
    case QAccessible::WordBoundary:
        return TextUnit::Word;
    case QAccessible::SentenceBoundary:
    case QAccessible::ParagraphBoundary:
    case QAccessible::LineBoundary:
        return TextUnit::Line;
    case QAccessible::NoBoundary:
        break;
    }
    return TextUnit::Whole;
}

// The span is half-open: start 3 and end 7 give four units. A negative start means there is no
// such unit and gives a null string, and the store is not asked.
QString spanText(const TextStore& store, TextSpan span, int* startOffset, int* endOffset)
{
    *startOffset = accessibleOffset(span.start);
    *endOffset = accessibleOffset(span.end);
    return span.start < 0 ? QString() : store.text(span.start, span.end - span.start);
}

// Alpha is dropped. The chained arg calls fill %1, %2 and %3 in turn, which works because a number
// never brings in a new % marker.
QString rgb(const QColor& color)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(color.red()).arg(color.green()).arg(color.blue());
}

// A font family as an attribute value: quoted, with the attribute syntax's characters escaped.
QString quotedFamily(const QString& family)
{
    // A family named A, B comes out as "A\, B", so that its comma does not end the value early.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : family) {
        if (QStringView(u"\\:,=;\"").contains(c))
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

// A font set in pixels has no point size of its own: take it from the screen's logical dpi.
qreal pointSize(const QFont& font, int logicalDpi)
{
    // pointSizeF() is -1 for a font set in pixels. 16 pixels at 96 dpi give 16 * 72 / 96 = 12
    // points. Without a usable dpi, the font that was really matched is asked.
    if (font.pointSizeF() > 0)
        return font.pointSizeF();
    if (font.pixelSize() > 0 && logicalDpi > 0)
        return font.pixelSize() * 72.0 / logicalDpi;
    return QFontInfo(font).pointSizeF();
}

QString styleName(QFont::Style style)
{
    switch (style) {
    case QFont::StyleItalic:
        return QStringLiteral("italic");
    case QFont::StyleOblique:
        return QStringLiteral("oblique");
    case QFont::StyleNormal:
        break;
    }
    return QStringLiteral("normal");
}

QAccessibleInterface* createAccessible(const QString& className, QObject* object)
{
    // Qt tries the factories with the name of the object's class and then of its base classes, so
    // a subclass of TextView is also served once its base's name comes up.
    if (className != QLatin1StringView(TextView::staticMetaObject.className()))
        return nullptr;
    auto* view = qobject_cast<TextView*>(object);
    return view ? new TextViewAccessible(view) : nullptr;
}

} // namespace

TextViewAccessible::TextViewAccessible(TextView* view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
    // Qt may drop an interface and build another for the same view. The reporter belongs to the
    // view and outlives the interface, so it is looked up first; a second one would announce each
    // change twice.
    if (!view->findChild<TextAccessEvents*>(QString(), Qt::FindDirectChildrenOnly))
        new TextAccessEvents(view);
}

TextView* TextViewAccessible::view() const
{
    // The constructor accepts nothing but a TextView, so the static cast holds.
    return static_cast<TextView*>(widget());
}

void* TextViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Each base sits at its own address inside the object, and the caller turns the void* straight
    // back into the interface it asked for. The cast to that base must therefore come before the
    // conversion to void*.
    switch (type) {
    case QAccessible::TextInterface:
        return static_cast<QAccessibleTextInterface*>(this);
    case QAccessible::EditableTextInterface:
        return static_cast<QAccessibleEditableTextInterface*>(this);
    case QAccessible::ValueInterface:
        return static_cast<QAccessibleValueInterface*>(this);
    default:
        return QAccessibleWidget::interface_cast(type);
    }
}

QAccessible::State TextViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.multiLine = true;
    state.selectableText = true;
    state.editable = true;
    return state;
}

QString TextViewAccessible::text(QAccessible::Text type) const
{
    // Above kValueLimit the value is an invalid variant, which reads here as an empty string:
    // 65536 units come back whole, 65537 as nothing.
    if (type == QAccessible::Value)
        return currentValue().toString();
    return QAccessibleWidget::text(type);
}

void TextViewAccessible::setText(QAccessible::Text type, const QString& text)
{
    if (type == QAccessible::Value)
        setCurrentValue(text);
    else
        QAccessibleWidget::setText(type, text);
}

// With 10 units in the store, 10 is valid as the place after the last one, while 11 and -3 give
// -1. In the result -1 means failure, no longer the end, so callers test it and must not pass it
// in again.
qsizetype TextViewAccessible::position(int offset) const
{
    if (offset == -2)
        return view()->caret();
    const qsizetype size = view()->document().store().size();
    if (offset == -1)
        return size;
    return offset >= 0 && offset <= size ? offset : -1;
}

void TextViewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    // The view has one selection at most, so an index other than 0 reads as 0 to 0. The start is
    // never after the end, whichever way the user selected.
    const bool selected = selectionIndex == 0 && view()->hasSelection();
    *startOffset = selected ? accessibleOffset(view()->selectionStart()) : 0;
    *endOffset = selected ? accessibleOffset(view()->selectionEnd()) : 0;
}

int TextViewAccessible::selectionCount() const
{
    return view()->hasSelection() ? 1 : 0;
}

void TextViewAccessible::addSelection(int startOffset, int endOffset)
{
    // There is only one selection, so an added one takes the place of the current one.
    setSelection(0, startOffset, endOffset);
}

void TextViewAccessible::removeSelection(int selectionIndex)
{
    // Collapses the selection onto the caret, which stays where it is.
    if (selectionIndex == 0)
        view()->setSelection(view()->caret(), view()->caret());
}

void TextViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    // The start becomes the anchor and the end the caret. They are not put in order, so a start
    // after the end leaves the caret at the front. If either is out of range, the selection stays
    // as it was.
    const qsizetype start = position(startOffset);
    const qsizetype end = position(endOffset);
    if (selectionIndex == 0 && start >= 0 && end >= 0)
        view()->setSelection(start, end);
}

int TextViewAccessible::cursorPosition() const
{
    return accessibleOffset(view()->caret());
}

void TextViewAccessible::setCursorPosition(int position)
{
    // The parameter hides the method of the same name, hence this->.
    const qsizetype pos = this->position(position);
    if (pos < 0)
        return;
    // Anchor and caret get the same position, which also drops a selection.
    view()->setSelection(pos, pos);
    view()->ensureCaretVisible();
}

QString TextViewAccessible::text(int startOffset, int endOffset) const
{
    const qsizetype size = view()->document().store().size();
    // Offsets are clamped here, not refused, and only an end of -1 is special. The start goes
    // first because it is the lower bound for the end. With 10 units, (8, 50) gives the last two,
    // (4, 2) gives nothing and (4, -1) runs from 4 to the end.
    const qsizetype start = std::clamp<qsizetype>(startOffset, 0, size);
    const qsizetype end = endOffset == -1 ? size : std::clamp<qsizetype>(endOffset, start, size);
    return view()->document().store().text(start, end - start);
}

QString TextViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int* startOffset, int* endOffset) const
{
    const TextStore& store = view()->document().store();
    // The offset passes through position(), so -1 and -2 work here and in the two methods below.
    return spanText(store, unitBefore(store, position(offset), unitOf(boundaryType)), startOffset,
                    endOffset);
}

QString TextViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int* startOffset, int* endOffset) const
{
    const TextStore& store = view()->document().store();
    return spanText(store, unitAfter(store, position(offset), unitOf(boundaryType)), startOffset,
                    endOffset);
}

QString TextViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int* startOffset, int* endOffset) const
{
    const TextStore& store = view()->document().store();
    return spanText(store, unitAt(store, position(offset), unitOf(boundaryType)), startOffset,
                    endOffset);
}

int TextViewAccessible::characterCount() const
{
    // Counts UTF-16 units, to match the offsets: a surrogate pair counts as two.
    return accessibleOffset(view()->document().store().size());
}

QRect TextViewAccessible::characterRect(int offset) const
{
    // The offset equal to the size is allowed: it is the caret's place after the last character.
    // The special offsets -1 and -2 are refused here.
    if (offset < 0 || offset > view()->document().store().size())
        return QRect();
    const QRect rect = view()->characterRect(offset);
    return QRect(view()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

int TextViewAccessible::offsetAtPoint(const QPoint& point) const
{
    const QPoint local = view()->viewport()->mapFromGlobal(point);
    // A point outside the viewport, such as one on a scroll bar, has no offset.
    if (!view()->viewport()->rect().contains(local))
        return -1;
    return accessibleOffset(view()->positionAt(local));
}

void TextViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // Brings the start into view, a row at the top when it has to scroll; the caret stays.
    Q_UNUSED(endIndex);
    if (startIndex < 0 || startIndex > view()->document().store().size())
        return;
    const QRect area = view()->viewport()->rect();
    QRect rect = view()->characterRect(startIndex);
    if (rect.top() < area.top() || rect.bottom() > area.bottom()) {
        QScrollBar* bar = view()->verticalScrollBar();
        // The vertical bar counts rows, so pixels are divided by the row height. Rounding down
        // matters above the view: with rows 20 high, a top of -30 gives -2, where truncation would
        // give -1 and leave the row partly hidden.
        const double rows = std::floor(rect.top() / double(std::max(1, rect.height())));
        bar->setValue(int(std::clamp<double>(bar->value() + rows, bar->minimum(), bar->maximum())));
        // The text may have moved, so the rectangle is taken again before the sideways test.
        rect = view()->characterRect(startIndex);
    }
    if (rect.left() < area.left() || rect.right() > area.right()) {
        QScrollBar* bar = view()->horizontalScrollBar();
        // The horizontal bar counts pixels. The character lands a quarter of the way in: with the
        // bar at 0, a left of 1000 and a width of 800, the bar goes to 800 and the character shows
        // at 200.
        bar->setValue(bar->value() + rect.left() - area.width() / 4);
    }
}

QString TextViewAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    // One run per line: the whole text has the view's font and colours.
    const TextStore& store = view()->document().store();
    qsizetype pos = position(offset);
    if (pos < 0) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    // The end of the text has no unit of its own and takes the last one's line; an empty text
    // stays at 0.
    pos = std::min(pos, std::max<qsizetype>(store.size() - 1, 0));
    // The run reaches to the start of the next line, so it takes in the line break. With lines
    // starting at 0 and 4 in 6 units, offset 1 gives 0 to 4 and offset 6 gives 4 to 6.
    const qsizetype line = store.lineAt(pos);
    *startOffset = accessibleOffset(store.lineStart(line));
    *endOffset =
        accessibleOffset(line + 1 < store.lineCount() ? store.lineStart(line + 1) : store.size());

    const QFont font = view()->font();
    const QPalette& palette = view()->palette();
    const qreal points = pointSize(font, view()->logicalDpiY());
    return u"background-color:"_s % rgb(palette.color(QPalette::Base)) % u";color:"_s %
           rgb(palette.color(QPalette::Text)) % u";font-family:"_s % quotedFamily(font.family()) %
           u";font-size:"_s % QString::number(points, 'g', 6) % u"pt;font-style:"_s %
           styleName(font.style()) % u";font-weight:"_s % QString::number(font.weight()) % u';';
}

void TextViewAccessible::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, QString());
}

void TextViewAccessible::insertText(int offset, const QString& text)
{
    const qsizetype pos = position(offset);
    if (pos >= 0)
        view()->replaceRange(pos, 0, text);
}

void TextViewAccessible::replaceText(int startOffset, int endOffset, const QString& text)
{
    const qsizetype start = position(startOffset);
    const qsizetype end = position(endOffset);
    // An end out of range is -1 and fails this test too. Reversed offsets are ignored, not
    // swapped.
    if (start >= 0 && end >= start)
        view()->replaceRange(start, end - start, text);
}

QVariant TextViewAccessible::currentValue() const
{
    const TextStore& store = view()->document().store();
    return store.size() <= kValueLimit ? QVariant(store.text()) : QVariant();
}

void TextViewAccessible::setCurrentValue(const QVariant& value)
{
    view()->replaceRange(0, view()->document().store().size(), value.toString());
}

QVariant TextViewAccessible::maximumValue() const
{
    // An invalid variant: a text has no numeric range or step.
    return QVariant();
}

QVariant TextViewAccessible::minimumValue() const
{
    return QVariant();
}

QVariant TextViewAccessible::minimumStepSize() const
{
    return QVariant();
}

void installTextViewAccessibility()
{
    // A static local is initialised once, so further calls do not install the factory again. The
    // comma supplies a value, as installFactory returns none.
    static const bool installed = (QAccessible::installFactory(createAccessible), true);
    Q_UNUSED(installed);
}

} // namespace text
