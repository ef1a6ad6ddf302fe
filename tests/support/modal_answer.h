// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>

namespace support {

// Answers the next modal window of a kind (a message box, the file dialog) once it is open. A modal
// window runs its own event loop, so the answer has to come from a timer inside that loop. The
// answer returns false for a window it leaves alone; the watch then goes on.
class ModalAnswer {
 public:
  explicit ModalAnswer(std::function<bool(QWidget*)> answer) : answer_(std::move(answer)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal != nullptr && answer_(modal)) {
        timer_.stop();
        answered_ = true;
      }
    });
    timer_.start(5);
  }
  bool answered() const { return answered_; }

 private:
  std::function<bool(QWidget*)> answer_;
  QTimer timer_;
  bool answered_ = false;
};

}  // namespace support
