// SPDX-License-Identifier: MIT
#pragma once

#include <QPushButton>

namespace ui {

// A push button as desktops have it outside dialogs: Enter presses it while it has the focus, as
// Space does (Qt leaves Enter to a dialog's default button), and the focus shows as a dotted frame
// inside its edge in the button's text colour, plain in every style.
class CommandButton : public QPushButton {
  Q_OBJECT

 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ui
