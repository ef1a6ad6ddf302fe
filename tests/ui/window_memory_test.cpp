// SPDX-License-Identifier: MIT
// Many runs of a million places in one window, as a long session makes them: the window's
// resident memory stays near what it holds after the first ten runs. Over those the kept worker
// threads and their stacks grow to what runs of this size need (45 MB after the first run, 50
// after the tenth, 52 after the fiftieth); a run that kept its digits would add a megabyte each
// time. The figures come from the
// process itself (/proc/self/status) and are printed with the result.

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "sanitizers.h"
#include "ui/Unit1.h"
#include "ui/application.h"
#include "ui/digit_view.h"

namespace {

// A field of /proc/self/status in kilobytes (VmRSS: resident now, VmHWM: the peak).
qint64 statusKilobytes(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  const QByteArray prefix = QByteArray(field) + ':';
  for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
    if (line.startsWith(prefix))
      return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

}  // namespace

class WindowMemoryTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(ui::setUpApplication(*qApp)); }

  void fiftyRunsOfAMillionPlacesStayNearTheTenth() {
#ifdef PI_UNDER_ASAN
    // The sanitizer holds freed blocks back, so resident memory says nothing here; a few runs
    // show that the window's path keeps nothing of a run but the digits it shows.
    constexpr int kRuns = 3;
#else
    constexpr int kRuns = 50;
#endif
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.Edit1->setText(QStringLiteral("1000000"));
    constexpr int kSettled = std::min(10, kRuns);
    qint64 afterFirst = 0;
    qint64 afterSettled = 0;
    qint64 largest = 0;
    qint64 heapAfterFirst = 0;
    qint64 heapLargest = 0;
    for (int run = 1; run <= kRuns; ++run) {
      QTest::mouseClick(form.Button1, Qt::LeftButton);
      QCOMPARE(form.Memo1->lineCount(), 20'001);
      const qint64 resident = statusKilobytes("VmRSS");
      QVERIFY(resident > 0);
      if (run == 1) afterFirst = resident;
      if (run == kSettled) afterSettled = resident;
      largest = std::max(largest, resident);
#ifdef PI_UNDER_ASAN
      const auto heap = static_cast<qint64>(__sanitizer_get_current_allocated_bytes());
      if (run == 1) heapAfterFirst = heap;
      heapLargest = std::max(heapLargest, heap);
#endif
    }
    const qint64 afterLast = statusKilobytes("VmRSS");
    qInfo(
        "resident after run 1: %lld kB, after run %d: %lld kB, after run %d: %lld kB (%.2f "
        "times), largest after a run: %lld kB, peak during the runs: %lld kB",
        afterFirst, kSettled, afterSettled, kRuns, afterLast,
        static_cast<double>(afterLast) / static_cast<double>(afterSettled), largest,
        statusKilobytes("VmHWM"));
#ifdef PI_UNDER_ASAN
    qInfo("heap after run 1: %lld bytes, largest after a later run: %lld bytes", heapAfterFirst,
          heapLargest);
    QVERIFY(heapLargest - heapAfterFirst < 1 << 20);
#else
    Q_UNUSED(heapAfterFirst);
    Q_UNUSED(heapLargest);
    QVERIFY2(afterLast * 20 <= afterSettled * 23,
             "resident memory grew beyond 1.15 times what it was after the tenth run");
#endif
  }
};

QTEST_MAIN(WindowMemoryTest)
#include "window_memory_test.moc"
