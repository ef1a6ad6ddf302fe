// SPDX-License-Identifier: MIT
#include "ui/digit_view.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "output/texts.h"
#include "ui/accessibility.h"

namespace ui {

namespace {
// Room left of the first column, so the caret at column 0 is not hidden under the frame.
constexpr qreal kLeftMargin = 2;
// In milliseconds: while a drag rests outside the viewport, the selection is stretched about
// twenty times a second.
constexpr int kAutoScrollInterval = 50;
// The text's line ends are CR LF.
constexpr std::int64_t kCrLf = 2;
}  // namespace

// Both scroll bars are kept on, so the viewport does not change its size as the content grows. The
// font is measured before the scroll bars are set, because their ranges divide by the line height.
DigitView::DigitView(QWidget* parent) : QAbstractScrollArea(parent) {
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFocusPolicy(Qt::StrongFocus);
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  installAccessibility();
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);

  caretTimer_ = new QTimer(this);
  // Each tick flips the caret; the timer itself is started and stopped with the focus and by caret
  // moves.
  connect(caretTimer_, &QTimer::timeout, this, [this] {
    caretOn_ = !caretOn_;
    viewport()->update();
  });
  scrollTimer_ = new QTimer(this);
  scrollTimer_->setInterval(kAutoScrollInterval);
  connect(scrollTimer_, &QTimer::timeout, this, &DigitView::autoScroll);

  updateMetrics();
  updateScrollBars();
}

DigitView::~DigitView() = default;

// Takes over the layout and starts again at its beginning, with no selection. The order matters:
// the old text and the old selection have to be read before the layout is replaced.
void DigitView::setLines(output::Layout layout) {
  const bool hadSelection = hasSelection();
  QString oldText;
  if (QAccessible::isActive()) oldText = text(Position{}, endPosition());
  layout_.emplace(std::move(layout));
  // Kept aside, as the scroll range and the reserve for copied text both need it.
  widestLine_ = layout_->widestLine();

  // The old positions may lie outside the new text, so they are dropped before anything uses them.
  caret_ = anchor_ = Position{};
  preferredColumn_ = 0;
  updateScrollBars();
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  viewport()->update();
  // Sent only if a selection was lost; replacing the text under a bare caret changes no selection.
  if (hadSelection) emit selectionChanged();
  notifyTextReplaced(std::move(oldText));
}

// The whole text is only put together while a screen reader listens: a million places make a
// few megabytes of it.
void DigitView::notifyTextReplaced(QString oldText) {
  if (!QAccessible::isActive()) return;
  QAccessibleTextUpdateEvent replaced(this, 0, oldText, text(Position{}, endPosition()));
  QAccessible::updateAccessibility(&replaced);
}

// Goes through the same steps as setting new lines, but leaves no layout. The vertical bar needs
// no reset of its own, since one empty line gives the range 0 to 0.
void DigitView::clear() {
  const bool hadSelection = hasSelection();
  QString oldText;
  if (QAccessible::isActive()) oldText = text(Position{}, endPosition());
  layout_.reset();
  widestLine_ = 0;
  caret_ = anchor_ = Position{};
  preferredColumn_ = 0;
  updateScrollBars();
  viewport()->update();
  if (hadSelection) emit selectionChanged();
  notifyTextReplaced(std::move(oldText));
}

// Being 0 without a layout, it also makes the range checks in the methods below keep them from
// touching an absent layout.
std::int64_t DigitView::lineCount() const { return layout_ ? layout_->lineCount() : 0; }

// Any line outside the text has length 0, among them the empty line behind the last one, where the
// caret may stand.
std::int64_t DigitView::lineLength(std::int64_t line) const {
  return line >= 0 && line < lineCount() ? layout_->lineLength(line) : 0;
}

QString DigitView::lineText(std::int64_t line) const {
  if (line < 0 || line >= lineCount()) return {};
  return QString::fromStdString(layout_->line(line));
}

DigitView::Position DigitView::endPosition() const { return Position{lineCount(), 0}; }

// A line before the text gives its very start and a line behind it the very end, whatever the
// column. Key handling relies on this when it steps off either end.
DigitView::Position DigitView::clamp(Position position) const {
  if (position.line < 0) return Position{};
  if (position.line >= lineCount()) return endPosition();
  position.column = std::clamp<std::int64_t>(position.column, 0, lineLength(position.line));
  return position;
}

// Sets both ends directly rather than by moving the caret, so the view does not scroll to the end.
// In an empty view start and end coincide and it returns at once.
void DigitView::selectAll() {
  const Position end = endPosition();
  if (anchor_ == Position{} && caret_ == end) return;
  const Position oldAnchor = anchor_;
  const Position oldCaret = caret_;
  anchor_ = Position{};
  caret_ = end;
  preferredColumn_ = 0;
  restartCaretBlink();
  viewport()->update();
  setPrimarySelection();
  emit selectionChanged();
  notifyCaretAndSelection(oldAnchor, oldCaret);
}

void DigitView::appendText(Position from, Position to, QString& out) const {
  std::string text;
  std::string line;
  // The whole text of a million places is about 2.7 million characters; reserve it once.
  text.reserve(static_cast<std::size_t>((to.line - from.line + 1) * (widestLine_ + 2)));
  // The end may be the empty line behind the text, which the layout does not have; the second
  // condition stops before it.
  for (std::int64_t i = from.line; i <= to.line && i < lineCount(); ++i) {
    line.clear();
    layout_->appendLine(i, line);
    const std::int64_t begin = i == from.line ? from.column : 0;
    const std::int64_t end = i == to.line ? to.column : static_cast<std::int64_t>(line.size());
    text.append(line, static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
    if (i < to.line) text += "\r\n";
  }
  out += QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The caret may stand before the anchor after selecting backwards, so the two are put in order
// first.
QString DigitView::selectedText() const {
  QString text;
  if (hasSelection()) {
    appendText(std::min(anchor_, caret_), std::max(anchor_, caret_), text);
  }
  return text;
}

// Without a selection the clipboard keeps what it holds.
void DigitView::copy() {
  if (!hasSelection()) return;
  QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Clipboard);
}

// This is the selection that a middle click pastes on X11; platforms without one are skipped. It
// copies the whole selected text, so it runs when a drag ends, not at each step of it.
void DigitView::setPrimarySelection() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (hasSelection() && clipboard->supportsSelection()) {
    clipboard->setText(selectedText(), QClipboard::Selection);
  }
}

// Keys and mouse both move the caret through here. It clamps, scrolls the caret into sight,
// restarts the blinking and tells listeners; with the anchor kept, the move extends the selection.
void DigitView::setCaretPosition(Position position, bool keepAnchor) {
  const Position oldAnchor = anchor_;
  const Position oldCaret = caret_;
  caret_ = clamp(position);
  if (!keepAnchor) anchor_ = caret_;
  preferredColumn_ = caret_.column;
  ensureVisible(caret_);
  restartCaretBlink();
  viewport()->update();
  // A signal goes out when an end of an existing selection moves or when a selection collapses.
  // Moving a bare caret from column 3 to 4 sends none.
  const bool selectionMoved = anchor_ != caret_ && (anchor_ != oldAnchor || caret_ != oldCaret);
  if (selectionMoved || (anchor_ == caret_ && oldAnchor != oldCaret)) emit selectionChanged();
  notifyCaretAndSelection(oldAnchor, oldCaret);
}

// Screen readers follow the caret and the selection by these events.
void DigitView::notifyCaretAndSelection(Position oldAnchor, Position oldCaret) {
  if (caret_ != oldCaret) {
    QAccessibleTextCursorEvent moved(this, static_cast<int>(textOffset(caret_)));
    QAccessible::updateAccessibility(&moved);
  }
  // An anchor moved on its own also changes the selection, so it is tested apart from the caret.
  // With both at one place the event carries an empty range.
  if (anchor_ != oldAnchor || caret_ != oldCaret) {
    const auto from = static_cast<int>(textOffset(std::min(anchor_, caret_)));
    const auto to = static_cast<int>(textOffset(std::max(anchor_, caret_)));
    QAccessibleTextSelectionEvent selection(this, from, to);
    QAccessible::updateAccessibility(&selection);
  }
}

std::int64_t DigitView::lineStart(std::int64_t line) const {
  return layout_ ? layout_->lineOffset(line, kCrLf) : 0;
}

std::int64_t DigitView::textOffset(Position position) const {
  position = clamp(position);
  return lineStart(position.line) + position.column;
}

DigitView::Position DigitView::positionAtOffset(std::int64_t offset) const {
  if (offset <= 0) return Position{};
  if (offset >= textLength()) return endPosition();
  const std::int64_t line = layout_->lineAtOffset(offset, kCrLf);
  return Position{line, std::min(offset - lineStart(line), lineLength(line))};
}

// Positions may lie outside the text. If the first does not come before the second, the result is
// empty; they are not swapped.
QString DigitView::text(Position from, Position to) const {
  QString out;
  from = clamp(from);
  to = clamp(to);
  if (from < to) appendText(from, to, out);
  return out;
}

// In viewport coordinates, so a character scrolled out of sight gets a rectangle outside the
// viewport, for instance with a negative y.
QRect DigitView::characterRect(Position position) const {
  position = clamp(position);
  const auto x = static_cast<int>(std::floor(columnX(position.column)));
  const auto y = static_cast<int>((position.line - topLine()) * lineHeight_);
  return QRect(x, y, static_cast<int>(std::ceil(charWidth_)), lineHeight_);
}

// The vertical bar counts lines, while the horizontal one counts pixels.
std::int64_t DigitView::topLine() const { return verticalScrollBar()->value(); }

// Counts whole lines only, and at least one, so that paging in a very low view still moves.
int DigitView::visibleLineCount() const { return std::max(1, viewport()->height() / lineHeight_); }

// With characters 8 wide and the bar at 20, column 10 lies at 2 + 80 - 20 = 62. The result may be
// negative for columns scrolled out to the left.
qreal DigitView::columnX(std::int64_t column) const {
  return kLeftMargin + static_cast<qreal>(column) * charWidth_ - horizontalScrollBar()->value();
}

std::int64_t DigitView::lineAt(int y) const {
  const int row = y >= 0 ? y / lineHeight_ : -1 - (-y - 1) / lineHeight_;
  return topLine() + row;
}

DigitView::Position DigitView::positionAt(QPoint point) const {
  const std::int64_t line = lineAt(point.y());
  // Rounds to the nearest gap between characters, where a caret belongs: with characters 8 wide, a
  // point 29 pixels into the text gives 3.6 and so column 4.
  const auto column = static_cast<std::int64_t>(std::lround((point.x() - columnX(0)) / charWidth_));
  return clamp(Position{line, column});
}

DigitView::Position DigitView::characterAt(QPoint point) const {
  const std::int64_t line = lineAt(point.y());
  // Rounds down to the cell under the point, so the same 29 pixels give column 3. Tooltips and
  // word selection need the character, not the gap.
  const auto column = static_cast<std::int64_t>(std::floor((point.x() - columnX(0)) / charWidth_));
  return clamp(Position{line, column});
}

// A word here is a group of the layout. The caret may stand behind the last character, so the
// column is drawn back onto it; an empty line is answered without asking the layout.
DigitView::Position DigitView::wordStart(Position position) const {
  const std::int64_t length = lineLength(position.line);
  if (length == 0) return Position{position.line, 0};
  const std::int64_t at = std::min(position.column, length - 1);
  return Position{position.line, layout_->groupAt(position.line, at).begin};
}

DigitView::Position DigitView::wordEnd(Position position) const {
  const std::int64_t length = lineLength(position.line);
  if (length == 0) return Position{position.line, 0};
  const std::int64_t at = std::min(position.column, length - 1);
  return Position{position.line, layout_->groupAt(position.line, at).end};
}

void DigitView::updateMetrics() {
  const QFontMetricsF metrics(font());
  const QFontMetrics whole(font());
  // At least 1, since the line height is a divisor when points and scroll ranges are worked out.
  lineHeight_ = std::max(1, whole.lineSpacing());
  ascent_ = whole.ascent();
  // All characters of the text are digits, points and spaces of a fixed-pitch font; measure
  // many so that a fractional advance does not drift along a line.
  charWidth_ = std::max<qreal>(1, metrics.horizontalAdvance(QString(64, QLatin1Char('0'))) / 64);
}

void DigitView::updateScrollBars() {
  const int visible = visibleLineCount();
  // The text ends with a line end, so the caret has an empty line after the last one.
  const std::int64_t lines = layout_ ? lineCount() + 1 : 1;
  QScrollBar* vertical = verticalScrollBar();
  // With 100 lines and 20 visible, 101 lines count and the range ends at 81, so the last page
  // shows the empty line too.
  vertical->setRange(0, static_cast<int>(std::max<std::int64_t>(0, lines - visible)));
  vertical->setPageStep(visible);
  vertical->setSingleStep(1);

  // One column more than the widest line leaves room for the caret or a highlighted line end: 60
  // columns of 8 pixels give 4 + 61 * 8 = 492.
  const int contentWidth = static_cast<int>(
      std::ceil(2 * kLeftMargin + static_cast<double>(widestLine_ + 1) * charWidth_));
  QScrollBar* horizontal = horizontalScrollBar();
  horizontal->setRange(0, std::max(0, contentWidth - viewport()->width()));
  horizontal->setPageStep(viewport()->width());
  horizontal->setSingleStep(static_cast<int>(std::ceil(charWidth_)));
}

// Scrolls as little as needed and not at all if the position is already in sight.
void DigitView::ensureVisible(Position position) {
  position = clamp(position);
  QScrollBar* vertical = verticalScrollBar();
  const int visible = visibleLineCount();
  if (position.line < topLine()) {
    vertical->setValue(static_cast<int>(position.line));
  } else if (position.line >= topLine() + visible) {
    vertical->setValue(static_cast<int>(position.line - visible + 1));
  }
  QScrollBar* horizontal = horizontalScrollBar();
  const qreal x = kLeftMargin + static_cast<qreal>(position.column) * charWidth_;
  const int width = viewport()->width();
  if (x - kLeftMargin < horizontal->value()) {
    // Leaves the margin in sight as well, so column 0 brings the bar back to 0.
    horizontal->setValue(static_cast<int>(std::floor(x - kLeftMargin)));
  } else if (x + charWidth_ > horizontal->value() + width) {
    // The whole cell must fit, not just its left edge: column 100 with characters 8 wide in a
    // viewport of 400 gives 802 + 8 - 400 = 410.
    horizontal->setValue(static_cast<int>(std::ceil(x + charWidth_ - width)));
  }
}

// Shows the caret at once after each move, so it does not vanish while it is being moved.
void DigitView::restartCaretBlink() {
  caretOn_ = true;
  const int flash = QApplication::cursorFlashTime();
  if (hasFocus() && flash > 0) {
    // The flash time covers one full cycle of on and off, so each half gets half of it. A time of
    // 0 or less leaves the caret steady.
    caretTimer_->start(flash / 2);
  } else {
    caretTimer_->stop();
  }
}

// Serves both mouse moves and the timer. With the mouse at rest below the viewport, each call
// scrolls a little, so the same point then means a later line and the selection grows on.
void DigitView::autoScroll() {
  if (!selecting_) {
    scrollTimer_->stop();
    return;
  }
  if (wordSelecting_) {
    const Position at = characterAt(lastDragPoint_);
    // The word first double-clicked stays selected in both directions: dragging before it anchors
    // at its end, dragging after it at its start.
    if (at < wordAnchorStart_) {
      anchor_ = wordAnchorEnd_;
      setCaretPosition(wordStart(at), true);
    } else {
      anchor_ = wordAnchorStart_;
      setCaretPosition(wordEnd(at), true);
    }
  } else {
    setCaretPosition(positionAt(lastDragPoint_), true);
  }
}

bool DigitView::event(QEvent* event) {
  const bool handled = QAbstractScrollArea::event(event);
  // The frame itself shows where the keyboard goes; the style draws no focus mark on it.
  if (event->type() == QEvent::Paint && hasFocus()) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Highlight));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  return handled;
}

// Hovering over a digit tells its place, counted from the first decimal.
bool DigitView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    std::optional<std::int64_t> place;
    if (layout_) {
      const Position at = characterAt(help->pos());
      // Clamping moves a point right of the text to the column behind the last character, where
      // there is no digit to name.
      if (at.column < lineLength(at.line)) place = layout_->placeAt(at.line, at.column);
    }
    if (place && *place >= 1) {
      QToolTip::showText(
          help->globalPos(),
          QStringLiteral("Stelle %1").arg(QString::fromStdString(output::groupThousands(*place))),
          viewport());
    } else {
      // Hides a tip left from the digit pointed at before.
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

// Draws each line in the plain colour, then lays the highlight over its selected part and draws
// that part again in the selection's colour. The caret comes last, so no highlight covers it.
void DigitView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QPalette& colours = palette();
  painter.setFont(font());

  const std::int64_t top = topLine();
  if (layout_) {
    // One line more than fits whole, for the one cut off at the lower edge.
    const std::int64_t end = std::min(lineCount(), top + visibleLineCount() + 1);
    const Position from = std::min(anchor_, caret_);
    const Position to = std::max(anchor_, caret_);
    // Only the columns in sight are drawn: one line can hold a million digits.
    const auto firstColumn = std::max<std::int64_t>(
        0, static_cast<std::int64_t>(
               std::floor((horizontalScrollBar()->value() - kLeftMargin) / charWidth_)) -
               1);
    // With characters 8 wide, the bar at 800 and a viewport of 400, columns 98 up to but not
    // including 150 are drawn; the spare ones cover cells cut at the edges.
    const std::int64_t lastColumn =
        firstColumn + static_cast<std::int64_t>(std::ceil(viewport()->width() / charWidth_)) + 2;
    std::string buffer;
    for (std::int64_t i = top; i < end; ++i) {
      buffer.clear();
      layout_->appendLine(i, buffer);
      const auto length = static_cast<std::int64_t>(buffer.size());
      const qreal y = static_cast<qreal>((i - top) * lineHeight_);
      // Cuts the asked range to the line and the columns in sight, so callers may pass whole
      // lines; nothing is drawn when nothing is left.
      const auto draw = [&](std::int64_t begin, std::int64_t stop) {
        begin = std::max(begin, firstColumn);
        stop = std::min({stop, length, lastColumn});
        if (begin >= stop) return;
        painter.drawText(QPointF(columnX(begin), y + ascent_),
                         QString::fromLatin1(buffer.data() + begin, stop - begin));
      };
      painter.setPen(colours.color(QPalette::Text));
      draw(0, length);

      if (i < from.line || i > to.line || from == to) continue;
      const std::int64_t begin = i == from.line ? from.column : 0;
      const std::int64_t stop = i == to.line ? to.column : length;
      // A selected line end shows as one highlighted cell after the line.
      const qreal lineEnd = i < to.line ? charWidth_ : 0;
      // The highlight is cut to one cell outside the viewport on either side, as the ends of a
      // very long line lie far beyond it.
      const qreal left = std::max(columnX(begin), -charWidth_);
      const qreal right = std::min(columnX(stop) + lineEnd, viewport()->width() + charWidth_);
      if (left < right) {
        painter.fillRect(QRectF(left, y, right - left, lineHeight_),
                         colours.brush(QPalette::Highlight));
      }
      painter.setPen(colours.color(QPalette::HighlightedText));
      draw(begin, stop);
    }
  }

  if (caretOn_ && hasFocus() && caret_.line >= top && caret_.line < top + visibleLineCount() + 1) {
    const QRectF caret(columnX(caret_.column),
                       static_cast<qreal>((caret_.line - top) * lineHeight_), 1, lineHeight_);
    painter.fillRect(caret, colours.brush(QPalette::Text));
  }
}

void DigitView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The ranges and page steps come from the viewport's size.
  updateScrollBars();
}

// Repaints everything instead of shifting pixels, because the vertical distance passed in is in
// lines, not pixels.
void DigitView::scrollContentsBy(int, int) { viewport()->update(); }

// Each movement key only works out a target, and one call at the end moves the caret, extending
// the selection if Shift is held. Targets may lie outside the text, since that call clamps them.
void DigitView::keyPressEvent(QKeyEvent* event) {
  if (event == QKeySequence::SelectAll) {
    selectAll();
    return;
  }
  if (event == QKeySequence::Copy) {
    copy();
    return;
  }

  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const bool control = event->modifiers() & Qt::ControlModifier;
  const std::int64_t page = visibleLineCount();
  Position to = caret_;
  bool vertical = false;
  switch (event->key()) {
    case Qt::Key_Left:
      // With a selection and no Shift, the key only drops the selection and puts the caret at its
      // start; the right key does the same at its end.
      if (hasSelection() && !shift) {
        to = std::min(anchor_, caret_);
      } else if (control) {
        // Asks for the character left of the caret, as the caret may already stand at a group's
        // start. From column 0 it goes to the end of the line above, and on the first line to the
        // text's start.
        to = caret_.column > 0 ? wordStart(Position{caret_.line, caret_.column - 1})
                               : Position{caret_.line - 1, lineLength(caret_.line - 1)};
      } else {
        to = caret_.column > 0 ? Position{caret_.line, caret_.column - 1}
                               : Position{caret_.line - 1, lineLength(caret_.line - 1)};
      }
      break;
    case Qt::Key_Right:
      if (hasSelection() && !shift) {
        to = std::max(anchor_, caret_);
      } else if (caret_.column < lineLength(caret_.line)) {
        to = control ? wordEnd(caret_) : Position{caret_.line, caret_.column + 1};
      } else {
        to = Position{caret_.line + 1, 0};
      }
      break;
    case Qt::Key_Up:
      // The line is held at 0 here because clamping a line of -1 would also lose the column.
      to = Position{std::max<std::int64_t>(0, caret_.line - 1), preferredColumn_};
      vertical = true;
      break;
    case Qt::Key_Down:
      to = Position{std::min(lineCount(), caret_.line + 1), preferredColumn_};
      vertical = true;
      break;
    case Qt::Key_PageUp:
      // Scrolls by the same page as the caret moves, so the caret keeps its row in the view as far
      // as the text allows.
      verticalScrollBar()->setValue(static_cast<int>(topLine() - page));
      to = Position{std::max<std::int64_t>(0, caret_.line - page), preferredColumn_};
      vertical = true;
      break;
    case Qt::Key_PageDown:
      verticalScrollBar()->setValue(static_cast<int>(topLine() + page));
      to = Position{std::min(lineCount(), caret_.line + page), preferredColumn_};
      vertical = true;
      break;
    case Qt::Key_Home:
      to = control ? Position{} : Position{caret_.line, 0};
      break;
    case Qt::Key_End:
      to = control ? endPosition() : Position{caret_.line, lineLength(caret_.line)};
      break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  // Moving the caret overwrites the preferred column, so vertical moves put it back. From column
  // 40 through a line of 10 characters, the caret returns to column 40 on the next long line.
  const std::int64_t keepColumn = preferredColumn_;
  setCaretPosition(to, shift);
  if (vertical) preferredColumn_ = keepColumn;
  if (shift) setPrimarySelection();
}

void DigitView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  // With Shift the old anchor stays, so a click extends the selection up to the point.
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  setCaretPosition(positionAt(event->position().toPoint()), shift);
  selecting_ = true;
  wordSelecting_ = false;
  lastDragPoint_ = event->position().toPoint();
}

void DigitView::mouseMoveEvent(QMouseEvent* event) {
  if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return;
  lastDragPoint_ = event->position().toPoint();
  // Follows the mouse at once; the timer is only needed while the mouse rests outside and sends no
  // moves.
  autoScroll();
  // Outside the text the selection goes on stretching while the mouse stays there.
  if (viewport()->rect().contains(lastDragPoint_)) {
    scrollTimer_->stop();
  } else if (!scrollTimer_->isActive()) {
    scrollTimer_->start();
  }
}

void DigitView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mouseReleaseEvent(event);
    return;
  }
  selecting_ = false;
  wordSelecting_ = false;
  scrollTimer_->stop();
  // The selection is final now, so it is offered for pasting once.
  setPrimarySelection();
}

void DigitView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !layout_) {
    QAbstractScrollArea::mouseDoubleClickEvent(event);
    return;
  }
  const Position at = characterAt(event->position().toPoint());
  // Both ends of the word are kept, because a drag that follows anchors at one or the other
  // depending on its direction.
  wordAnchorStart_ = wordStart(at);
  wordAnchorEnd_ = wordEnd(at);
  // The first call sets the anchor, the second extends to the word's end.
  setCaretPosition(wordAnchorStart_, false);
  setCaretPosition(wordAnchorEnd_, true);
  selecting_ = true;
  wordSelecting_ = true;
  lastDragPoint_ = event->position().toPoint();
  setPrimarySelection();
}

void DigitView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  restartCaretBlink();
  // Repaints the frame, which shows the focus, while the viewport's own update brings the caret.
  update();
  viewport()->update();
}

void DigitView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  caretTimer_->stop();
  // Without the focus no caret is shown; gaining it again switches it on.
  caretOn_ = false;
  update();
  viewport()->update();
}

void DigitView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // The new character and line sizes must be known before the scroll ranges are worked out from
    // them.
    updateMetrics();
    updateScrollBars();
    viewport()->update();
  }
}

}  // namespace ui
