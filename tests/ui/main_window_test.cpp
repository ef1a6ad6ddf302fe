// SPDX-License-Identifier: MIT
// The main window driven through its real widgets, headless.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "icon_buttons_style.h"
#include "sixty_places.h"
#include "ui/Unit1.h"
#include "ui/application.h"
#include "ui/digit_view.h"
#include "ui/double_click_edit.h"
#include "ui/pie_gauge.h"

namespace {

// Tests the window by clicking and typing into its controls and then reading geometry, colours,
// text and files. A run blocks inside the click on Button1, so whatever must happen during it is
// arranged beforehand: ModalCloser polls by timer for a message box and fills a BoxSeen, and
// GaugeWatcher hooks into the gauge's repaints, which go on while the event loop is held. Both
// work inside compute(), and the test examines what they noted after it returns. Each test
// function and data row starts with a new window at design size.
constexpr const char* kPi60 = sixty_places::kDecimals;

// The first entry is the line with the "3.", so decimals begin at index 1.
QStringList viewLines(const ui::DigitView& view) {
  QStringList lines;
  for (std::int64_t i = 0; i < view.lineCount(); ++i) lines << view.lineText(i);
  return lines;
}

// What a modal box showed before it was closed by a key.
struct BoxSeen {
  bool shown = false;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
  // Set only if the key itself made the box vanish, and left false when the box had to be closed
  // by force.
  bool closedByKey = false;
  QPoint centre;        // of the box's frame
  QPoint screenCentre;  // of the screen it opened on
  int screenWidth = 0;
  int width = 0;
  // Stays 0, like the line count, if the box has no label of the expected name.
  int textWidth = 0;  // of the label that holds the text
  int textLines = 0;
  bool okHasIcon = false;
};

// Watches for the next modal message box, notes what it shows and closes it with `key`, as a
// user would. The box must close through the key alone; a box left open is closed by force after
// a while so that the test fails instead of hanging.
class ModalCloser : public QObject {
 public:
  // The caller's BoxSeen is held by reference and must outlive this object. Create it before the
  // action that opens the box: that action blocks, and the timer then ticks in the box's own event
  // loop.
  explicit ModalCloser(BoxSeen& seen, int key = Qt::Key_Return) : seen_(seen), key_(key) {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &ModalCloser::poll);
    timer_.start();
  }

 private:
  // The first tick that finds a box notes everything and presses the key. Later ticks matter only
  // if the box is still open, and then count towards closing it by force.
  void poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    if (!seen_.shown) {
      seen_.shown = true;
      seen_.title = box->windowTitle();
      seen_.text = box->text();
      seen_.icon = box->icon();
      // The texts come in the order in which the box lists its buttons.
      for (QAbstractButton* button : box->buttons()) seen_.buttons << button->text();
      seen_.centre = box->frameGeometry().center();
      seen_.screenCentre = box->screen()->availableGeometry().center();
      seen_.screenWidth = box->screen()->availableGeometry().width();
      seen_.width = box->width();
      // This is the object name QMessageBox gives its text label, the only way to tell it from the
      // label for the icon.
      if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        seen_.textWidth = label->width();
        // Whole lines by integer division: a label 34 pixels high with 16 to a line counts as 2.
        seen_.textLines = label->height() / label->fontMetrics().lineSpacing();
      }
      // The box must have an OK button, as the pointer is used unchecked.
      seen_.okHasIcon = !box->button(QMessageBox::Ok)->icon().isNull();
      QTest::keyClick(box, static_cast<Qt::Key>(key_));
      // Read right after the key, so a box that closes later for some other reason does not count
      // as closed by it.
      seen_.closedByKey = !box->isVisible();
      // One closer deals with one box. After this nothing watches any more, and a second box in
      // the same run would stay open.
      if (seen_.closedByKey) timer_.stop();
    } else if (++extraPolls_ > 100) {
      // Reached after more than 100 further ticks of 10 ms, about a second. closedByKey is still
      // false, so the test fails.
      box->done(0);
      timer_.stop();
    }
  }

  BoxSeen& seen_;
  int key_;
  int extraPolls_ = 0;
  QTimer timer_;
};

// Notes every repaint of the gauge during a run: its value and whether the wait cursor showed.
class GaugeWatcher : public QObject {
 public:
  std::vector<int> values;
  // Holds until a repaint is seen without the wait cursor. With no repaint at all it stays true,
  // so a test must also check that values were noted.
  bool waitCursorAlways = true;
  // Optional. It is called in the middle of a run, which lets a test post events at a chosen
  // progress.
  std::function<void(int)> onValue;

 protected:
  // Sees each paint event before the gauge does and lets it through.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      // Valid only because the filter is installed on the gauge alone; on another widget the cast
      // would be wrong.
      const int value = static_cast<ui::PieGauge*>(watched)->progress();
      values.push_back(value);
      const QCursor* cursor = QApplication::overrideCursor();
      // overrideCursor() is null when no override is set, which counts as a missing wait cursor.
      if (cursor == nullptr || cursor->shape() != Qt::WaitCursor) waitCursorAlways = false;
      if (onValue) onValue(value);
    }
    return false;
  }
};

}  // namespace

// Both boxes open in the middle of the screen, not over the window.
bool centredOnScreen(const BoxSeen& seen) {
  // Integer centres of odd and even sizes can differ by a pixel each way, which adds up to 2.
  return (seen.centre - seen.screenCentre).manhattanLength() <= 2;
}

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TForm1> form;

  // Widths in the tests are outer ones, with 8 pixels for the frame: 463 outside is 455 inside,
  // the design width.
  void setOuterWidth(int width) {
    form->resize(width - 8, form->height());
    QTRY_COMPARE(form->width(), width - 8);
  }

  // Chooses an item of the digits per line field's menu as a user does: a right click on the
  // field through the window, then a click on the item.
  void chooseFromFieldMenu(QAction* item) {
    // The click goes to the window, so the field's centre is turned into window coordinates.
    const QPoint at = form->Edit2->mapTo(form.get(), form->Edit2->rect().center());
    // Sent to the window handle because a mouse event given directly to a widget does not bring a
    // context menu request with it.
    QTest::mouseClick(form->windowHandle(), Qt::RightButton, {}, at);
    // The menu rolls open before it takes clicks.
    (void)QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 1000);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // Reports the missing menu if the wait above ran out, whose own result is ignored.
    QVERIFY2(menu != nullptr, "no menu opened");
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
  }

  // The digits per line come first, then the places. The call returns once the run is over, and if
  // the run shows a box, only after that box is closed; so a ModalCloser has to exist before it.
  void compute(const QString& perLine, const QString& places) {
    form->Edit2->setText(perLine);
    form->Edit1->setText(places);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
  }

 private slots:
  // QTEST_MAIN has made the application by now, and this runs before the first init(), so every
  // window is built with the setup done.
  void initTestCase() { QVERIFY(ui::setUpApplication(*qApp)); }

  void init() {
    form = std::make_unique<TForm1>();
    form->show();
    // Exposed is enough for geometry and drawing. Tests that need the keyboard focus wait for the
    // active window themselves.
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  }

  void cleanup() { form.reset(); }

  void controlsAtDesignSize_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("bounds");
    // Bounds are relative to the parent. The panel's height of 113 and the view's 171 add up to
    // the 284 of the window.
    QTest::newRow("Memo1") << "Memo1"
                           << "Form1" << QRect(0, 113, 455, 171);
    QTest::newRow("Panel1") << "Panel1"
                            << "Form1" << QRect(0, 0, 455, 113);
    QTest::newRow("Label1") << "Label1"
                            << "Panel1" << QRect(0, 0, 455, 41);
    QTest::newRow("Label2") << "Label2"
                            << "Panel1" << QRect(0, 41, 455, 17);
    QTest::newRow("Label3") << "Label3"
                            << "Panel1" << QRect(8, 68, 134, 16);
    QTest::newRow("Edit1") << "Edit1"
                           << "Panel1" << QRect(152, 64, 131, 24);
    QTest::newRow("Button1") << "Button1"
                             << "Panel1" << QRect(286, 64, 107, 24);
    QTest::newRow("fort") << "fort"
                          << "Panel1" << QRect(396, 64, 57, 25);
    QTest::newRow("Label4") << "Label4"
                            << "Panel1" << QRect(8, 92, 118, 16);
    QTest::newRow("Edit2") << "Edit2"
                           << "Panel1" << QRect(128, 90, 41, 21);
    QTest::newRow("Label5") << "Label5"
                            << "Panel1" << QRect(176, 92, 124, 16);
    QTest::newRow("indat") << "indat"
                           << "Panel1" << QRect(304, 92, 17, 17);
    QTest::newRow("Edit3") << "Edit3"
                           << "Panel1" << QRect(320, 90, 135, 21);
  }

  void controlsAtDesignSize() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, bounds);
    // Checked first, because the bounds in the table hold at this size only.
    QCOMPARE(form->size(), QSize(455, 284));
    auto* widget = form->findChild<QWidget*>(name);
    QVERIFY2(widget != nullptr, qPrintable(name));
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), bounds);
    QVERIFY(widget->toolTip().isEmpty());
  }

  // Captions are compared whole, spacing before colons and exclamation marks included, so a change
  // of wording in the window has to be made here too.
  void texts() {
    QCOMPARE(form->windowTitle(), QStringLiteral("Pi - Freeware vom Pi-Rechner-Projekt -"));
    QCOMPARE(form->Label1->text(), QStringLiteral("Welcome to the world of Pi"));
    QCOMPARE(form->Label2->text(),
             QStringLiteral("Dieses Programm berechnet Pi auf 1000 Stellen GENAU, danach Benutzung "
                            "auf eigene Gefahr."));
    QCOMPARE(form->Label3->text(), QStringLiteral("Anzahl der Stellen :"));
    QCOMPARE(form->Label4->text(), QStringLiteral("Ziffern pro Zeile :"));
    QCOMPARE(form->Label5->text(), QStringLiteral("Ausgabe in Datei:"));
    QCOMPARE(form->Button1->text(), QStringLiteral("Berechne !"));
    QCOMPARE(form->Edit1->text(), QStringLiteral("200"));
    QCOMPARE(form->Edit2->text(), QStringLiteral("50"));
    QCOMPARE(form->Edit3->text(), QString());
    QVERIFY(!form->indat->isChecked());
    QVERIFY(form->indat->text().isEmpty());
    QVERIFY(form->Memo1->isEmpty());
    QCOMPARE(form->fort->progress(), 0);
    // Hints are kept, never shown.
    QCOMPARE(form->Edit2->statusTip(),
             QStringLiteral("Anzahl der Ziffern pro Zeile. Rechtklick für mehr Optionen"));
    QCOMPARE(form->Edit3->statusTip(),
             QStringLiteral("Dateiname für Ausgabe (rechtklick für mehr Optionen)"));
    QVERIFY(form->Edit2->toolTip().isEmpty());
    QVERIFY(form->Edit3->toolTip().isEmpty());
  }

  void fonts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("bold");
    QTest::newRow("window font on Button1") << "Button1"
                                            << "Liberation Sans" << 8 << false;
    QTest::newRow("window font on Edit2") << "Edit2"
                                          << "Liberation Sans" << 8 << false;
    QTest::newRow("title") << "Label1"
                           << "Liberation Serif" << 24 << true;
    QTest::newRow("places label") << "Label3"
                                  << "Liberation Sans" << 10 << true;
    QTest::newRow("places field") << "Edit1"
                                  << "Liberation Sans" << 10 << true;
    QTest::newRow("file label") << "Label5"
                                << "Liberation Sans" << 10 << true;
    QTest::newRow("gauge") << "fort"
                           << "Liberation Sans" << 8 << true;
    QTest::newRow("view") << "Memo1"
                          << "Liberation Mono" << 10 << false;
  }

  void fonts() {
    QFETCH(QString, name);
    QFETCH(QString, family);
    QFETCH(int, points);
    QFETCH(bool, bold);
    auto* widget = form->findChild<QWidget*>(name);
    QVERIFY(widget != nullptr);
    // QFontInfo names the family really in use, while the widget's font names the one asked for. A
    // font that is not available and gets replaced is noticed this way.
    const QFontInfo info(widget->font());
    QCOMPARE(info.family(), family);
    QCOMPARE(widget->font().pointSize(), points);
    QCOMPARE(widget->font().bold(), bold);
  }

  // The notice fits the width laid out for it with a few pixels free at either end.
  void noticeKeepsAMarginAtBothEnds() {
    const QRect bounds = form->Label2->geometry();
    // Taken from the panel, so that the label, which has no ground of its own, is drawn over the
    // panel's.
    const QImage image = form->Panel1->grab(bounds).toImage();
    // Starting values for "no ink found": first is beyond the right edge and last before the left
    // one, so the check below fails if nothing dark is drawn.
    int first = image.width();
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
      for (int y = 0; y < image.height(); ++y) {
        // Separates the black letters from the silver ground, whose lightness is 192.
        if (image.pixelColor(x, y).lightness() < 96) {
          first = std::min(first, x);
          last = x;
        }
      }
    }
    // Asks for two free columns on each side. In an image 455 pixels wide, columns 0 to 454, the
    // ink has to lie between 2 and 452.
    QVERIFY2(
        first >= 2 && last <= image.width() - 3 && last > first,
        qPrintable(
            QStringLiteral("ink from %1 to %2 of %3").arg(first).arg(last).arg(image.width())));
  }

  void taskBarShowsTheApplicationTitle() {
    // This text is separate from the window title, which texts() checks and which is worded
    // differently.
    QCOMPARE(form->windowIconText(), ui::applicationTitle());
  }

  void panelIsFilledAndLabelsTransparent() {
    QVERIFY(form->Panel1->autoFillBackground());
    QVERIFY(!form->Label1->autoFillBackground());
    // The mask drops the vertical bits, so only the horizontal alignment is compared.
    QCOMPARE(form->Label1->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(form->Label2->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  }

  // A desktop theme of its own: light text on dark grounds.
  static QPalette darkTheme() {
    QPalette dark;
    const QColor ground(53, 53, 53);
    const QColor field(42, 42, 42);
    const QColor light(240, 240, 240);
    // Without a colour group the colour goes to the active, inactive and disabled groups alike.
    for (const auto role : {QPalette::Window, QPalette::Button}) dark.setColor(role, ground);
    dark.setColor(QPalette::Base, field);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
      dark.setColor(role, light);
    }
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    return dark;
  }

  void designColoursWhateverTheTheme_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("switchedWhileOpen");
    QTest::newRow("the default theme") << false << false;
    QTest::newRow("a dark theme at start") << true << false;
    QTest::newRow("a dark theme switched on while the window is open") << true << true;
  }

  void designColoursWhateverTheTheme() {
    QFETCH(bool, dark);
    QFETCH(bool, switchedWhileOpen);
    // Kept before anything is changed, so the guard below can put it back.
    const QPalette theme = QApplication::palette();
    // Has to come before the window is built, for the case in which the theme is dark from the
    // start.
    if (dark && !switchedWhileOpen) QApplication::setPalette(darkTheme());
    // Replaces the window from init(), which was built while the default palette was in force.
    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    if (dark && switchedWhileOpen) {
      QApplication::setPalette(darkTheme());
      // Lets pending palette changes and repaints reach the open window before its colours are
      // read.
      QCoreApplication::processEvents();
    }
    // A failed check leaves the function at once. The guard restores the palette then as well, so
    // the dark theme does not reach the tests that follow.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(theme); });

    const QColor black(Qt::black);
    const QColor white(Qt::white);
    const QColor silver(192, 192, 192);
    const QColor navy(0, 0, 128);
    // One control with a text colour and the ground it stands on. A control appears twice in the
    // table when its selection colours are checked too.
    struct Pair {
      const char* control;
      QPalette::ColorRole text;
      QColor textColour;
      QPalette::ColorRole ground;
      QColor groundColour;
    };
    const Pair pairs[] = {
        {"Panel1", QPalette::WindowText, black, QPalette::Window, silver},
        {"Label1", QPalette::WindowText, black, QPalette::Window, silver},
        {"Label2", QPalette::WindowText, black, QPalette::Window, silver},
        {"Label3", QPalette::WindowText, black, QPalette::Window, silver},
        {"Label4", QPalette::WindowText, black, QPalette::Window, silver},
        {"Label5", QPalette::WindowText, black, QPalette::Window, silver},
        {"Edit1", QPalette::Text, black, QPalette::Base, white},
        {"Edit2", QPalette::Text, black, QPalette::Base, white},
        {"Edit3", QPalette::Text, black, QPalette::Base, white},
        {"Edit1", QPalette::HighlightedText, white, QPalette::Highlight, navy},
        {"Button1", QPalette::ButtonText, black, QPalette::Button, silver},
        {"indat", QPalette::Text, black, QPalette::Base, white},
        {"Memo1", QPalette::Text, black, QPalette::Base, white},
        {"Memo1", QPalette::HighlightedText, white, QPalette::Highlight, navy},
    };
    for (const Pair& pair : pairs) {
      auto* widget = form->findChild<QWidget*>(QLatin1String(pair.control));
      QVERIFY(widget != nullptr);
      // Both groups are checked, so the colours also hold while another window is in front.
      for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        QCOMPARE(widget->palette().color(group, pair.text), pair.textColour);
        QCOMPARE(widget->palette().color(group, pair.ground), pair.groundColour);
      }
    }
    // A scrolling view draws its content on the viewport, which has a palette of its own to go
    // wrong.
    QCOMPARE(form->Memo1->viewport()->palette().color(QPalette::Base), white);

    // As drawn: the title dark on silver, nothing lighter than the panel; the gauge's disc white.
    const QImage title = form->Panel1->grab(form->Label1->geometry()).toImage();
    // The extremes start at the opposite ends, so the first pixel replaces both.
    int darkest = 255;
    int lightest = 0;
    for (int y = 0; y < title.height(); ++y) {
      for (int x = 0; x < title.width(); ++x) {
        darkest = std::min(darkest, title.pixelColor(x, y).lightness());
        lightest = std::max(lightest, title.pixelColor(x, y).lightness());
      }
    }
    // Black letters bring the darkest pixel under 64. A title drawn in a theme's light text would
    // push the lightest one above silver's 192.
    QVERIFY2(darkest < 64 && lightest <= silver.lightness(),
             qPrintable(QStringLiteral("lightness %1..%2").arg(darkest).arg(lightest)));
    const QImage gauge = form->fort->grab().toImage();
    // In the 57 by 25 gauge this is the pixel at (28, 21), near the lower edge and away from the
    // middle.
    QCOMPARE(gauge.pixelColor(gauge.width() / 2, gauge.height() / 2 + 9), white);
  }

  void focusStartsOnPlacesFieldAndTabsInDesignOrder() {
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QCOMPARE(QApplication::focusWidget(), form->Edit1);
    // Starts after Edit1, which has the focus already, and ends there again, so the full circle is
    // walked, including the way out of the view.
    const std::vector<QWidget*> order{form->Button1, form->Edit2, form->Edit3,
                                      form->indat,   form->Memo1, form->Edit1};
    for (QWidget* next : order) {
      // Each key goes to whichever widget has the focus now, as it would from a keyboard.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), next);
    }
  }

  void typingReplacesTheFocusedFieldsText_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("field");
    QTest::newRow("places field as the window opens") << QStringList{} << "Edit1";
    // The first Tab reaches the button and only the second one the field.
    QTest::newRow("digits per line field by Tab") << QStringList{"Tab", "Tab"} << "Edit2";
    QTest::newRow("places field by Shift+Tab") << QStringList{"Tab", "Shift+Tab"} << "Edit1";
  }

  void typingReplacesTheFocusedFieldsText() {
    QFETCH(QStringList, keys);
    QFETCH(QString, field);
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    for (const QString& name : keys) {
      // Turns a name such as "Shift+Tab" into its key and modifiers; the index takes the first,
      // and here only, combination of the sequence.
      const QKeyCombination key = QKeySequence::fromString(name)[0];
      QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
    }
    auto* edit = form->findChild<QLineEdit*>(field);
    QCOMPARE(QApplication::focusWidget(), edit);
    QTest::keyClicks(edit, QStringLiteral("1000"));
    // Reaching a field has to select its content. Otherwise the old 200 or 50 would still be in
    // the text beside the typed digits.
    QCOMPARE(edit->text(), QStringLiteral("1000"));
  }

  void keysPressTheFocusedButton_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("repeats");  // auto-repeated presses of a held key
    QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << 0;
    QTest::newRow("Enter on the keypad")
        << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 0;
    QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << 0;
    QTest::newRow("held Return presses once")
        << int(Qt::Key_Return) << Qt::KeyboardModifiers() << 3;
  }

  void keysPressTheFocusedButton() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, repeats);
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    // Few places keep the runs short, and the first 50 of the 60 fill the line that is compared
    // below.
    form->Edit1->setText(QStringLiteral("60"));
    QTest::keyClick(form->Edit1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form->Button1);
    QSignalSpy clicked(form->Button1, &QPushButton::clicked);
    const auto keyCode = static_cast<Qt::Key>(key);
    QTest::keyPress(form->Button1, keyCode, modifiers);
    for (int i = 0; i < repeats; ++i) {
      // The last argument marks the press as an automatic repeat, which is how a held key differs
      // from one pressed again.
      QKeyEvent held(QEvent::KeyPress, keyCode, modifiers, QString(), true);
      QApplication::sendEvent(form->Button1, &held);
    }
    QTest::keyRelease(form->Button1, keyCode, modifiers);
    // Press, repeats and release together have to give a single click, so holding the key does not
    // start run after run.
    QCOMPARE(clicked.count(), 1);
    // value() gives an empty string for a missing line, so an empty view fails the comparison
    // instead of stopping the program.
    QCOMPARE(viewLines(*form->Memo1).value(1), QString::fromLatin1(sixty_places::kLine1));
  }

  // A dotted frame in the caption's colour, a few pixels inside the edge, while the button has
  // the focus; none without it.
  void focusedButtonShowsItsFrame() {
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    const auto framePixels = [this] {
      const QImage image = form->Button1->grab().toImage();
      const QColor ink = form->Button1->palette().color(QPalette::ButtonText);
      int count = 0;
      // Looks along row 4, leaving out 4 pixels at either end, and adds 1 for each pixel of
      // exactly the caption's colour.
      for (int x = 4; x < image.width() - 4; ++x) count += image.pixelColor(x, 4) == ink;
      return count;
    };
    QCOMPARE(framePixels(), 0);
    QTest::keyClick(form->Edit1, Qt::Key_Tab);
    QVERIFY(form->Button1->hasFocus());
    // A dotted line colours only some of its pixels, so a third is enough: at a width of 107 that
    // is 33 of the 99 examined.
    QVERIFY2(framePixels() >= (form->Button1->width() - 8) / 3,
             qPrintable(QString::number(framePixels())));
  }

  void enterInAFieldComputesNothing() {
    QVERIFY(!form->Button1->isDefault());
    QVERIFY(!form->Button1->autoDefault());
    // Return and the keypad's Enter are tried in one field each. An empty view and a gauge at 0
    // show that no run was started.
    QTest::keyClick(form->Edit1, Qt::Key_Return);
    QTest::keyClick(form->Edit2, Qt::Key_Enter);
    QVERIFY(form->Memo1->isEmpty());
    QCOMPARE(form->fort->progress(), 0);
  }

  // The gauge's left edge is the outer width less 67 when compact (630 gives 563) and less 97 when
  // wide (800 gives 703). The button starts 110 to the left of the gauge, and the places field is
  // 155 narrower than the button's left edge: 453 gives 298.
  void resizeRule_data() {
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("width");
    QTest::addColumn<QRect>("gauge");
    QTest::addColumn<int>("buttonLeft");
    QTest::addColumn<int>("placesWidth");
    // Compact up to 630: the flat pie beside the button; wider, the round pie at the top right.
    QTest::newRow("design width") << 800 << 463 << QRect(396, 64, 57, 25) << 286 << 131;
    QTest::newRow("630 compact") << 463 << 630 << QRect(563, 64, 57, 25) << 453 << 298;
    // One pixel more than the row above changes the arrangement. The larger pie pushes the button
    // from 453 back to 424, and the places field shrinks from 298 to 269.
    QTest::newRow("631 wide") << 630 << 631 << QRect(534, 2, 87, 87) << 424 << 269;
    QTest::newRow("800 wide") << 463 << 800 << QRect(703, 2, 87, 87) << 593 << 438;
    QTest::newRow("back to 630") << 631 << 630 << QRect(563, 64, 57, 25) << 453 << 298;
    QTest::newRow("back to 463") << 800 << 463 << QRect(396, 64, 57, 25) << 286 << 131;
  }

  void resizeRule() {
    QFETCH(int, before);
    QFETCH(int, width);
    QFETCH(QRect, gauge);
    QFETCH(int, buttonLeft);
    QFETCH(int, placesWidth);
    // Going through another width first makes sure that a real resize takes place, even in the row
    // that ends at the design width, and that the rule also works on the way back.
    setOuterWidth(before);
    setOuterWidth(width);
    QTRY_COMPARE(form->fort->geometry(), gauge);
    QCOMPARE(form->Button1->geometry(), QRect(buttonLeft, 64, 107, 24));
    QCOMPARE(form->Edit1->geometry(), QRect(152, 64, placesWidth, 24));
    // What the rule leaves alone follows the docking.
    QCOMPARE(form->Edit3->geometry(), QRect(320, 90, width - 328, 21));
    QCOMPARE(form->Panel1->geometry(), QRect(0, 0, width - 8, 113));
    QCOMPARE(form->Label2->geometry(), QRect(0, 41, width - 8, 17));
    QCOMPARE(form->Memo1->geometry(), QRect(0, 113, width - 8, form->height() - 113));
    QCOMPARE(form->Edit2->geometry(), QRect(128, 90, 41, 21));
  }

  void cannotShrinkBelowDesignSize() {
    QCOMPARE(form->minimumSize(), QSize(455, 284));
    form->resize(300, 200);
    QCOMPARE(form->size(), QSize(455, 284));
  }

  void maximisedTakesTheWideArrangement() {
    form->showMaximized();
    // The limit of 630 applies to the outer width, hence the 8 pixels for the frame.
    QTRY_VERIFY(form->width() + 8 > 630);
    QTRY_COMPARE(form->fort->size(), QSize(87, 87));
    // right() is the last pixel inside a QRect, so 1 is added to get the edge. It lies 10 pixels
    // short of the outer width, as in the 800 row above: 703 + 87 = 790.
    QCOMPARE(form->fort->geometry().right() + 1, form->width() + 8 - 10);
  }

  void computeToView_data() {
    QTest::addColumn<QString>("perLine");
    QTest::addColumn<int>("groupSize");
    QTest::addColumn<bool>("noGrouping");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("50 per line, groups of 5")
        << "50" << 5 << false << QStringList{"3.", sixty_places::kLine1, sixty_places::kLine2};
    QTest::newRow("10 per line, groups of 5")
        << "10" << 5 << false
        << QStringList{"3.",          "14159 26535", "89793 23846", "26433 83279",
                       "50288 41971", "69399 37510", "58209 74944"};
    // Groups are counted from the first decimal, not from the start of each line. Eight digits end
    // after "65", so the group 653 is split and the next line begins with its 3. The last line
    // holds the remaining 60 - 7 × 8 = 4 digits.
    QTest::newRow("8 per line, groups of 3 run over line ends")
        << "8" << 3 << false
        << QStringList{"3.",          "141 592 65", "3 589 793 2", "38 462 643", "383 279 50",
                       "2 884 197 1", "69 399 375", "105 820 97",  "4 944"};
    // Fifty digits make 16 groups of three and two digits over, so the group 105 is split into
    // "10" and "5".
    QTest::newRow("50 per line, groups of 3")
        << "50" << 3 << false
        << QStringList{"3.", "141 592 653 589 793 238 462 643 383 279 502 884 197 169 399 375 10",
                       "5 820 974 944"};
    // Groups of five are chosen as well here, so this shows that switching the grouping off wins
    // over the group size.
    QTest::newRow("no grouping, 10 per line")
        << "10" << 5 << true << QStringList{"3.",         "1415926535", "8979323846", "2643383279",
                                            "5028841971", "6939937510", "5820974944"};
  }

  void computeToView() {
    QFETCH(QString, perLine);
    QFETCH(int, groupSize);
    QFETCH(bool, noGrouping);
    QFETCH(QStringList, lines);
    chooseFromFieldMenu(groupSize == 3 ? form->gr3 : form->gr5);
    // Has to follow the choice of the group size, so that the run starts with the grouping
    // switched off.
    if (noGrouping) form->grn->setChecked(true);
    compute(perLine, QStringLiteral("60"));
    QCOMPARE(viewLines(*form->Memo1), lines);
    QCOMPARE(form->fort->progress(), 100);
    // The run sets a wait cursor and must have taken it away by the time the click returns.
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  void twoPerLineGroupsOfFive() {
    compute(QStringLiteral("2"), QStringLiteral("60"));
    const QStringList lines = viewLines(*form->Memo1);
    // The line with the "3." and 60 / 2 = 30 lines of decimals.
    QCOMPARE(lines.size(), 31);
    QCOMPARE(lines.value(1), QStringLiteral("14"));
    QCOMPARE(lines.value(3), QStringLiteral("9 2"));
    QCOMPARE(lines.value(30), QStringLiteral("44"));
    // Leaves out the "3." and strips the spaces, which must give back the 60 decimals with none
    // lost or doubled at a line end.
    QCOMPARE(QString(lines.mid(1).join(QString())).remove(QLatin1Char(' ')),
             QString::fromLatin1(kPi60));
  }

  void computeToFileKeepsTheView() {
    compute(QStringLiteral("50"), QStringLiteral("200"));
    const QStringList before = viewLines(*form->Memo1);
    // The "3." and 200 / 50 = 4 lines. The run to the file uses 60 places instead, so writing to
    // the view by mistake would change the line count.
    QCOMPARE(before.size(), 5);

    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("pi.txt"));
    form->indat->setChecked(true);
    form->Edit3->setText(name);
    compute(QStringLiteral("50"), QStringLiteral("60"));
    QCOMPARE(viewLines(*form->Memo1), before);

    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file is opened without text translation, so its line ends are compared byte by byte too.
    QCOMPARE(file.readAll(), QByteArray(sixty_places::kFileWithBreaks));
  }

  void computeToFileWithoutLineBreaks() {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("pi.txt"));
    form->indat->setChecked(true);
    form->Edit3->setText(name);
    form->keinZeilenumbruch1->setChecked(true);
    compute(QStringLiteral("50"), QStringLiteral("60"));
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray(sixty_places::kFileWithoutBreaks));
    // The window is new and its only run went to the file.
    QVERIFY(form->Memo1->isEmpty());
  }

  void checkMessage_data() {
    QTest::addColumn<QString>("perLine");
    QTest::addColumn<QString>("places");
    QTest::addColumn<int>("key");
    QTest::newRow("1 per line, closed by Enter") << "1"
                                                 << "200" << int(Qt::Key_Return);
    QTest::newRow("1 per line, closed by Esc") << "1"
                                               << "200" << int(Qt::Key_Escape);
    // One more than the highest number of places, 1 000 000.
    QTest::newRow("too many places") << "50"
                                     << "1000001" << int(Qt::Key_Return);
  }

  void checkMessage() {
    QFETCH(QString, perLine);
    QFETCH(QString, places);
    QFETCH(int, key);
    // An accepted run first gives the view and the gauge something that the refused one could
    // damage.
    compute(QStringLiteral("50"), QStringLiteral("60"));
    const QStringList before = viewLines(*form->Memo1);
    // In the corner, the window's middle is not the screen's, so a box centred over the window
    // would be noticed.
    form->move(0, 0);
    BoxSeen seen;
    {
      // The inner block ends the watching before the results are examined.
      ModalCloser closer(seen, key);
      compute(perLine, places);
    }
    QVERIFY(seen.shown);
    QVERIFY(seen.closedByKey);
    QCOMPARE(seen.title, ui::applicationTitle());
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(seen.buttons, QStringList{QStringLiteral("OK")});
    QVERIFY(centredOnScreen(seen));
    QCOMPARE(seen.text,
             QStringLiteral("Die maximale Nachkommazahl beträgt z.Zt 1 000 000. Es müßen "
                            "mindestens 2 Ziffern pro Zeile dargestellt werden."));
    // Longer than half the headless screen is wide, so wrapped there.
    QCOMPARE(seen.textWidth, seen.screenWidth / 2);
    QVERIFY(seen.textLines >= 2);
    QVERIFY(!seen.okHasIcon);
    QCOMPARE(viewLines(*form->Memo1), before);
    // The gauge still shows the end of the first run; a refused one does not set it back.
    QCOMPARE(form->fort->progress(), 100);
  }

  void errorBox_data() {
    QTest::addColumn<QString>("perLine");
    QTest::addColumn<QString>("places");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    QTest::newRow("places abc") << "50"
                                << "abc" << QString()
                                << QStringLiteral("'abc' ist kein gültiger Integerwert.");
    // The places are a valid number here, so the message about 'abc' can only come from the digits
    // per line.
    QTest::newRow("digits per line abc, places not read")
        << "abc"
        << "1" << QString() << QStringLiteral("'abc' ist kein gültiger Integerwert.");
    QTest::newRow("file in a missing folder")
        << "50"
        << "60"
        << "missing/pi.txt" << QStringLiteral("Ungültiger Dateiname.");
  }

  void errorBox() {
    QFETCH(QString, perLine);
    QFETCH(QString, places);
    QFETCH(QString, file);
    QFETCH(QString, text);
    compute(QStringLiteral("10"), QStringLiteral("20"));
    const QStringList before = viewLines(*form->Memo1);
    QTemporaryDir dir;
    if (!file.isEmpty()) {
      form->indat->setChecked(true);
      // The temporary folder exists but its "missing" subfolder does not, so the file cannot be
      // created.
      form->Edit3->setText(dir.filePath(file));
    }
    form->move(0, 0);
    BoxSeen seen;
    {
      ModalCloser closer(seen);
      compute(perLine, places);
    }
    QVERIFY(seen.shown);
    QVERIFY(seen.closedByKey);
    QCOMPARE(seen.title, ui::applicationTitle());
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QStringList{QStringLiteral("OK")});
    QVERIFY(centredOnScreen(seen));
    QCOMPARE(seen.text, text);
    QVERIFY(!seen.okHasIcon);
    // Room for the caption in a bold title font, with a window manager's buttons beside it.
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    // Measured in bold, the wider form, so the estimate of the caption's length is on the careful
    // side.
    titleFont.setBold(true);
    const QFontMetrics title(titleFont);
    // Each button of the title bar is reckoned as a square of the bar's text height, and three of
    // them are allowed for.
    QVERIFY(seen.width >= title.horizontalAdvance(seen.title) + 3 * title.height());
    // The window goes on as before.
    QCOMPARE(viewLines(*form->Memo1), before);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // Sends the last run to the view again; in the row with the missing folder it would otherwise
    // fail once more.
    form->indat->setChecked(false);
    compute(QStringLiteral("50"), QStringLiteral("60"));
    // The "3.", a line of 50 and a line of 10.
    QCOMPARE(form->Memo1->lineCount(), 3);
  }

  void okButtonsCarryNoIconUnderAnyStyle_data() {
    QTest::addColumn<QString>("perLine");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::newRow("the plain box") << "1" << QMessageBox::NoIcon;
    QTest::newRow("the error box") << "abc" << QMessageBox::Critical;
  }

  // Some desktop styles put icons on dialog buttons; the boxes' OK keeps its plain caption.
  void okButtonsCarryNoIconUnderAnyStyle() {
    QFETCH(QString, perLine);
    QFETCH(QMessageBox::Icon, icon);
    const IconButtonsStyle withIcons;
    QMessageBox plain(QMessageBox::NoIcon, QString(), QString(), QMessageBox::Ok);
    // Proves that the style really adds icons to an ordinary box. Without this, a missing icon on
    // the program's boxes would show nothing.
    QVERIFY2(!plain.button(QMessageBox::Ok)->icon().isNull(), "the style puts no icons on buttons");

    BoxSeen seen;
    {
      ModalCloser closer(seen);
      // A value of 1 is a number but too small, which brings the plain box; "abc" is not a number
      // and brings the error box.
      compute(perLine, QStringLiteral("60"));
    }
    QVERIFY(seen.shown);
    QCOMPARE(seen.icon, icon);
    QVERIFY(!seen.okHasIcon);
  }

  void gaugeRepaintsAtOnceUnderTheWaitCursor() {
    GaugeWatcher watcher;
    form->fort->installEventFilter(&watcher);
    // Enough places for the gauge to be repainted at values between start and end.
    compute(QStringLiteral("50"), QStringLiteral("300000"));
    form->fort->removeEventFilter(&watcher);
    // Only synchronous repaints can show values between 0 and 100 while the run holds the loop.
    QVERIFY(std::any_of(watcher.values.begin(), watcher.values.end(),
                        [](int value) { return value > 0 && value < 100; }));
    // Equal neighbours are allowed, so a value may be painted twice, but the gauge must not go
    // back.
    QVERIFY(std::is_sorted(watcher.values.begin(), watcher.values.end()));
    // back() needs at least one value, which the any_of check above has ensured.
    QCOMPARE(watcher.values.back(), 100);
    QVERIFY(watcher.waitCursorAlways);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QCOMPARE(form->fort->progress(), 100);
  }

  void inputDuringTheRunIsDropped() {
    GaugeWatcher watcher;
    bool posted = false;
    watcher.onValue = [&](int value) {
      // A value strictly between 0 and 100 is proof of being in the middle of the run, and the
      // flag keeps it to one set of events.
      if (value > 0 && value < 100 && !posted) {
        posted = true;
        // Posted events wait in the queue while the run holds the loop. They have to come from
        // new, as Qt deletes them itself.
        QCoreApplication::postEvent(
            form->Edit1, new QKeyEvent(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, "7"));
        QCoreApplication::postEvent(
            form->Button1, new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5),
                                           Qt::LeftButton, Qt::LeftButton, {}));
      }
    };
    form->fort->installEventFilter(&watcher);
    compute(QStringLiteral("50"), QStringLiteral("300000"));
    form->fort->removeEventFilter(&watcher);
    // Without this the test could pass with no input ever having been sent.
    QVERIFY(posted);
    // Gives any event still waiting its chance to arrive, so the checks below show that it was
    // dropped and not merely late.
    QCoreApplication::processEvents();
    QCOMPARE(form->Edit1->text(), QStringLiteral("300000"));
    // Only a press was posted, with no release, so a button that had received it would still be
    // down.
    QVERIFY(!form->Button1->isDown());
  }

  void closeDuringTheRunClosesAfterIt_data() {
    QTest::addColumn<QString>("target");  // "" for the view, else a file in a fresh folder
    QTest::addColumn<QString>("error");   // the box the run ends with, if any
    QTest::newRow("to the view") << ""
                                 << "";
    QTest::newRow("to a file") << "pi.txt"
                               << "";
    QTest::newRow("to a file that cannot be written") << "missing/pi.txt"
                                                      << "Ungültiger Dateiname.";
  }

  // The title bar's close button or Alt+F4 during a run: the window system's request reaches
  // the window only once the run lets go of the event loop, among the input that is dropped.
  // It is kept: the output is finished first (the file whole, or its error told), then the
  // window closes.
  void closeDuringTheRunClosesAfterIt() {
    QFETCH(QString, target);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString name = dir.filePath(target);
    // An empty target means the view. The name set in the next line is then just the folder and is
    // not used.
    form->indat->setChecked(!target.isEmpty());
    form->Edit3->setText(name);
    GaugeWatcher watcher;
    bool posted = false;
    watcher.onValue = [&](int value) {
      // As in the test above: once only, and surely within the run.
      if (value > 0 && value < 100 && !posted) {
        posted = true;
        // As the platform delivers the window manager's request.
        QCoreApplication::postEvent(form->windowHandle(), new QCloseEvent);
      }
    };
    form->fort->installEventFilter(&watcher);
    BoxSeen seen;
    {
      // Set up in every row, also where no box is expected, so that an unexpected one is noted and
      // closed instead of blocking the test.
      ModalCloser closer(seen);
      compute(QStringLiteral("50"), QStringLiteral("300000"));
    }
    form->fort->removeEventFilter(&watcher);
    QVERIFY(posted);
    // Hidden as soon as the click returns, with no further turn of the event loop here.
    QVERIFY(!form->isVisible());
    QCOMPARE(seen.shown, !error.isEmpty());
    if (!error.isEmpty()) QCOMPARE(seen.text, error);

    // What the run left behind is what the same run without the request leaves.
    TForm1 calm;
    calm.indat->setChecked(!target.isEmpty());
    const QString calmName = dir.filePath(QStringLiteral("calm.txt"));
    calm.Edit3->setText(calmName);
    calm.Edit2->setText(QStringLiteral("50"));
    calm.Edit1->setText(QStringLiteral("300000"));
    // The second window is not shown, so its handler is called directly instead of being clicked.
    calm.Button1Click(calm.Button1);
    if (target.isEmpty()) {
      // A hidden window keeps its content until cleanup(), so its digits can still be compared.
      QCOMPARE(viewLines(*form->Memo1), viewLines(*calm.Memo1));
    } else if (error.isEmpty()) {
      QFile file(name);
      QFile calmFile(calmName);
      QVERIFY(file.open(QIODevice::ReadOnly) && calmFile.open(QIODevice::ReadOnly));
      // Equal bytes show that the close request did not cut the file short.
      QCOMPARE(file.readAll(), calmFile.readAll());
    } else {
      // The failed run must leave nothing behind under that name.
      QVERIFY(!QFile::exists(name));
    }
  }
};

// Makes the QApplication and runs the tests; the program's own setup follows in initTestCase().
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
