// SPDX-License-Identifier: MIT
// The read-only view of the digits: contents, caret and selection by keys and mouse, copying,
// scrolling, and a million places.

#include "ui/digit_view.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <memory>
#include <string>

#include "output/layout.h"
#include "sixty_places.h"
#include "ui/application.h"

using Position = ui::DigitView::Position;

namespace {

// The view only lays the digits out, so they need not be computed here.
const std::string kDigits = sixty_places::kDigits;

// 60 places, 10 per line, groups of 5: "3.", "14159 26535", ..., "58209 74944".
output::Layout tenPerLine() { return output::Layout(kDigits, 10, 5); }

const QString kTenPerLineText = QStringLiteral(
    "3.\r\n14159 26535\r\n89793 23846\r\n26433 83279\r\n50288 41971\r\n69399 37510\r\n"
    "58209 74944\r\n");

// Digits with a predictable pattern: "3", then 0 to 9 over and over, so 12 places give
// "3012345678901". With a multiple of ten places the text ends in 9, which the expected last lines
// below rely on. The reserve counts the leading 3 too.
std::string manyDigits(std::int64_t places) {
  std::string digits = "3";
  digits.reserve(static_cast<std::size_t>(places) + 1);
  for (std::int64_t i = 0; i < places; ++i) digits += static_cast<char>('0' + i % 10);
  return digits;
}

}  // namespace

// Lets Position be a column type for addColumn and QFETCH. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Position)

class DigitViewTest : public QObject {
  Q_OBJECT

 private:
  // Rebuilt by init() and dropped by cleanup(), so the helpers below may be used only from within
  // a running test function.
  std::unique_ptr<ui::DigitView> view;

  // The middle of the character cell at line, column.
  QPoint cell(std::int64_t line, std::int64_t column) const {
    // In viewport coordinates. The horizontal scroll bar counts pixels and is subtracted as it is,
    // whereas topLine() counts lines and has to be multiplied by the line height. With nothing
    // scrolled and characters 8 pixels wide, column 6 gives 2 + 6.5 * 8 = 54.
    const qreal x = 2 + (static_cast<qreal>(column) + 0.5) * view->charWidth() -
                    view->horizontalScrollBar()->value();
    const std::int64_t y = (line - view->topLine()) * view->lineHeight() + view->lineHeight() / 2;
    return QPoint(static_cast<int>(x), static_cast<int>(y));
  }
  // The boundary before the character at line, column.
  QPoint boundary(std::int64_t line, std::int64_t column) const {
    // Half a character to the left of the cell's middle: with a width of 8, column 6 gives 54 - 4
    // = 50, which is 2 + 6 * 8. The column may lie past the end of the line, as mouse() uses it.
    return cell(line, column) - QPoint(static_cast<int>(view->charWidth() / 2), 0);
  }

  // Sends the keys one after the other, named as in "Shift+Ctrl+Home". fromString reads the
  // portable names by default, so the rows don't depend on the language; each name must hold one
  // key combination, since just the first is taken.
  void press(const QStringList& keys) {
    for (const QString& name : keys) {
      const QKeyCombination key = QKeySequence::fromString(name)[0];
      QTest::keyClick(view.get(), key.key(), key.keyboardModifiers());
    }
  }

 private slots:
  void initTestCase() { QVERIFY(ui::setUpApplication(*qApp)); }

  // Runs before every test function and every data row, so no caret, selection or scroll position
  // carries over from one row to the next. The size is fixed because the scrolling tests need a
  // view narrower than a line of 59 characters.
  void init() {
    view = std::make_unique<ui::DigitView>();
    view->setFont(QFont(QStringLiteral("Courier New"), 10));
    view->resize(300, 160);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
  }

  void cleanup() { view.reset(); }

  void startsEmpty() {
    QVERIFY(view->isEmpty());
    QCOMPARE(view->lineCount(), 0);
    view->selectAll();
    QVERIFY(!view->hasSelection());
    QCOMPARE(view->selectedText(), QString());
    // Put there first so that a copy() without a selection would show if it replaced the
    // clipboard's contents with an empty text.
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    view->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
  }

  void selectAllTakesTheLastLineEnd() {
    view->setLines(tenPerLine());
    QCOMPARE(view->lineCount(), 7);
    view->selectAll();
    QCOMPARE(view->selectedText(), kTenPerLineText);
  }

  void newContentsDropTheSelection() {
    view->setLines(tenPerLine());
    view->selectAll();
    view->setLines(output::Layout(kDigits, 50, 5));
    QVERIFY(!view->hasSelection());
    QCOMPARE(view->caretPosition(), Position{});
    QCOMPARE(view->lineText(2), QString::fromLatin1(sixty_places::kLine2));
  }

  void keys_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<Position>("caret");
    QTest::addColumn<QString>("selected");
    QTest::newRow("Right runs over a line end")
        << QStringList{"Right", "Right", "Right"} << Position{1, 0} << QString();
    QTest::newRow("Shift+Right takes the line end along")
        << QStringList{"Shift+Right", "Shift+Right", "Shift+Right"} << Position{1, 0}
        << QStringLiteral("3.\r\n");
    QTest::newRow("Left at a line start goes to the line above")
        << QStringList{"Down", "Left"} << Position{0, 2} << QString();
    QTest::newRow("Shift+End selects the rest of the line")
        << QStringList{"Down", "Right", "Shift+End"} << Position{1, 11}
        << QStringLiteral("4159 26535");
    QTest::newRow("Shift+Down selects a whole line")
        << QStringList{"Down", "Shift+Down"} << Position{2, 0} << QStringLiteral("14159 26535\r\n");
    QTest::newRow("Shift+Up selects backwards")
        << QStringList{"Down", "Down", "End", "Shift+Up"} << Position{1, 11}
        << QStringLiteral("\r\n89793 23846");
    QTest::newRow("Left drops a selection at its start")
        << QStringList{"Down", "Shift+End", "Left"} << Position{1, 0} << QString();
    // Shift+Left brings the selection's end back to column 10. Right then has to stop there; a
    // step from the caret would give 11.
    QTest::newRow("Right drops a selection at its end")
        << QStringList{"Down", "Shift+End", "Shift+Left", "Right"} << Position{1, 10} << QString();
    QTest::newRow("Home and End stay on the line")
        << QStringList{"Down", "Down", "End", "Home"} << Position{2, 0} << QString();
    // Up from column 11 lands on "3.", which has room for column 2 at most. Down must return to
    // 11, so the wanted column has to outlive the shorter line.
    QTest::newRow("the column is kept through a short line")
        << QStringList{"Down", "End", "Up", "Down"} << Position{1, 11} << QString();
    QTest::newRow("Up stops at the first line")
        << QStringList{"Up", "Up"} << Position{0, 0} << QString();
    QTest::newRow("Ctrl+End goes after the last line end")
        << QStringList{"Ctrl+End"} << Position{7, 0} << QString();
    QTest::newRow("Down stops after the last line end")
        << QStringList{"Ctrl+End", "Down", "Right"} << Position{7, 0} << QString();
    QTest::newRow("Shift+Ctrl+Home from the end selects all")
        << QStringList{"Ctrl+End", "Shift+Ctrl+Home"} << Position{0, 0} << kTenPerLineText;
    // A group and the space after it are separate stops: the first jump goes from column 0 to 5,
    // the second to 6, taking just the space along.
    QTest::newRow("Ctrl+Right jumps over a group")
        << QStringList{"Down", "Ctrl+Right", "Shift+Ctrl+Right"} << Position{1, 6}
        << QStringLiteral(" ");
    QTest::newRow("Ctrl+A selects all")
        << QStringList{"Down", "Ctrl+A"} << Position{7, 0} << kTenPerLineText;
  }

  void keys() {
    QFETCH(QStringList, keys);
    QFETCH(Position, caret);
    QFETCH(QString, selected);
    view->setLines(tenPerLine());
    press(keys);
    QCOMPARE(view->caretPosition(), caret);
    QCOMPARE(view->selectedText(), selected);
    // An empty expected text also stands for no selection at all, so a row can't pass with a
    // selection of zero length.
    QCOMPARE(view->hasSelection(), !selected.isEmpty());
  }

  void pageKeysMoveAPage() {
    view->setLines(output::Layout(manyDigits(2000), 10, 5));
    // The page depends on font and window height, so it is read from the scroll bar. The 201 lines
    // leave room for two pages down.
    const int page = view->verticalScrollBar()->pageStep();
    QVERIFY(page > 1);
    press({"PgDown", "PgDown"});
    QCOMPARE(view->caretPosition().line, 2 * page);
    // The caret's line has to be among the page of lines that starts at topLine().
    QVERIFY(view->topLine() <= 2 * page && 2 * page < view->topLine() + page);
    press({"Shift+PgUp"});
    QCOMPARE(view->caretPosition().line, page);
    QCOMPARE(view->anchorPosition().line, 2 * page);
  }

  void caretStaysInSight() {
    view->setLines(output::Layout(manyDigits(2000), 50, 5));
    press({"Ctrl+End"});
    QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    // The caret is at line index lineCount(), one past the last line with text, and that empty
    // line has to be in sight as well.
    QVERIFY(view->topLine() + view->verticalScrollBar()->pageStep() > view->lineCount());
    press({"Ctrl+Home", "Down", "End"});
    QCOMPARE(view->topLine(), 0);
    // The line of 59 characters is wider than the view, so its end scrolls into sight.
    QVERIFY(view->horizontalScrollBar()->value() > 0);
    // The range has to reach far enough for the line's end to meet the right edge: 50 digits and 9
    // spaces make the 59 characters.
    QVERIFY(view->horizontalScrollBar()->maximum() >=
            static_cast<int>(59 * view->charWidth()) - view->viewport()->width());
    press({"Home"});
    QCOMPARE(view->horizontalScrollBar()->value(), 0);
  }

  void wheelScrollsLines() {
    view->setLines(output::Layout(manyDigits(2000), 10, 5));
    // An angle delta of -120 is one notch of a usual wheel, turned towards the user. The event
    // goes to the viewport, where a scroll area gets its mouse input.
    QWheelEvent wheel(QPointF(50, 50), view->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    QCOMPARE(view->topLine(), QApplication::wheelScrollLines());
    // Scrolling by wheel moves the view and leaves the caret behind, unlike the page keys.
    QCOMPARE(view->caretPosition(), Position{});
  }

  void mouse() {
    view->setLines(tenPerLine());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, boundary(2, 6));
    QCOMPARE(view->caretPosition(), (Position{2, 6}));
    QVERIFY(!view->hasSelection());

    // Extends from the caret the plain click left at {2, 6}; the two clicks belong together.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, boundary(3, 5));
    QCOMPARE(view->selectedText(), QStringLiteral("23846\r\n26433"));

    // Without Shift the press starts afresh at {1, 0}, so nothing of the selection before may
    // remain.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, boundary(1, 0));
    QTest::mouseMove(view->viewport(), boundary(2, 5));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, boundary(2, 5));
    QCOMPARE(view->selectedText(), QStringLiteral("14159 26535\r\n89793"));

    // A click past the end of a line puts the caret at the line end.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, boundary(0, 20));
    QCOMPARE(view->caretPosition(), (Position{0, 2}));
  }

  void doubleClickSelectsAGroup_data() {
    QTest::addColumn<Position>("at");
    QTest::addColumn<QString>("selected");
    QTest::newRow("second group") << Position{1, 8} << QStringLiteral("26535");
    QTest::newRow("first character of a line") << Position{2, 0} << QStringLiteral("89793");
    QTest::newRow("last character of a line") << Position{6, 10} << QStringLiteral("74944");
    // Column 1 is the point; "3." counts as one group.
    QTest::newRow("the integer part") << Position{0, 1} << QStringLiteral("3.");
  }

  void doubleClickSelectsAGroup() {
    QFETCH(Position, at);
    QFETCH(QString, selected);
    view->setLines(tenPerLine());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell(at.line, at.column));
    QCOMPARE(view->selectedText(), selected);
  }

  void copyPutsTheSelectionOnTheClipboard() {
    view->setLines(tenPerLine());
    // The caret goes to {1, 0}, {2, 0} and {2, 11}, so the copied text has the line end between
    // the two lines but none at its end. This part calls copy() directly, the next goes through
    // Ctrl+C.
    press({"Down", "Shift+Down", "Shift+End"});
    view->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("14159 26535\r\n89793 23846"));
    press({"Ctrl+A", "Ctrl+C"});
    QCOMPARE(QGuiApplication::clipboard()->text(), kTenPerLineText);
  }

  void selectionBecomesThePrimarySelection_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("selected");
    QTest::newRow("Strg+A") << QStringList{"Ctrl+A"} << kTenPerLineText;
    QTest::newRow("Shift and arrows")
        << QStringList{"Down", "Shift+Right", "Shift+Right"} << QStringLiteral("14");
  }

  // As in every text view on X11: what is selected can be pasted with the middle button.
  void selectionBecomesThePrimarySelection() {
    QFETCH(QStringList, keys);
    QFETCH(QString, selected);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection()) QSKIP("this platform has no primary selection");
    view->setLines(tenPerLine());
    // Replaced by something known first, so a text left from an earlier row can't make the
    // comparison pass.
    clipboard->setText(QStringLiteral("vorher"), QClipboard::Selection);
    press(keys);
    QCOMPARE(clipboard->text(QClipboard::Selection), selected);
  }

  void selectAllBecomesThePrimarySelection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection()) QSKIP("this platform has no primary selection");
    view->setLines(tenPerLine());
    clipboard->setText(QStringLiteral("vorher"), QClipboard::Selection);
    // The direct call, without a key press, has to set the primary selection too.
    view->selectAll();
    QCOMPARE(clipboard->text(QClipboard::Selection), kTenPerLineText);
  }

  void selectionIsDrawn() {
    view->setLines(tenPerLine());
    const QColor highlight = view->palette().color(QPalette::Active, QPalette::Highlight);
    auto highlighted = [&] {
      const QImage image = view->viewport()->grab().toImage();
      // Column 5 of "14159 26535" is the space between the groups, so no digit covers the
      // background at the sampled point. The grabbed image is in device pixels, hence the factor.
      const QPoint inside = cell(1, 5) * image.devicePixelRatio();
      return image.pixelColor(inside) == highlight;
    };
    QVERIFY(!highlighted());
    view->selectAll();
    QVERIFY(highlighted());
  }

  void aMillionPlaces_data() {
    QTest::addColumn<int>("perLine");
    QTest::addColumn<int>("groupSize");
    QTest::addColumn<qint64>("lines");
    QTest::addColumn<qint64>("characters");
    QTest::addColumn<QString>("lastLine");
    // 1,000,000 / 50 = 20,000 lines and the "3." line. Each full line has 59 characters and its CR
    // LF: 20,000 * 61 + 4 = 1,220,004.
    QTest::newRow("50 per line, groups of 5")
        << 50 << 5 << qint64(20'001) << qint64(1'220'004)
        << QStringLiteral("01234 56789 01234 56789 01234 56789 01234 56789 01234 56789");
    // Groups run on across line ends, so a line of two digits has a space only where a multiple of
    // three falls on its first digit. That is one line in three, 166,667 of 500,000, and the text
    // has 500,000 * 4 + 166,667 + 4 = 2,166,671 characters. The last line holds digits 999,999 and
    // 1,000,000; the first is a multiple of three, hence "8 9".
    QTest::newRow("2 per line, groups of 3")
        << 2 << 3 << qint64(500'001) << qint64(2'166'671) << QStringLiteral("8 9");
  }

  void aMillionPlaces() {
    QFETCH(int, perLine);
    QFETCH(int, groupSize);
    QFETCH(qint64, lines);
    QFETCH(qint64, characters);
    QFETCH(QString, lastLine);
    view->setLines(output::Layout(manyDigits(1'000'000), perLine, groupSize));
    QCOMPARE(view->lineCount(), lines);
    QCOMPARE(view->lineText(lines - 1), lastLine);
    press({"Ctrl+End"});
    // One more than the lines with text, for the empty line where Ctrl+End puts the caret.
    QCOMPARE(view->verticalScrollBar()->maximum(),
             static_cast<int>(lines + 1 - view->verticalScrollBar()->pageStep()));
    QVERIFY(!view->viewport()->grab().isNull());
    view->selectAll();
    const QString text = view->selectedText();
    QCOMPARE(text.size(), characters);
    QVERIFY(text.endsWith(lastLine + QStringLiteral("\r\n")));
  }

  void oneLineOfAMillionDigits() {
    view->setLines(output::Layout(manyDigits(1'000'000), 1'000'000, 5));
    QCOMPARE(view->lineCount(), 2);
    press({"Down", "End"});
    // The digits and the spaces between 200,000 groups of five, one fewer than there are groups.
    const std::int64_t length = 1'000'000 + 199'999;
    QCOMPARE(view->caretPosition(), (Position{1, length}));
    QVERIFY(view->horizontalScrollBar()->value() >=
            static_cast<int>(length * view->charWidth()) - view->viewport()->width());
    QVERIFY(!view->viewport()->grab().isNull());
    press({"Shift+Home"});
    // The selection stays within the line, so no CR LF adds to its length.
    QCOMPARE(view->selectedText().size(), length);
    QVERIFY(view->selectedText().endsWith(QStringLiteral("56789")));
  }
};

// Creates the QApplication before the test object runs, so qApp is there for initTestCase(). The
// .moc file has to be included because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(DigitViewTest)
#include "digit_view_test.moc"
