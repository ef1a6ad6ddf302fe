// SPDX-License-Identifier: MIT
#include "ui/pie_gauge.h"

#include <QAccessible>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "ui/accessibility.h"

namespace ui {

namespace {
const QColor kPieColour(0, 0, 128);  // navy
const QColor kGroundColour(Qt::white);
}  // namespace

PieGauge::PieGauge(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  installAccessibility();
}

void PieGauge::setProgress(int percent) {
  percent = std::clamp(percent, minimum(), maximum());
  if (percent == progress_) return;
  progress_ = percent;
  // The computation holds the event loop, so a queued update would only show at its end.
  repaint();
  QAccessibleValueChangeEvent changed(this, progress_);
  QAccessible::updateAccessibility(&changed);
}

void PieGauge::paintEvent(QPaintEvent*) {
  // Only the disc is painted: outside it the parent's ground shows through.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);

  const QRectF ellipse = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(kPieColour, 1));
  painter.setBrush(kGroundColour);
  painter.drawEllipse(ellipse);

  // Qt counts angles counter-clockwise from three o'clock in sixteenths of a degree.
  QPainterPath pie;
  if (progress_ >= maximum()) {
    pie.addEllipse(ellipse);
  } else if (progress_ > minimum()) {
    pie.moveTo(ellipse.center());
    pie.arcTo(ellipse, 90.0, -360.0 * progress_ / maximum());
    pie.closeSubpath();
  }
  painter.fillPath(pie, kPieColour);

  // The percentage reads navy on the ground and white on the pie.
  const QString text = QString::number(progress_) + QLatin1Char('%');
  painter.setFont(font());
  painter.setPen(kPieColour);
  painter.drawText(rect(), Qt::AlignCenter, text);
  painter.setClipPath(pie);
  painter.setPen(kGroundColour);
  painter.drawText(rect(), Qt::AlignCenter, text);
}

}  // namespace ui
