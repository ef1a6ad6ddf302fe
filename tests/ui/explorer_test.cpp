// SPDX-License-Identifier: MIT
// Finding digit strings, going to a place, the place under the mouse and the statistics, in the
// real window offscreen: the items of the view's menu, their shortcuts and dialogs.

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <functional>
#include <memory>

#include "icon_buttons_style.h"
#include "modal_answer.h"
#include "ui/Unit1.h"
#include "ui/application.h"
#include "ui/digit_explorer.h"
#include "ui/digit_view.h"
#include "ui/message_box.h"

namespace {

using support::ModalAnswer;

// Drives the real window by key and mouse events and reads back what a user would see. A test
// fills the view through compute(), searches through find() and takes the answer from the dialog's
// label through result(), in that order. Where a modal dialog opens, a ModalAnswer is set up
// before the key or menu item that opens it, since control comes back to the test only once the
// dialog is gone. Selected text keeps the view's spaces and line breaks, so some comparisons strip
// them first. Places count from 1 at the first decimal; the "3." is not counted.
QString withoutSpaces(QString text) { return text.remove(QLatin1Char(' ')); }

}  // namespace

class ExplorerTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TForm1> form;

  // The calculation runs inside the click, so the digits are in the view when this returns. The
  // places come first here; the helper of the same name in the main window test takes the digits
  // per line first.
  void compute(const QString& places, const QString& perLine) {
    form->Edit2->setText(perLine);
    form->Edit1->setText(places);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
  }

  // Opens the search dialog by its shortcut and presses its button once. The dialog stays open
  // afterwards, so callers can go on using the returned pointer; it is null if the shortcut
  // brought up no dialog.
  QDialog* find(const QString& pattern) {
    form->Memo1->setFocus();
    QTest::keyClick(form->Memo1, Qt::Key_F, Qt::ControlModifier);
    QDialog* dialog = form->explorer->findDialog();
    if (dialog == nullptr) return nullptr;
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("Pattern"));
    field->clear();
    // Typed key by key rather than set as text, so that the field's own filter sees each
    // character; theFieldTakesDigitsOnly() depends on this.
    QTest::keyClicks(field, pattern);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Find")), Qt::LeftButton);
    return dialog;
  }

  // Needs an earlier find() in the same test, as the dialog and its label are used without a null
  // check.
  QString result() {
    return form->explorer->findDialog()->findChild<QLabel*>(QStringLiteral("Result"))->text();
  }

 private slots:
  void init() {
    form = std::make_unique<TForm1>();
    form->show();
    // The window has to be active, not merely visible, for focus and shortcuts to work in the
    // tests.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
  }
  // Runs after every test function and every data row, so no digits, selection or last search pass
  // from one to the next.
  void cleanup() { form.reset(); }

  void theMenuHasTheItemsAfterASeparator() {
    const QList<QAction*> items = form->PopupMenu1->actions();
    // Guards the fixed indices below, which go up to 7; a failed QVERIFY leaves the function
    // before they are used.
    QVERIFY(items.size() >= 8);
    QVERIFY(items[3]->isSeparator());
    QCOMPARE(items[4]->text(), QStringLiteral("&Suchen..."));
    QCOMPARE(items[4]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    QCOMPARE(items[5]->text(), QStringLiteral("&Weitersuchen"));
    QCOMPARE(items[5]->shortcut(), QKeySequence(Qt::Key_F3));
    QCOMPARE(items[6]->text(), QStringLiteral("&Gehe zu Stelle..."));
    QCOMPARE(items[6]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
    QCOMPARE(items[7]->text(), QStringLiteral("S&tatistik..."));
  }

  void aHitIsSelectedAcrossGroupsAndLines_data() {
    QTest::addColumn<QString>("places");
    QTest::addColumn<QString>("perLine");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("said");
    // With groups of five, places 761 to 765 share a group. The hit starts at its second digit, so
    // four 9s (762 to 765) come before the space and two (766, 767) after it.
    QTest::newRow("the six 9s from place 762, over a group space")
        << "1000"
        << "50"
        << "999999"
        << "9999 99"
        << "gefunden an Stelle 762 (1-mal in den ersten 1 000 Nachkommastellen)";
    // At ten per line, places 9 and 10 end the first line with "35", and places 11 and 12 begin
    // the next with "89". The selection joins the lines with a carriage return and a line feed.
    QTest::newRow("over a line break") << "60"
                                       << "10"
                                       << "3589"
                                       << "35\r\n89"
                                       << "gefunden an Stelle 9 (1-mal in den ersten 60 "
                                          "Nachkommastellen)";
    QTest::newRow("at place 1") << "60"
                                << "50"
                                << "14159"
                                << "14159"
                                << "gefunden an Stelle 1 (1-mal in den ersten 60 "
                                   "Nachkommastellen)";
    // The pattern takes up places 57 to 60 of 60, so a search that stopped one start position too
    // early would miss it.
    QTest::newRow("at the last place") << "60"
                                       << "50"
                                       << "4944"
                                       << "4944"
                                       << "gefunden an Stelle 57 (1-mal in den ersten 60 "
                                          "Nachkommastellen)";
  }
  void aHitIsSelectedAcrossGroupsAndLines() {
    QFETCH(QString, places);
    QFETCH(QString, perLine);
    QFETCH(QString, pattern);
    QFETCH(QString, selected);
    QFETCH(QString, said);
    compute(places, perLine);
    QVERIFY(find(pattern) != nullptr);
    QCOMPARE(result(), said);
    QCOMPARE(form->Memo1->selectedText(), selected);
  }

  void aMissSaysSoAndKeepsTheSelection() {
    compute(QStringLiteral("766"), QStringLiteral("50"));
    form->Memo1->selectAll();
    // The six 9s fill places 762 to 767, so with 766 places only five of them are there.
    find(QStringLiteral("999999"));  // would end at place 767
    QCOMPARE(result(), QStringLiteral("nicht in den ersten 766 Nachkommastellen"));
    QVERIFY(form->Memo1->hasSelection());
  }

  void theFieldTakesDigitsOnly() {
    compute(QStringLiteral("60"), QStringLiteral("50"));
    // The letter, the dash and the space are dropped as they are typed, which leaves 1415, the
    // first four decimals.
    find(QStringLiteral("1a4-1 5"));
    QCOMPARE(form->explorer->findDialog()->findChild<QLineEdit*>(QStringLiteral("Pattern"))->text(),
             QStringLiteral("1415"));
    // The first 22 characters end with the opening bracket, which pins the place to exactly 1 and
    // rules out 10 or 19, while the count after it is left open.
    QCOMPARE(result().left(22), QStringLiteral("gefunden an Stelle 1 ("));
  }

  void findNextGoesFromHitToHit() {
    compute(QStringLiteral("1000"), QStringLiteral("50"));
    find(QStringLiteral("99"));
    // The first search also tells the number of hits; the steps from hit to hit below tell the
    // place alone.
    QCOMPARE(result(), QStringLiteral("gefunden an Stelle 44 (11-mal in den ersten 1 000 "
                                      "Nachkommastellen)"));
    // The places of "99" in the first thousand decimals, overlapping ones included.
    for (const char* place : {"79", "459", "705", "747", "762", "763"}) {
      // find() ended with a click in the dialog, so the focus goes back to the view before its F3
      // is pressed.
      form->Memo1->setFocus();
      QTest::keyClick(form->Memo1, Qt::Key_F3);
      QCOMPARE(result(), QStringLiteral("gefunden an Stelle %1").arg(QLatin1String(place)));
      // Place 705 is the last of a group of five, so that hit is selected as "9 9". Hits at both
      // 762 and 763 show that the search moves on by one place, not by the length of the pattern.
      QCOMPARE(withoutSpaces(form->Memo1->selectedText()).remove(QStringLiteral("\r\n")),
               QStringLiteral("99"));
    }
  }

  void searchingAgainGoesOn_data() {
    QTest::addColumn<QString>("how");
    // "Find" and "FindNext" are object names by which the button is looked up, while "Enter" and
    // "F3" stand for keys; the lambda again() tells them apart.
    QTest::newRow("Suchen once more") << "Find";
    QTest::newRow("Enter in the field") << "Enter";
    QTest::newRow("Weitersuchen") << "FindNext";
    QTest::newRow("F3 in the dialog") << "F3";
  }

  // As in an editor: the same digits once more go to the next hit, and after the last one back
  // to the first, with a word that says so.
  void searchingAgainGoesOn() {
    QFETCH(QString, how);
    compute(QStringLiteral("1000"), QStringLiteral("50"));
    QDialog* dialog = find(QStringLiteral("99"));
    QVERIFY(dialog != nullptr);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("Pattern"));
    // The keys go where the user's would: into the dialog, which has the focus (the headless
    // platform leaves activating it to the test).
    QApplication::setActiveWindow(dialog);
    field->setFocus();
    QCOMPARE(QApplication::focusWidget(), field);
    // Repeats the search in the way the data row names. Whatever is not one of the two keys is
    // taken as the name of a button in the dialog.
    const auto again = [&] {
      if (how == QLatin1String("Enter")) {
        QTest::keyClick(field, Qt::Key_Return);
      } else if (how == QLatin1String("F3")) {
        QTest::keyClick(field, Qt::Key_F3);
      } else {
        QTest::mouseClick(dialog->findChild<QPushButton*>(how), Qt::LeftButton);
      }
    };
    again();
    QCOMPARE(result(), QStringLiteral("gefunden an Stelle 79"));
    QCOMPARE(withoutSpaces(form->Memo1->selectedText()), QStringLiteral("99"));
    QVERIFY(dialog->isVisible());

    // The six 9s stand once in the first thousand decimals.
    field->clear();
    // Changed digits begin a new search, whichever way it is started, so the message carries the
    // count again.
    QTest::keyClicks(field, QStringLiteral("999999"));
    again();
    QCOMPARE(result(), QStringLiteral("gefunden an Stelle 762 (1-mal in den ersten 1 000 "
                                      "Nachkommastellen)"));
    // With a single hit the next step finds nothing further on, wraps round and lands on 762
    // again, this time with the words for starting over.
    again();
    QCOMPARE(result(), QStringLiteral("wieder von vorn: gefunden an Stelle 762"));
    QCOMPARE(withoutSpaces(form->Memo1->selectedText()), QStringLiteral("999999"));
  }

  // Once the user has selected something else, or a new run has replaced the digits, the same
  // digits are searched from the start again.
  void searchingAfterTheSelectionMovedStartsOver() {
    compute(QStringLiteral("1000"), QStringLiteral("50"));
    QDialog* dialog = find(QStringLiteral("99"));
    QVERIFY(dialog != nullptr);
    auto* findButton = dialog->findChild<QPushButton*>(QStringLiteral("Find"));
    // Replaces the selection of the hit at 44. Had the search gone on from the last hit, the next
    // message would name 79.
    form->Memo1->selectAll();
    QTest::mouseClick(findButton, Qt::LeftButton);
    // The 22 characters include the space after 44, which is there only because the count follows,
    // as it does for a search from the start.
    QCOMPARE(result().left(22), QStringLiteral("gefunden an Stelle 44 "));
    // The same input gives the same digits, so what makes the search start over here is the new
    // run, not a difference in the text.
    compute(QStringLiteral("1000"), QStringLiteral("50"));
    QTest::mouseClick(findButton, Qt::LeftButton);
    QCOMPARE(result().left(22), QStringLiteral("gefunden an Stelle 44 "));
  }

  // A number beyond the last place is refused with a word, not cut to fit; the dialog stays
  // for another.
  void goToAPlaceSelectsThatDecimal() {
    compute(QStringLiteral("1000"), QStringLiteral("50"));
    // In place before the dialog is built, so its buttons are made under a style that asks for
    // icons. The destructor puts the former style back at the end of the test.
    const IconButtonsStyle withIcons;
    QString refused;
    // Starts as true so that the check below fails if the callback does not get to set it.
    bool iconsOnButtons = true;
    // The callback gives false for a window that is not its dialog and true once it has dealt with
    // the right one.
    ModalAnswer answer([&](QWidget* modal) {
      if (modal->objectName() != QLatin1String("GoToDialog")) return false;
      auto* field = modal->findChild<QLineEdit*>(QStringLiteral("Place"));
      auto* ok = modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
      iconsOnButtons = !ok->icon().isNull();
      // One more than the 1000 places computed, the smallest number that has to be refused.
      field->setText(QStringLiteral("1001"));
      QTest::mouseClick(ok, Qt::LeftButton);
      // Had the dialog accepted 1001 and closed, this leaves the refusal text empty and the
      // comparison below fails.
      if (!modal->isVisible()) return true;
      refused = modal->findChild<QLabel*>(QStringLiteral("Refusal"))->text();
      field->clear();
      QTest::keyClicks(field, QStringLiteral("768"));
      // The refused number went through the OK button; the accepted one goes through Return, so
      // both ways are covered.
      QTest::keyClick(field, Qt::Key_Return);
      return true;
    });
    form->Memo1->setFocus();
    QTest::keyClick(form->Memo1, Qt::Key_G, Qt::ControlModifier);
    QVERIFY(answer.answered());
    QCOMPARE(refused, QStringLiteral("Bitte eine Stelle von 1 bis 1 000 eingeben."));
    QVERIFY(!iconsOnButtons);
    // Decimals 762 to 767 are the six 9s; 768 is the 8 after them.
    QCOMPARE(form->Memo1->selectedText(), QStringLiteral("8"));
    const output::Layout::Position at = form->Memo1->layout()->positionOf(768);
    QCOMPARE(form->Memo1->caretPosition().line, at.line);
  }

  void answersOutsideTheDialogAreTheProgramsBox_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("computed");
    QTest::addColumn<QString>("text");
    QTest::newRow("go to a place before a run")
        << "GeheZuStelle1" << false << "Es sind noch keine Nachkommastellen berechnet.";
    QTest::newRow("statistics before a run")
        << "Statistik1" << false << "Es sind noch keine Ziffern berechnet.";
    QTest::newRow("find next with the dialog closed")
        << "Weitersuchen1" << true << "gefunden an Stelle 79";
  }

  // Without icon, in the program's size and place, as every other message of the program.
  void answersOutsideTheDialogAreTheProgramsBox() {
    QFETCH(QString, item);
    QFETCH(bool, computed);
    QFETCH(QString, text);
    if (computed) {
      compute(QStringLiteral("1000"), QStringLiteral("50"));
      // The search finds 44 first. With the dialog hidden its label cannot show the next answer,
      // so the message for 79 has to come in a box.
      find(QStringLiteral("99"))->hide();
    }
    QString shown;
    bool programsBox = false;
    ModalAnswer answer([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (box == nullptr) return false;
      shown = box->text();
      programsBox = qobject_cast<ui::MessageBox*>(box) != nullptr &&
                    box->icon() == QMessageBox::NoIcon &&
                    box->windowTitle() == ui::applicationTitle();
      // Closing the box lets trigger() below return.
      box->accept();
      return true;
    });
    form->findChild<QAction*>(item)->trigger();
    QVERIFY(answer.answered());
    QCOMPARE(shown, text);
    QVERIFY(programsBox);
  }

  void hoveringOverADigitTellsItsPlace() {
    compute(QStringLiteral("60"), QStringLiteral("50"));
    ui::DigitView* view = form->Memo1;
    // Line 1 is "14159 26535 ...": column 6 holds decimal 6, the 2 after the group space.
    const QPoint point(static_cast<int>(view->charWidth() * 6.5) + 2,
                       view->lineHeight() + view->lineHeight() / 2);
    // Sent straight to the viewport, which spares the test the delay of a real hover.
    QHelpEvent help(QEvent::ToolTip, point, view->viewport()->mapToGlobal(point));
    QApplication::sendEvent(view->viewport(), &help);
    QCOMPARE(QToolTip::text(), QStringLiteral("Stelle 6"));
    // The group space before it is no place.
    const QPoint space(static_cast<int>(view->charWidth() * 5.5) + 2, point.y());
    QHelpEvent none(QEvent::ToolTip, space, view->viewport()->mapToGlobal(space));
    QApplication::sendEvent(view->viewport(), &none);
    // A tool tip may vanish a moment after it is told to, so this polls instead of checking once.
    QTRY_VERIFY(!QToolTip::isVisible());
  }

  void theStatisticsShowTheCountsAndChiSquare() {
    compute(QStringLiteral("10"), QStringLiteral("50"));
    const IconButtonsStyle withIcons;
    bool iconsOnButtons = true;
    QString chi;
    bool chart = false;
    QStringList read;  // what a screen reader finds in the chart
    ModalAnswer answer([&](QWidget* modal) {
      if (modal->objectName() != QStringLiteral("StatisticsDialog")) return false;
      // Ten digits give an expected count of 1 each. The 1 adds (2-1)² = 1, the 5 adds (3-1)² = 4,
      // and the three missing digits add 1 each, which makes 8.
      chi = modal->findChild<QLabel*>(QStringLiteral("ChiSquare"))->text();
      iconsOnButtons = !modal->findChild<QPushButton*>()->icon().isNull();
      auto* bars = modal->findChild<QWidget*>(QStringLiteral("DigitChart"));
      chart = bars != nullptr;
      if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(bars)) {
        for (int i = 0; i < face->childCount(); ++i)
          read << face->child(i)->text(QAccessible::Name);
      }
      // The object name checked at the top is what justifies the cast. Rejecting closes the dialog
      // and lets trigger() return.
      static_cast<QDialog*>(modal)->reject();
      return true;
    });
    form->explorer->Statistik1->trigger();
    // Also fails if the dialog did not open, since the flag is set only inside the callback.
    QVERIFY(chart);
    QVERIFY(!iconsOnButtons);
    QCOMPARE(read, QStringList({"Ziffer 0: 0", "Ziffer 1: 2", "Ziffer 2: 1", "Ziffer 3: 1",
                                "Ziffer 4: 1", "Ziffer 5: 3", "Ziffer 6: 1", "Ziffer 7: 0",
                                "Ziffer 8: 0", "Ziffer 9: 1"}));
    // 1415926535: every digit once expected; 1 twice, 5 three times, 0 7 8 never.
    QCOMPARE(chi,
             QStringLiteral("Chi-Quadrat gegen gleiche Häufigkeit: 8,000 bei 9 Freiheitsgraden"));
  }
};

// A main of its own, so that ui::setUpApplication() has run on the application before the first
// window is built.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ui::setUpApplication(app);
  ExplorerTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "explorer_test.moc"
