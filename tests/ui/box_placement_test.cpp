// SPDX-License-Identifier: MIT
// Where the program's boxes open under a real window manager (a virtual X server with openbox):
// the window manager places a box by the size and position its window shows with, and only there
// does a box that changes them too late end up elsewhere.

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <optional>

#include "ui/Unit1.h"
#include "ui/application.h"
#include "ui/double_click_edit.h"

namespace {

// Where the next message box's frame stands once the window manager has placed it; then closes
// the box. Qt learns the frame from the window manager and its place from the X server.
class BoxPlacement : public QObject {
 public:
  BoxPlacement() {
    connect(&timer_, &QTimer::timeout, this, &BoxPlacement::poll);
    timer_.start(20);
  }

  std::optional<QRect> frame;
  QString text;

 private:
  void poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    // A box that never settles is closed after a while, so that the test fails instead of
    // hanging.
    const bool late = ++polls_ > 250;
    const bool framed = box->windowHandle() != nullptr && box->windowHandle()->isExposed() &&
                        box->frameGeometry() != box->geometry();
    // The window manager may move a box once more after it first shows; it has settled when
    // two readings a while apart agree.
    if (!late && (!framed || box->frameGeometry() != last_)) {
      if (framed) last_ = box->frameGeometry();
      return;
    }
    timer_.stop();
    if (framed) frame = box->frameGeometry();
    text = box->text();
    box->done(0);
  }

  QTimer timer_;
  QRect last_;
  int polls_ = 0;
};

}  // namespace

class BoxPlacementTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
      QSKIP("needs an X server with a window manager");
    }
    QVERIFY(ui::setUpApplication(*qApp));
  }

  // A file error right after a run: the run held the event loop, and what piled up meanwhile
  // is delivered just before the box opens. Twenty of them, as the fault came one in a few.
  void errorBoxesAfterRunsOpenCentred() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Only a window manager frames the window.
    QTRY_VERIFY2_WITH_TIMEOUT(form.frameGeometry() != form.geometry(), "no window manager", 5000);
    form.indat->setChecked(true);
    form.Edit3->setText(dir.filePath(QStringLiteral("fehlt/Pi.txt")));
    const QPoint screenCentre = form.screen()->availableGeometry().center();
    for (int run = 0; run < 20; ++run) {
      form.Edit1->setText(QString::number(1000 + run * 1000));
      BoxPlacement placement;
      form.Button1Click(form.Button1);
      QCOMPARE(placement.text, QStringLiteral("Ungültiger Dateiname."));
      QVERIFY2(placement.frame.has_value(), "the box never settled in a frame");
      const QPoint offset = placement.frame->center() - screenCentre;
      QVERIFY2(offset.manhattanLength() <= 2,
               qPrintable(QStringLiteral("run %1: the box's frame is %2 x %3 at %4, %5, its centre "
                                         "%6, %7 from the screen's")
                              .arg(run)
                              .arg(placement.frame->width())
                              .arg(placement.frame->height())
                              .arg(placement.frame->x())
                              .arg(placement.frame->y())
                              .arg(offset.x())
                              .arg(offset.y())));
    }
  }
};

QTEST_MAIN(BoxPlacementTest)
#include "box_placement_test.moc"
