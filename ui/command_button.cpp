// SPDX-License-Identifier: MIT
#include "ui/command_button.h"

#include <QKeyEvent>
#include <QPainter>

namespace ui {

namespace {
// From the button's edge to its focus frame: inside the bevel, outside the caption.
constexpr int kFocusInset = 4;
}  // namespace

void CommandButton::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (!enter || modifiers != Qt::NoModifier) {
    QPushButton::keyPressEvent(event);
    return;
  }
  // One press per keystroke: a held key must not start run after run.
  if (!event->isAutoRepeat()) click();
  event->accept();
}

void CommandButton::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  if (!hasFocus()) return;
  QPainter painter(this);
  painter.setPen(QPen(palette().color(QPalette::ButtonText), 1, Qt::DotLine));
  painter.drawRect(rect().adjusted(kFocusInset, kFocusInset, -kFocusInset - 1, -kFocusInset - 1));
}

}  // namespace ui
