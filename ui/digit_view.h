// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <cstdint>
#include <optional>

#include "output/layout.h"

class QTimer;

namespace ui {

// A read-only text view over the lines of an output::Layout. It draws only the lines in sight, so
// a million places show at once and take no more memory than the digits themselves.
//
// The text is the lines, each followed by CR LF, the last one included. A position is a line and
// a column; the line after the last one (column 0) is the end of the text.
class DigitView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  struct Position {
    std::int64_t line = 0;
    std::int64_t column = 0;
    friend bool operator==(const Position&, const Position&) = default;
    friend auto operator<=>(const Position&, const Position&) = default;
  };

  explicit DigitView(QWidget* parent = nullptr);
  ~DigitView() override;

  // Replaces the contents; the caret goes to the start and the view scrolls to the top.
  void setLines(output::Layout layout);
  void clear();
  bool isEmpty() const { return !layout_.has_value(); }
  // Lines of the text, the empty one after the last line end not counted.
  std::int64_t lineCount() const;
  QString lineText(std::int64_t line) const;
  const std::optional<output::Layout>& layout() const { return layout_; }

  void selectAll();
  bool hasSelection() const { return anchor_ != caret_; }
  // The selection as plain text with CR LF line ends.
  QString selectedText() const;
  // Puts the selection on the clipboard as text; does nothing without a selection.
  void copy();

  Position caretPosition() const { return caret_; }
  Position anchorPosition() const { return anchor_; }
  // Moves the caret; with keepAnchor the selection stretches from the anchor to it.
  void setCaretPosition(Position position, bool keepAnchor = false);
  Position endPosition() const;

  // The text as characters counted from its start, CR and LF included, for screen readers.
  std::int64_t textLength() const { return textOffset(endPosition()); }
  std::int64_t textOffset(Position position) const;
  // The position of a character offset; an offset on a line end is the end of its line.
  Position positionAtOffset(std::int64_t offset) const;
  QString text(Position from, Position to) const;
  // The boundary nearest to a point of the viewport, and the cell of a character in it.
  Position positionAtPoint(QPoint viewportPoint) const { return positionAt(viewportPoint); }
  QRect characterRect(Position position) const;
  // Scrolls as little as needed to bring the position into sight.
  void ensureVisible(Position position);

  int lineHeight() const { return lineHeight_; }
  qreal charWidth() const { return charWidth_; }
  // The first line in sight.
  std::int64_t topLine() const;

 signals:
  void selectionChanged();

 protected:
  bool event(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  std::int64_t lineLength(std::int64_t line) const;
  Position clamp(Position position) const;
  // The boundary between characters nearest to a point, and the character under it.
  Position positionAt(QPoint viewportPoint) const;
  Position characterAt(QPoint viewportPoint) const;
  // The run of digits (or of spaces) that holds the character at position.
  Position wordStart(Position position) const;
  Position wordEnd(Position position) const;
  void appendText(Position from, Position to, QString& out) const;
  int visibleLineCount() const;
  qreal columnX(std::int64_t column) const;
  void updateMetrics();
  void updateScrollBars();
  std::int64_t lineStart(std::int64_t line) const;
  void notifyCaretAndSelection(Position oldAnchor, Position oldCaret);
  void notifyTextReplaced(QString oldText);
  void restartCaretBlink();
  void autoScroll();
  void setPrimarySelection();
  std::int64_t lineAt(int y) const;

  std::optional<output::Layout> layout_;
  std::int64_t widestLine_ = 0;
  Position caret_;
  Position anchor_;
  // The caret column kept while moving up and down through shorter lines.
  std::int64_t preferredColumn_ = 0;
  int lineHeight_ = 1;
  qreal charWidth_ = 1;
  int ascent_ = 0;
  bool caretOn_ = false;
  bool selecting_ = false;
  bool wordSelecting_ = false;
  Position wordAnchorStart_;
  Position wordAnchorEnd_;
  QPoint lastDragPoint_;
  QTimer* caretTimer_ = nullptr;
  QTimer* scrollTimer_ = nullptr;
};

}  // namespace ui
