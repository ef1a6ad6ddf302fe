// SPDX-License-Identifier: MIT
#include "ui/accessibility.h"

#include <QAccessibleWidget>
#include <algorithm>

#include "ui/digit_view.h"
#include "ui/pie_gauge.h"

namespace ui {

namespace {

class PieGaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit PieGaugeAccessible(PieGauge* gauge)
      : QAccessibleWidget(gauge, QAccessible::ProgressBar) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return QString::number(gauge()->progress()) + QLatin1Char('%');
    return QAccessibleWidget::text(kind);
  }

  QVariant currentValue() const override { return gauge()->progress(); }
  // The gauge shows the computation's progress; nobody sets it from outside.
  void setCurrentValue(const QVariant& /*value*/) override {}
  QVariant maximumValue() const override { return PieGauge::maximum(); }
  QVariant minimumValue() const override { return PieGauge::minimum(); }
  QVariant minimumStepSize() const override { return 1; }

 private:
  PieGauge* gauge() const { return static_cast<PieGauge*>(widget()); }
};

// Offsets count the view's characters from the start of its text, CR LF after every line
// included.
class DigitViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  using Position = DigitView::Position;

  explicit DigitViewAccessible(DigitView* view)
      : QAccessibleWidget(view, QAccessible::EditableText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    state.focusable = true;
    return state;
  }

  void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !view()->hasSelection()) return;
    *startOffset = offset(std::min(view()->anchorPosition(), view()->caretPosition()));
    *endOffset = offset(std::max(view()->anchorPosition(), view()->caretPosition()));
  }
  int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
  // One selection at most, as in every text view: a new one takes the place of the old.
  void addSelection(int startOffset, int endOffset) override {
    setSelection(0, startOffset, endOffset);
  }
  void removeSelection(int selectionIndex) override {
    if (selectionIndex == 0) view()->setCaretPosition(view()->caretPosition());
  }
  void setSelection(int selectionIndex, int startOffset, int endOffset) override {
    if (selectionIndex != 0) return;
    view()->setCaretPosition(position(startOffset));
    view()->setCaretPosition(position(endOffset), true);
  }

  int cursorPosition() const override { return offset(view()->caretPosition()); }
  void setCursorPosition(int position) override {
    view()->setCaretPosition(this->position(position));
  }

  QString text(QAccessible::Text kind) const override { return QAccessibleWidget::text(kind); }
  // Positions stop at a line's end, offsets also count its CR and LF: the lines that hold the
  // range are taken whole and cut to it.
  QString text(int startOffset, int endOffset) const override {
    startOffset = std::clamp(startOffset, 0, characterCount());
    endOffset = std::clamp(endOffset, startOffset, characterCount());
    if (startOffset == endOffset) return {};
    const std::int64_t first = position(startOffset).line;
    const std::int64_t last = position(endOffset - 1).line;
    const QString lines = view()->text(Position{first, 0}, Position{last + 1, 0});
    return lines.mid(startOffset - offset(Position{first, 0}), endOffset - startOffset);
  }
  int characterCount() const override { return static_cast<int>(view()->textLength()); }

  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                       int* endOffset) const override {
    const auto [start, end] = unitAt(offset, boundary);
    return span(start, end, startOffset, endOffset);
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                           int* endOffset) const override {
    const int current = unitAt(offset, boundary).first;
    if (current <= 0) return span(0, 0, startOffset, endOffset);
    const auto [start, end] = unitAt(current - 1, boundary);
    return span(start, end, startOffset, endOffset);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                          int* endOffset) const override {
    const int next = unitAt(offset, boundary).second;
    if (next >= characterCount())
      return span(characterCount(), characterCount(), startOffset, endOffset);
    const auto [start, end] = unitAt(next, boundary);
    return span(start, end, startOffset, endOffset);
  }

  QRect characterRect(int offset) const override {
    const QRect cell = view()->characterRect(position(offset));
    return QRect(view()->viewport()->mapToGlobal(cell.topLeft()), cell.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    const QPoint inside = view()->viewport()->mapFromGlobal(point);
    if (!view()->viewport()->rect().contains(inside)) return -1;
    return offset(view()->positionAtPoint(inside));
  }
  void scrollToSubstring(int startIndex, int /*endIndex*/) override {
    view()->ensureVisible(position(startIndex));
  }
  // One font and one colour throughout: no attributes to tell.
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = 0;
    Q_UNUSED(offset);
    *endOffset = characterCount();
    return {};
  }

 private:
  DigitView* view() const { return static_cast<DigitView*>(widget()); }
  int offset(Position position) const { return static_cast<int>(view()->textOffset(position)); }
  Position position(int offset) const { return view()->positionAtOffset(offset); }

  QString span(int start, int end, int* startOffset, int* endOffset) const {
    *startOffset = start;
    *endOffset = end;
    return text(start, end);
  }

  // The unit of text that holds the character at offset: the character, the run of digits or
  // of spaces (a line end is a unit of its own), or the line with its line end.
  std::pair<int, int> unitAt(int offset, QAccessible::TextBoundaryType boundary) const {
    const int count = characterCount();
    // Every line ends with CR LF, so the text's end starts a last line that is empty.
    if (offset >= count && boundary == QAccessible::LineBoundary) return {count, count};
    offset = std::clamp(offset, 0, std::max(0, count - 1));
    if (count == 0) return {0, 0};
    if (boundary == QAccessible::NoBoundary) return {0, count};
    if (boundary == QAccessible::CharBoundary) return {offset, offset + 1};
    const Position at = position(offset);
    const int lineStart = this->offset(Position{at.line, 0});
    const int lineEnd = this->offset(Position{at.line + 1, 0});
    const int length = static_cast<int>(view()->lineText(at.line).size());
    if (boundary != QAccessible::WordBoundary) return {lineStart, lineEnd};
    const int column = offset - lineStart;
    if (column >= length) return {lineStart + length, lineEnd};
    const output::Layout::Span group = view()->layout()->groupAt(at.line, column);
    return {lineStart + static_cast<int>(group.begin), lineStart + static_cast<int>(group.end)};
  }
};

QAccessibleInterface* programControls(const QString& className, QObject* object) {
  if (className == QLatin1String("ui::PieGauge")) {
    return new PieGaugeAccessible(static_cast<PieGauge*>(object));
  }
  if (className == QLatin1String("ui::DigitView")) {
    return new DigitViewAccessible(static_cast<DigitView*>(object));
  }
  // The main window is a plain widget, which Qt presents as a nameless part of something else.
  if (className == QLatin1String("TForm1")) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  }
  return nullptr;
}

}  // namespace

void installAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(programControls);
    return true;
  }();
  (void)installed;
}

}  // namespace ui
