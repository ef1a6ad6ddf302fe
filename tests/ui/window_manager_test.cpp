// SPDX-License-Identifier: MIT
// The window under a real window manager (a virtual X server with openbox): where its boxes open
// (the window manager places a box by the size and position its window shows with, and only there
// does a box that changes them too late end up elsewhere), and Alt+F4 during a run.

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>

#include "ui/Unit1.h"
#include "ui/application.h"
#include "ui/digit_view.h"
#include "ui/double_click_edit.h"
#include "ui/pie_gauge.h"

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

class WindowManagerTest : public QObject {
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
    // The suite runs beside this test on every core; the first window of a fresh server can take
    // longer than Qt's default five seconds to show.
    QVERIFY(QTest::qWaitForWindowExposed(&form, 30000));
    // Only a window manager frames the window.
    QTRY_VERIFY2_WITH_TIMEOUT(form.frameGeometry() != form.geometry(), "no window manager", 30000);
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

  // Alt+F4 while a run holds the window: the window manager's request waits in the queue with the
  // input the run drops, and is kept; the window closes once the run has shown its digits.
  void altF4DuringARunClosesAfterIt() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form, 30000));
    bool pressed = false;
    bool finished = false;
    class OnProgress : public QObject {
     public:
      std::function<void()> call;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) call();
        return false;
      }
    } onProgress;
    onProgress.call = [&] {
      const int value = form.fort->progress();
      if (pressed || value <= 0 || value >= 50) return;
      pressed = true;
      // Sent to the X server, which hands it to the window manager; both answer while the run
      // goes on.
      QProcess xdotool;
      xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")});
      finished = xdotool.waitForFinished(5000) && xdotool.exitCode() == 0;
      // Long enough for the window manager's request to arrive before the run ends.
      QTest::qSleep(300);
    };
    form.fort->installEventFilter(&onProgress);
    form.Edit1->setText(QStringLiteral("300000"));
    form.Button1Click(form.Button1);
    form.fort->removeEventFilter(&onProgress);
    QVERIFY(pressed);
    QVERIFY2(finished, "xdotool did not run");
    QCOMPARE(form.Memo1->layout()->places(), 300000);
    // On a loaded machine the window manager's request may come only after the run (a short one
    // on many threads) has ended, and is then an ordinary close: waited for, within a bound. A
    // request dropped during the run leaves the window open and fails here all the same.
    QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 10000);
  }
};

QTEST_MAIN(WindowManagerTest)
#include "window_manager_test.moc"
