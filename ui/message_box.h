// SPDX-License-Identifier: MIT
#pragma once

#include <QMessageBox>

namespace ui {

// The program's two boxes: the plain one (no icon) and the standard error box (error icon), each
// with a single "OK" that Enter and Esc trigger, in the system's message font, in the middle of
// the screen.
//
// Qt sizes its boxes by limits of its own; these follow the desktop convention instead: the text
// wraps at half the screen's width, the box is wide enough for the window manager to show its
// caption uncut, and no style or theme puts an icon on the button.
class MessageBox : public QMessageBox {
  Q_OBJECT

 public:
  MessageBox(Icon icon, const QString& title, const QString& text, QWidget* parent = nullptr);

 protected:
  bool event(QEvent* event) override;
  void setVisible(bool visible) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Returns the size the box takes.
  QSize fitToScreen();
  void removeButtonIcons();
  int captionWidth() const;
};

// The plain box with the application's title as its caption, opened modally over parent.
void showPlainMessage(QWidget* parent, const QString& text);

}  // namespace ui
