// SPDX-License-Identifier: MIT
#include "ui/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>

#include "ui/application.h"

namespace ui {

namespace {
// A window manager puts its own icon and up to three buttons beside the caption, each about a
// title bar high, which is some one and a half lines of its font; with its margins, room for eight
// lines of that font keeps the caption clear of them. Its font is its own, often wider than Qt's
// (under openbox the caption came out cut with room for exactly Qt's): a quarter more for that.
constexpr int kDecorationLines = 8;
}  // namespace

MessageBox::MessageBox(Icon icon, const QString& title, const QString& text, QWidget* parent)
    : QMessageBox(icon, title, text, QMessageBox::Ok, parent) {
  setDefaultButton(QMessageBox::Ok);
  setEscapeButton(QMessageBox::Ok);
}

// Qt sizes the box by its own rule as it is shown and on every layout request; each time the
// box's own size follows.
bool MessageBox::event(QEvent* event) {
  const bool handled = QMessageBox::event(event);
  if (event->type() == QEvent::LayoutRequest && isVisible()) fitToScreen();
  return handled;
}

// Size and place are settled before the box has a window of its own: a window manager places a
// box by the size and position its window first shows with, and a change it is still busy with
// when the next one comes can put the box back where it was, or at the screen's corner.
void MessageBox::setVisible(bool visible) {
  if (visible && !testAttribute(Qt::WA_WState_Created)) {
    ensurePolished();
    removeButtonIcons();
    const QSize size = fitToScreen();
    if (const QScreen* shownOn = screen()) {
      // The window manager puts the box's frame where it is moved to; until the box has one,
      // the frame it will get is taken to be its window's.
      const QWidget* window = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
      const QSize frame =
          window != nullptr ? window->frameGeometry().size() - window->size() : QSize();
      QRect area(QPoint(0, 0), size + frame);
      area.moveCenter(shownOn->availableGeometry().center());
      move(area.topLeft());
    }
  }
  QMessageBox::setVisible(visible);
}

// Styles that decorate dialog buttons do so whenever they are (re)applied.
void MessageBox::showEvent(QShowEvent* event) {
  QMessageBox::showEvent(event);
  removeButtonIcons();
  fitToScreen();
}

void MessageBox::removeButtonIcons() {
  for (QAbstractButton* button : buttons()) button->setIcon(QIcon());
}

QSize MessageBox::fitToScreen() {
  auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  const QScreen* shownOn = screen();
  if (label == nullptr || shownOn == nullptr || layout() == nullptr) return size();
  const int wrapWidth = shownOn->availableGeometry().width() / 2;
  // Measured as the label measures itself, without switching its wrapping to find out.
  const int flags = Qt::TextExpandTabs | static_cast<int>(label->alignment().toInt());
  const int natural =
      label->fontMetrics().boundingRect(QRect(0, 0, 1 << 20, 1 << 20), flags, text()).width();
  label->setWordWrap(natural > wrapWidth);
  label->setFixedWidth(std::min(natural, wrapWidth));

  QLayout* grid = layout();
  grid->activate();
  const int width = std::max(grid->totalMinimumSize().width(), captionWidth());
  // Qt sizes the box once more as it shows, by the layout's minimum width and a caption rule of
  // its own; a row as wide as the box makes that come out the same, so that the box, once shown,
  // never changes size.
  if (auto* row = findChild<QWidget*>(QStringLiteral("qt_msgbox_buttonbox"))) {
    const QMargins margins = grid->contentsMargins();
    row->setMinimumWidth(width - margins.left() - margins.right());
    grid->activate();
  }
  const int height = grid->hasHeightForWidth() ? grid->totalHeightForWidth(width)
                                               : grid->totalMinimumSize().height();
  setFixedSize(width, height);
  // What the changes above asked for is done; Qt's rule must not run on it again.
  QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
  return {width, height};
}

// The caption as window managers draw it: bold, in the title bar's font.
int MessageBox::captionWidth() const {
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  const QFontMetrics metrics(font);
  return metrics.horizontalAdvance(windowTitle()) * 5 / 4 + kDecorationLines * metrics.height();
}

void showPlainMessage(QWidget* parent, const QString& text) {
  MessageBox box(QMessageBox::NoIcon, applicationTitle(), text, parent);
  box.exec();
}

}  // namespace ui
