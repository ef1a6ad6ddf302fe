// SPDX-License-Identifier: MIT
// The pie gauge: where the pie grows, the range, and the value it keeps.

#include "ui/pie_gauge.h"

#include <QImage>
#include <QTest>
#include <cmath>

namespace {

const QColor kNavy(0, 0, 128);
const QColor kWhite(255, 255, 255);
const QColor kSilver(192, 192, 192);

// The colour at the given clock angle (degrees clockwise from twelve o'clock), away from the
// percentage in the middle.
QColor at(const QImage& image, double clockDegrees) {
  const double radians = clockDegrees * M_PI / 180.0;
  const double radius = image.width() * 0.35;
  const QPointF centre(image.width() / 2.0, image.height() / 2.0);
  const QPointF point = centre + QPointF(radius * std::sin(radians), -radius * std::cos(radians));
  return image.pixelColor(point.toPoint());
}

}  // namespace

class PieGaugeTest : public QObject {
  Q_OBJECT

 private slots:
  void pieGrowsClockwiseFromTwelve_data() {
    QTest::addColumn<int>("percent");
    // Probes at half past one, half past four, half past seven and half past ten.
    QTest::addColumn<QList<bool>>("navy");
    QTest::newRow("0") << 0 << QList<bool>{false, false, false, false};
    QTest::newRow("20") << 20 << QList<bool>{true, false, false, false};
    QTest::newRow("40") << 40 << QList<bool>{true, true, false, false};
    QTest::newRow("70") << 70 << QList<bool>{true, true, true, false};
    QTest::newRow("90") << 90 << QList<bool>{true, true, true, true};
    QTest::newRow("100") << 100 << QList<bool>{true, true, true, true};
  }

  void pieGrowsClockwiseFromTwelve() {
    QFETCH(int, percent);
    QFETCH(QList<bool>, navy);
    ui::PieGauge gauge;
    gauge.resize(87, 87);
    gauge.setProgress(percent);
    const QImage image = gauge.grab().toImage();
    for (int i = 0; i < 4; ++i) {
      QCOMPARE(at(image, 45 + 90 * i), navy[i] ? kNavy : kWhite);
    }
  }

  void cornersShowTheParent_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("flat pie") << QSize(57, 25);
    QTest::newRow("round pie") << QSize(87, 87);
  }

  // Outside the disc the parent's colour, inside it the white ground.
  void cornersShowTheParent() {
    QFETCH(QSize, size);
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette colours = parent.palette();
    colours.setColor(QPalette::Window, kSilver);
    parent.setPalette(colours);
    parent.resize(size + QSize(20, 20));
    auto* gauge = new ui::PieGauge(&parent);
    gauge->setGeometry(QRect(QPoint(10, 10), size));
    const QImage image = parent.grab().toImage();
    const QRect bounds = gauge->geometry();
    for (const QPoint corner :
         {bounds.topLeft(), bounds.topRight(), bounds.bottomLeft(), bounds.bottomRight()}) {
      QCOMPARE(image.pixelColor(corner), kSilver);
    }
    QCOMPARE(image.pixelColor(bounds.center() + QPoint(0, size.height() / 3)), kWhite);
  }

  void rangeIsZeroToHundred_data() {
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("kept");
    QTest::newRow("inside") << 37 << 37;
    QTest::newRow("below") << -5 << 0;
    QTest::newRow("above") << 150 << 100;
  }

  void rangeIsZeroToHundred() {
    QFETCH(int, set);
    QFETCH(int, kept);
    ui::PieGauge gauge;
    QCOMPARE(gauge.progress(), 0);
    gauge.setProgress(set);
    QCOMPARE(gauge.progress(), kept);
  }
};

QTEST_MAIN(PieGaugeTest)
#include "pie_gauge_test.moc"
