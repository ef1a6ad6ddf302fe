// SPDX-License-Identifier: MIT
#pragma once

#include <QLineEdit>

namespace ui {

// A one-line edit that reports a double click by its left mouse button (after the edit has
// selected the word under the mouse, as usual).
class DoubleClickEdit : public QLineEdit {
  Q_OBJECT

 public:
  using QLineEdit::QLineEdit;

 signals:
  void doubleClicked();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

}  // namespace ui
