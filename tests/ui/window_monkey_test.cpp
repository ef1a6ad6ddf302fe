// SPDX-License-Identifier: MIT
// A thousand random user actions on the real window, offscreen: typing into the fields, menu
// choices, clicks on the button with small places, resizes, keys and drags in the view, context
// menus. Whatever the order, the window must survive, give the cursor back, keep the gauge within
// 0..100, keep exactly one item of each radio group checked, and show what a request asks for.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "compute/errors.h"
#include "compute/parse_int.h"
#include "ui/Unit1.h"
#include "ui/application.h"
#include "ui/digit_view.h"
#include "ui/double_click_edit.h"
#include "ui/pie_gauge.h"

namespace {

// Requests up to this many places run; larger valid ones are cut down so the test stays quick.
constexpr std::int32_t kMaxRunPlaces = 3000;

std::optional<std::int32_t> parsed(const QString& text) {
  try {
    return compute::StrToInt(text.toStdString());
  } catch (const compute::ConversionError&) {
    return std::nullopt;
  }
}

// Types like a keyboard: QTest maps only ASCII to keys, so other characters come as key events
// that carry just their text, as an input method delivers them.
void typeInto(QWidget* widget, const QString& text) {
  for (const QChar ch : text) {
    if (ch.unicode() < 0x80) {
      QTest::keyClick(widget, ch.toLatin1());
    } else {
      QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
  }
}

// Closes every modal window as soon as its event loop runs: message boxes with OK, the save
// dialog with Cancel or with a name in the scratch folder.
class ModalCloser {
 public:
  ModalCloser(std::mt19937& random, QString chosenName)
      : random_(random), chosenName_(std::move(chosenName)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { closeModal(); });
    timer_.start(2);
  }
  int messages = 0;
  int errors = 0;
  int dialogs = 0;

 private:
  void closeModal() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      (box->icon() == QMessageBox::Critical ? errors : messages) += 1;
      QAbstractButton* ok = box->button(QMessageBox::Ok);
      (ok != nullptr ? ok : box->buttons().value(0))->click();
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      ++dialogs;
      if (random_() % 2 == 0) {
        dialog->reject();
      } else {
        dialog->selectFile(chosenName_);
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own, checks included
      }
    } else {
      modal->close();
    }
  }

  std::mt19937& random_;
  QString chosenName_;
  QTimer timer_;
};

class WindowMonkeyTest : public QObject {
  Q_OBJECT

 private slots:
  void thousandRandomActionsLeaveAWorkingWindow();
};

void WindowMonkeyTest::thousandRandomActionsLeaveAWorkingWindow() {
  QTemporaryDir scratch;
  QVERIFY(scratch.isValid());
  QVERIFY(QDir(scratch.path()).mkdir(QStringLiteral("folder")));
  std::mt19937 random(20261222);
  ModalCloser closer(random, scratch.filePath(QStringLiteral("chosen.txt")));

  TForm1 form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));

  // A number in [0, n), n > 0.
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto pick = [&](const std::vector<QString>& choices) {
    return choices[random() % choices.size()];
  };
  auto randomText = [&](const QString& alphabet, int maxLength) {
    QString text;
    const int length = below(maxLength + 1);
    for (int i = 0; i < length; ++i) text += alphabet[below(static_cast<int>(alphabet.size()))];
    return text;
  };
  // Mostly requests that run, the rest the check's cases and texts that are no number.
  const std::vector<QString> placesTexts = {
      "0",    "1",    "10",      "60",         "60",         "200",        "200", "767",
      "1000", "2999", "1000000", "-1",         "$FFFFFFFF",  "0x10",       " 50", "50 ",
      "abc",  "",     "1000001", "2147483647", "2147483648", "99999999999"};
  const std::vector<QString> perLineTexts = {
      "50", "50", "10", "2", "3", "51", "$7", "1", "0", "-3", "abc", "2147483647", "-2147483648"};
  const std::vector<QString> fileNames = {scratch.filePath("pi.txt"),
                                          scratch.filePath("missing/pi.txt"),
                                          scratch.filePath("folder"),
                                          "",
                                          "/dev/full",
                                          scratch.filePath(QString::fromUtf8("Zahl ä π.txt"))};
  const QString fieldAlphabet = QString::fromUtf8("0123456789 +-$xXabcä");
  QLineEdit* const fields[] = {form.Edit1, form.Edit2, form.Edit3};
  QAction* const items[] = {form.gr5,
                            form.gr3,
                            form.grn,
                            form.Zeilenumbruch1,
                            form.keinZeilenumbruch1,
                            form.AllesMarkieren1,
                            form.Kopieren1,
                            form.Dateiauswhlen1};

  int runsToView = 0;
  int runsToFile = 0;
  for (int step = 0; step < 1000; ++step) {
    const int action = below(18);
    QString did;
    switch (action) {
      case 0:
      case 1: {  // type a chosen text into a field, replacing what it held
        QLineEdit* field = fields[random() % 3];
        const QString text = field == form.Edit1   ? pick(placesTexts)
                             : field == form.Edit2 ? pick(perLineTexts)
                                                   : pick(fileNames);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        typeInto(field, text);
        did = "typed " + text + " into " + field->objectName();
        break;
      }
      case 2: {  // a few random keys into a number field, where its caret happens to be
        // (not into the file name, where they could make a name outside the scratch folder)
        QLineEdit* field = fields[random() % 2];
        const QString text = randomText(fieldAlphabet, 4);
        typeInto(field, text);
        if (random() % 3 == 0) QTest::keyClick(field, Qt::Key_Backspace);
        did = "keys " + text + " into " + field->objectName();
        break;
      }
      case 3:
      case 4:
      case 5: {  // a menu item, as its menu would trigger it
        QAction* item = items[random() % std::size(items)];
        item->trigger();
        did = "menu " + item->objectName();
        break;
      }
      case 6:
      case 7:
      case 8:
      case 16:
      case 17: {  // the compute button, with the places cut down to a quick run
        if (const auto places = parsed(form.Edit1->text());
            places && *places > kMaxRunPlaces && *places <= 1'000'000) {
          form.Edit1->setText(QString::number(*places % kMaxRunPlaces));
        }
        const auto perLine = parsed(form.Edit2->text());
        const auto places = perLine ? parsed(form.Edit1->text()) : std::nullopt;
        const bool valid = places && *perLine >= 2 && *places >= 0 && *places <= kMaxRunPlaces;
        const bool toView = valid && !form.indat->isChecked();
        const QString name = form.Edit3->text();
        const bool writableName = name == fileNames.front() || name == fileNames.back() ||
                                  name == scratch.filePath(QStringLiteral("chosen.txt"));
        const auto viewBefore = form.Memo1->layout();
        const int errorsBefore = closer.errors;
        // A click while a menu is open only closes the menu, as it should; close it first.
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        did = "compute " + form.Edit2->text() + " per line, " + form.Edit1->text() + " places";
        if (valid && !toView) {
          ++runsToFile;
          // The file output leaves the view as it was.
          QCOMPARE(form.Memo1->layout().has_value(), viewBefore.has_value());
          if (viewBefore) QCOMPARE(form.Memo1->layout()->digits(), viewBefore->digits());
          if (writableName) {
            QVERIFY2(closer.errors == errorsBefore, qPrintable(did + ": an error box"));
            QFile file(name);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(did + ": no file " + name));
            QCOMPARE(file.read(2), QByteArray("3."));
            QVERIFY2(file.readAll().endsWith("\r\n"), qPrintable(did + ": no CR LF at the end"));
          }
        }
        if (toView) {
          ++runsToView;
          QVERIFY2(closer.errors == errorsBefore, qPrintable(did + ": an error box"));
          QVERIFY2(form.Memo1->layout().has_value(), qPrintable(did + ": view empty"));
          QCOMPARE(form.Memo1->layout()->places(), *places);
          QCOMPARE(form.Memo1->layout()->perLine(), *perLine);
          const std::int64_t groupSize = form.gr5->isChecked()   ? 5
                                         : form.gr3->isChecked() ? 3
                                                                 : *perLine;
          QCOMPARE(form.Memo1->layout()->groupSize(), groupSize);
          QCOMPARE(form.fort->progress(), 100);
        }
        break;
      }
      case 9:
        QTest::mouseClick(form.indat, Qt::LeftButton);
        did = "file output " + QString(form.indat->isChecked() ? "on" : "off");
        break;
      case 10: {
        const int width = 380 + static_cast<int>(random() % 700);
        const int height = 200 + static_cast<int>(random() % 500);
        form.resize(width, height);
        did = QStringLiteral("resize to %1 x %2").arg(width).arg(height);
        break;
      }
      case 11:
        if (random() % 2 == 0) {
          form.showMaximized();
          did = "maximise";
        } else {
          form.showNormal();
          did = "restore";
        }
        break;
      case 12: {  // keys in the view
        const Qt::Key keys[] = {Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_End,  Qt::Key_Home,
                                Qt::Key_Down,     Qt::Key_Up,     Qt::Key_Left, Qt::Key_Right,
                                Qt::Key_A,        Qt::Key_C};
        const Qt::Key key = keys[random() % std::size(keys)];
        const Qt::KeyboardModifiers modifiers =
            (key == Qt::Key_A || key == Qt::Key_C || random() % 2 == 0) ? Qt::ControlModifier
            : random() % 2 == 0                                         ? Qt::ShiftModifier
                                                                        : Qt::NoModifier;
        form.Memo1->setFocus();
        QTest::keyClick(form.Memo1, key, modifiers);
        did = QStringLiteral("key %1 in the view").arg(static_cast<int>(key));
        break;
      }
      case 13: {  // click, drag or double-click in the view
        QWidget* viewport = form.Memo1->viewport();
        const QPoint from(below(std::max(1, viewport->width())),
                          below(std::max(1, viewport->height())));
        const QPoint to(below(std::max(1, viewport->width())),
                        below(std::max(1, viewport->height())));
        if (random() % 2 == 0) {
          QTest::mouseDClick(viewport, Qt::LeftButton, {}, from);
          did = "double-click in the view";
        } else {
          QTest::mousePress(viewport, Qt::LeftButton, {}, from);
          QTest::mouseMove(viewport, to);
          QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
          did = "drag in the view";
        }
        break;
      }
      case 14: {  // a context menu from the keyboard, then an access key or Escape
        QWidget* targets[] = {form.Memo1, form.Edit2, form.Edit3};
        QWidget* target = targets[random() % std::size(targets)];
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Menu);
        // Two of the menus roll open before they take keys.
        (void)QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 1000);
        QWidget* popup = QApplication::activePopupWidget();
        const Qt::Key keys[] = {Qt::Key_5, Qt::Key_3, Qt::Key_N, Qt::Key_A,
                                Qt::Key_K, Qt::Key_D, Qt::Key_Z, Qt::Key_Escape};
        const Qt::Key key = keys[random() % std::size(keys)];
        if (popup != nullptr) QTest::keyClick(popup, key);
        did = "context menu of " + target->objectName() +
              QStringLiteral(", key %1").arg(static_cast<int>(key));
        break;
      }
      case 15:
        QTest::mouseDClick(form.Edit3, Qt::LeftButton);
        did = "double-click on the file name";
        break;
    }
    QCoreApplication::processEvents();

    const QString where = QStringLiteral("step %1 (%2)").arg(step).arg(did);
    QVERIFY2(QApplication::overrideCursor() == nullptr, qPrintable(where + ": cursor left busy"));
    QVERIFY2(form.fort->progress() >= 0 && form.fort->progress() <= 100, qPrintable(where));
    QVERIFY2(form.isVisible(), qPrintable(where + ": window gone"));
    QVERIFY2(form.width() >= 455 && form.height() >= 284, qPrintable(where + ": below minimum"));
    const int grouping = form.gr5->isChecked() + form.gr3->isChecked() + form.grn->isChecked();
    QVERIFY2(grouping == 1, qPrintable(where + ": grouping items"));
    QVERIFY2(form.Zeilenumbruch1->isChecked() != form.keinZeilenumbruch1->isChecked(),
             qPrintable(where + ": line mode items"));
    if (!form.Memo1->isEmpty()) {
      QVERIFY2(form.Memo1->lineText(0) == "3.", qPrintable(where + ": first line"));
    }
  }
  // Leave no menu open behind the test.
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  qInfo("runs to the view %d, to a file %d, messages %d, error boxes %d, dialogs %d", runsToView,
        runsToFile, closer.messages, closer.errors, closer.dialogs);
  // The random walk must have reached the paths it is there to shake.
  QVERIFY(runsToView > 0 && runsToFile > 0 && closer.messages > 0 && closer.errors > 0 &&
          closer.dialogs > 0);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ui::setUpApplication(app);
  WindowMonkeyTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_monkey_test.moc"
