// SPDX-License-Identifier: MIT
// What a screen reader learns through Qt's accessibility interfaces, headless: the names and roles
// of the window's controls, the gauge as a progress bar with its value, and the digit view's text,
// caret and selection through the text interface. (The headless platform has no accessibility
// bridge, so the change events the controls send are not seen here.)

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "output/layout.h"
#include "sixty_places.h"
#include "ui/Unit1.h"
#include "ui/application.h"
#include "ui/digit_view.h"
#include "ui/double_click_edit.h"
#include "ui/pie_gauge.h"

using Position = ui::DigitView::Position;

namespace {

QAccessibleInterface* accessible(QObject* object) {
  return QAccessible::queryAccessibleInterface(object);
}

// The view's text as a plain string, put together without the view: every line, CR LF after each.
QString naiveText(const output::Layout& layout) {
  QString text;
  for (std::int64_t i = 0; i < layout.lineCount(); ++i) {
    text += QString::fromStdString(layout.line(i)) + QStringLiteral("\r\n");
  }
  return text;
}

std::string digits(int places) {
  std::string text = "3";
  for (int i = 0; i < places; ++i) text += static_cast<char>('0' + (i * 7 + 1) % 10);
  return text;
}

}  // namespace

class AccessibilityTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(ui::setUpApplication(*qApp)); }

  void namesAndRoles_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("label");  // the label tied to the control, if Qt ties one
    QTest::newRow("places field") << "Edit1"
                                  << "Anzahl der Stellen" << QAccessible::EditableText << "Label3";
    QTest::newRow("digits per line field")
        << "Edit2"
        << "Ziffern pro Zeile" << QAccessible::EditableText << "Label4";
    QTest::newRow("file output box") << "indat"
                                     << "Ausgabe in Datei" << QAccessible::CheckBox << "Label5";
    QTest::newRow("file name field") << "Edit3"
                                     << "Dateiname für Ausgabe" << QAccessible::EditableText << "";
    QTest::newRow("compute button") << "Button1"
                                    << "Berechne !" << QAccessible::Button << "";
    QTest::newRow("gauge") << "fort"
                           << "Fortschritt" << QAccessible::ProgressBar << "";
    QTest::newRow("view") << "Memo1"
                          << "Ziffern von Pi" << QAccessible::EditableText << "";
    QTest::newRow("the window") << "Form1"
                                << "Pi - Freeware vom Pi-Rechner-Projekt -" << QAccessible::Window
                                << "";
  }

  void namesAndRoles() {
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, label);
    TForm1 form;
    form.show();
    QWidget* widget = control == form.objectName() ? &form : form.findChild<QWidget*>(control);
    QAccessibleInterface* face = accessible(widget);
    QVERIFY(face != nullptr);
    QCOMPARE(face->text(QAccessible::Name), name);
    QCOMPARE(face->role(), role);
    if (!label.isEmpty()) {
      QStringList labels;
      for (const auto& [other, relation] : face->relations(QAccessible::Label)) {
        labels << other->object()->objectName();
      }
      QCOMPARE(labels, QStringList{label});
    }
  }

  // Whatever takes the focus has a name, and the hints are there as descriptions.
  void everyFocusableControlIsNamed() {
    TForm1 form;
    form.show();
    for (QWidget* widget : form.findChildren<QWidget*>()) {
      if (widget->focusPolicy() == Qt::NoFocus || !widget->isVisible() || widget->isWindow()) {
        continue;
      }
      QAccessibleInterface* face = accessible(widget);
      QVERIFY(face != nullptr);
      QVERIFY2(!face->text(QAccessible::Name).isEmpty(), qPrintable(widget->objectName()));
    }
    QCOMPARE(accessible(form.Edit3)->text(QAccessible::Description),
             QStringLiteral("Dateiname für Ausgabe (rechtklick für mehr Optionen)"));
  }

  // A progress bar from 0 to 100 whose value follows a run, read each time the gauge repaints.
  void gaugeIsAProgressBar() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QAccessibleValueInterface* value = accessible(form.fort)->valueInterface();
    QVERIFY(value != nullptr);
    QCOMPARE(value->currentValue().toInt(), 0);
    QCOMPARE(value->minimumValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 100);
    // Nothing a screen reader could do to the gauge would do anything, so it offers nothing.
    QAccessibleActionInterface* actions = accessible(form.fort)->actionInterface();
    QVERIFY(actions == nullptr || actions->actionNames().isEmpty());

    class OnRepaint : public QObject {
     public:
      explicit OnRepaint(QAccessibleValueInterface* value) : value_(value) {}
      std::vector<int> seen;

     protected:
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) seen.push_back(value_->currentValue().toInt());
        return false;
      }

     private:
      QAccessibleValueInterface* value_;
    } watch(value);
    form.fort->installEventFilter(&watch);
    form.Edit1->setText(QStringLiteral("300000"));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    form.fort->removeEventFilter(&watch);
    QVERIFY(
        std::any_of(watch.seen.begin(), watch.seen.end(), [](int v) { return v > 0 && v < 100; }));
    QVERIFY(std::is_sorted(watch.seen.begin(), watch.seen.end()));
    QCOMPARE(value->currentValue().toInt(), 100);
    QCOMPARE(accessible(form.fort)->text(QAccessible::Value), QStringLiteral("100%"));
  }

  // The offsets of the text interface against the text put together line by line, for layouts
  // whose groups do and do not divide the lines, and a last line of its own length.
  void textOffsets_data() {
    QTest::addColumn<int>("places");
    QTest::addColumn<int>("perLine");
    QTest::addColumn<int>("groupSize");
    QTest::newRow("60 by 10 in fives") << 60 << 10 << 5;
    QTest::newRow("61 by 8 in threes") << 61 << 8 << 3;
    QTest::newRow("100 by 7 in fives") << 100 << 7 << 5;
    QTest::newRow("50 by 2 in threes") << 50 << 2 << 3;
    QTest::newRow("20 by 50, no groups") << 20 << 50 << 50;
    QTest::newRow("0 places") << 0 << 50 << 5;
  }

  void textOffsets() {
    QFETCH(int, places);
    QFETCH(int, perLine);
    QFETCH(int, groupSize);
    const output::Layout layout(digits(places), perLine, groupSize);
    const QString text = naiveText(layout);
    ui::DigitView view;
    view.setLines(layout);
    QAccessibleTextInterface* face = accessible(&view)->textInterface();
    QVERIFY(face != nullptr);
    QCOMPARE(face->characterCount(), text.size());
    QCOMPARE(face->text(0, face->characterCount()), text);
    for (int offset = 0; offset < text.size(); ++offset) {
      QCOMPARE(face->text(offset, offset + 1), text.mid(offset, 1));
      const Position at = view.positionAtOffset(offset);
      if (text[offset] != QLatin1Char('\r') && text[offset] != QLatin1Char('\n')) {
        QCOMPARE(view.textOffset(at), offset);
      }
    }
  }

  void textUnits_data() {
    QTest::addColumn<int>("offset");
    QTest::addColumn<QAccessible::TextBoundaryType>("boundary");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // "3.\r\n14159 26535\r\n89793 23846\r\n...": offset 12 is the first 5 of "26535".
    QTest::newRow("character") << 12 << QAccessible::CharBoundary << "5"
                               << "6"
                               << "3";
    QTest::newRow("group") << 12 << QAccessible::WordBoundary << "26535"
                           << " "
                           << "\r\n";
    QTest::newRow("line end") << 16 << QAccessible::WordBoundary << "\r\n"
                              << "26535"
                              << "89793";
    QTest::newRow("line") << 12 << QAccessible::LineBoundary << "14159 26535\r\n"
                          << "3.\r\n"
                          << "89793 23846\r\n";
    QTest::newRow("first line") << 0 << QAccessible::LineBoundary << "3.\r\n"
                                << ""
                                << "14159 26535\r\n";
    // 82 characters: "3." and six lines of ten digits, each with its CR LF; the caret at the
    // text's end stands on the empty line after the last line end.
    QTest::newRow("the text's end") << 82 << QAccessible::LineBoundary << ""
                                    << "58209 74944\r\n"
                                    << "";
  }

  void textUnits() {
    QFETCH(int, offset);
    QFETCH(QAccessible::TextBoundaryType, boundary);
    QFETCH(QString, at);
    QFETCH(QString, before);
    QFETCH(QString, after);
    ui::DigitView view;
    view.setLines(output::Layout(sixty_places::kDigits, 10, 5));
    QAccessibleTextInterface* face = accessible(&view)->textInterface();
    int start = -1;
    int end = -1;
    QCOMPARE(face->textAtOffset(offset, boundary, &start, &end), at);
    QCOMPARE(face->text(start, end), at);
    QCOMPARE(face->textBeforeOffset(offset, boundary, &start, &end), before);
    QCOMPARE(face->textAfterOffset(offset, boundary, &start, &end), after);
  }

  // Caret and selection both ways: the view's own moves are reported, a reader's requests move
  // them.
  void caretAndSelection() {
    ui::DigitView view;
    view.resize(300, 160);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setLines(output::Layout(sixty_places::kDigits, 10, 5));
    QAccessibleTextInterface* face = accessible(&view)->textInterface();
    QCOMPARE(face->selectionCount(), 0);

    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Down);
    QCOMPARE(face->cursorPosition(), 4);

    view.selectAll();
    int start = -1;
    int end = -1;
    face->selection(0, &start, &end);
    QCOMPARE(face->selectionCount(), 1);
    QCOMPARE(start, 0);
    QCOMPARE(end, face->characterCount());

    face->setSelection(0, 12, 20);
    QCOMPARE(view.selectedText(), QStringLiteral("535\r\n897"));
    face->removeSelection(0);
    QVERIFY(!view.hasSelection());
    face->setCursorPosition(18);
    QCOMPARE(view.caretPosition(), (Position{2, 1}));
  }

  // Where a character is on the screen, and which character is at a point of it.
  void characterPlaces() {
    ui::DigitView view;
    view.resize(300, 160);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setLines(output::Layout(digits(5000), 50, 5));
    QAccessibleTextInterface* face = accessible(&view)->textInterface();
    for (const int offset : {0, 5, 20, 30}) {
      const QRect cell = face->characterRect(offset);
      QVERIFY(!cell.isEmpty());
      QCOMPARE(face->offsetAtPoint(cell.center() - QPoint(cell.width() / 4, 0)), offset);
    }
    QCOMPARE(face->offsetAtPoint(view.mapToGlobal(QPoint(-50, -50))), -1);
    // Far down the text: asked for, it scrolls into sight.
    const int far = face->characterCount() - 10;
    face->scrollToSubstring(far, far + 1);
    QVERIFY(view.topLine() > 0);
    QVERIFY(view.viewport()->rect().contains(
        view.viewport()->mapFromGlobal(face->characterRect(far).center())));
  }
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
