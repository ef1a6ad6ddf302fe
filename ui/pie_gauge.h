// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

namespace ui {

// A progress gauge drawn as a pie: a navy sector growing clockwise from twelve o'clock on a white
// disc, the percentage centred on it; around the disc the parent shows. The value is clamped to
// 0..100 and kept until changed. A change repaints the gauge at once, so it advances while the
// computation blocks the event loop.
class PieGauge : public QWidget {
  Q_OBJECT

 public:
  explicit PieGauge(QWidget* parent = nullptr);

  int progress() const { return progress_; }
  void setProgress(int percent);

  static constexpr int minimum() { return 0; }
  static constexpr int maximum() { return 100; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int progress_ = 0;
};

}  // namespace ui
