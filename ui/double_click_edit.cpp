// SPDX-License-Identifier: MIT
#include "ui/double_click_edit.h"

#include <QMouseEvent>

namespace ui {

void DoubleClickEdit::mouseDoubleClickEvent(QMouseEvent* event) {
  // Must precede the signal: slots connected directly run inside emit and rely on the finished
  // selection.
  QLineEdit::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) emit doubleClicked();
}

}  // namespace ui
