// SPDX-License-Identifier: MIT
// The context menus, the save dialog and the commands behind them, driven through the real window:
// right clicks and keys go through the window system, items are clicked in the open menus.

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "modal_answer.h"
#include "sixty_places.h"
#include "ui/Unit1.h"
#include "ui/application.h"
#include "ui/digit_view.h"
#include "ui/double_click_edit.h"

namespace {

using support::ModalAnswer;

// Records the text of a message box, if one opens, and closes it with its OK button (or, for a
// question, with its first button).
class MessageBoxWatch {
 public:
  MessageBoxWatch()
      : answer_([this](QWidget* modal) {
          auto* box = qobject_cast<QMessageBox*>(modal);
          if (box == nullptr) return false;
          text_ = box->text();
          critical_ = box->icon() == QMessageBox::Critical;
          QAbstractButton* ok = box->button(QMessageBox::Ok);
          (ok != nullptr ? ok : box->buttons().value(0))->click();
          return true;
        }) {}
  QString text() const { return text_; }
  bool critical() const { return critical_; }

 private:
  QString text_;
  bool critical_ = false;
  ModalAnswer answer_;
};

QLineEdit* fileNameField(QFileDialog* dialog) {
  return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// The ways a context menu is asked for: a right click, the menu key as the X11 platform delivers
// it (a key press, then a keyboard request), that request alone, and Shift+F10 (a plain key press,
// as the headless platform delivers the menu key too).
enum class Opening { RightClick, MenuKey, KeyboardRequest, ShiftF10 };

QString clipboardText() { return QGuiApplication::clipboard()->text(); }

const char* const kSixtyPlaces = sixty_places::kFileWithBreaks;

}  // namespace

Q_DECLARE_METATYPE(Opening)

class MenusTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TForm1> form;
  QTemporaryDir folder;

  QAction* item(const QString& name) { return form->findChild<QAction*>(name); }
  QWidget* control(const QString& name) { return form->findChild<QWidget*>(name); }

  // The point a right click on the control goes to: its middle (for Memo1 its viewport's).
  static QWidget* clickTarget(QWidget* widget) {
    auto* area = qobject_cast<QAbstractScrollArea*>(widget);
    return area != nullptr ? area->viewport() : widget;
  }

  void rightClick(QWidget* widget) {
    QWidget* target = clickTarget(widget);
    const QPoint at = target->mapTo(form.get(), target->rect().center());
    QTest::mouseClick(form->windowHandle(), Qt::RightButton, {}, at);
  }

  // The menu that is open, once it has finished rolling open.
  static QMenu* openMenu() {
    (void)QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 1000);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  }

  // Opens the control's menu by a right click and clicks the item in it.
  void choose(const QString& controlName, const QString& itemName) {
    QWidget* widget = control(controlName);
    QAction* action = item(itemName);
    QVERIFY(widget != nullptr && action != nullptr);
    rightClick(widget);
    QMenu* menu = openMenu();
    QVERIFY2(menu != nullptr, "no menu opened");
    QVERIFY(menu->actions().contains(action));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
  }

  QStringList checkedOf(const QStringList& names) {
    QStringList checked;
    for (const QString& name : names) {
      if (item(name)->isChecked()) checked << name;
    }
    return checked;
  }

  // A dialog answer that types a name into the name field and saves, or cancels when empty.
  static bool saveAs(QWidget* modal, const QString& name) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) return false;
    if (name.isEmpty()) {
      dialog->reject();
    } else {
      QLineEdit* field = fileNameField(dialog);
      field->setText(name);
      QTest::keyClick(field, Qt::Key_Return);
    }
    return true;
  }

  // Computes ten places on one line; the spaces in that line show the group size in force.
  QString tenPlacesLine() {
    form->Edit2->setText(QStringLiteral("10"));
    form->Edit1->setText(QStringLiteral("10"));
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    return form->Memo1->lineText(1);
  }

  QString readOutput(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("<no file>");
    return QString::fromLatin1(file.readAll());
  }

 private slots:
  void init() {
    QVERIFY(folder.isValid());
    // The save dialog starts in the folder the program started in.
    QVERIFY(QDir::setCurrent(folder.path()));
    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
  }

  void cleanup() { form.reset(); }

  void grouping_data() {
    QTest::addColumn<QString>("perLine");
    QTest::addColumn<QString>("places");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("newPerLine");
    QTest::addColumn<QString>("newPlaces");
    QTest::addColumn<QString>("errorBox");

    const QString notInteger = QStringLiteral("'%1' ist kein gültiger Integerwert.");
    const QString byZero = QStringLiteral("Gleitkommadivision durch Null.");
    // clang-format off
    QTest::newRow("defaults by 3")          << "50" << "200" << "gr3" << "51" << "204" << "";
    QTest::newRow("back by 5")              << "51" << "204" << "gr5" << "50" << "200" << "";
    QTest::newRow("2.5 to the even 2")      << "50" << "125" << "gr5" << "50" << "100" << "";
    QTest::newRow("3.5 to the even 4")      << "50" << "175" << "gr5" << "50" << "200" << "";
    QTest::newRow("places beyond 32 bits")  << "50" << "2147483647" << "gr5" << "50" << "2147483650" << "";
    QTest::newRow("digits per line beyond 32 bits")
        << "-2147483648" << "200" << "gr3" << "-2147483649" << "200" << notInteger.arg("-2147483649");
    QTest::newRow("digits per line no number") << "abc" << "200" << "gr3" << "abc" << "200" << notInteger.arg("abc");
    QTest::newRow("places no number")       << "52" << "x" << "gr5" << "50" << "x" << notInteger.arg("x");
    QTest::newRow("2 by 5 is 0")            << "2" << "200" << "gr5" << "0" << "200" << byZero;
    QTest::newRow("-1 by 3 is 0")           << "-1" << "7" << "gr3" << "0" << "7" << byZero;
    QTest::newRow("0 places by 0")          << "-2" << "0" << "gr5" << "0" << "0" << "Ungültige Gleitkommaoperation.";
    // clang-format on
  }

  // GroupSize and the checked item change before any failure; the fields as far as they got.
  void grouping() {
    QFETCH(QString, perLine);
    QFETCH(QString, places);
    QFETCH(QString, chosen);
    QFETCH(QString, newPerLine);
    QFETCH(QString, newPlaces);
    QFETCH(QString, errorBox);

    // Groups of 7, neither of the two the commands set: no grouping, and a run at 7 per line.
    choose(QStringLiteral("Edit2"), QStringLiteral("grn"));
    form->Edit2->setText(QStringLiteral("7"));
    form->Edit1->setText(QStringLiteral("7"));
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QCOMPARE(form->Memo1->lineCount(), 2);

    form->Edit2->setText(perLine);
    form->Edit1->setText(places);

    MessageBoxWatch box;
    choose(QStringLiteral("Edit2"), chosen);

    QCOMPARE(form->Edit2->text(), newPerLine);
    QCOMPARE(form->Edit1->text(), newPlaces);
    QCOMPARE(box.text(), errorBox);
    QCOMPARE(box.critical(), !errorBox.isEmpty());
    QCOMPARE(checkedOf({"gr5", "gr3", "grn"}), QStringList{chosen});
    QCOMPARE(tenPlacesLine(), chosen == QLatin1String("gr5") ? QStringLiteral("14159 26535")
                                                             : QStringLiteral("141 592 653 5"));
  }

  void radioItems_data() {
    QTest::addColumn<QString>("controlName");
    QTest::addColumn<QStringList>("group");
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<QStringList>("initiallyChecked");

    QTest::newRow("grouping") << "Edit2" << QStringList{"gr5", "gr3", "grn"}
                              << QStringList{"grn", "gr3", "gr3", "gr5", "grn"}
                              << QStringList{"gr5"};
    QTest::newRow("line mode") << "Edit3" << QStringList{"Zeilenumbruch1", "keinZeilenumbruch1"}
                               << QStringList{"keinZeilenumbruch1", "keinZeilenumbruch1",
                                              "Zeilenumbruch1"}
                               << QStringList{"Zeilenumbruch1"};
  }

  // Exactly one item of a group is checked, always the one chosen last.
  void radioItems() {
    QFETCH(QString, controlName);
    QFETCH(QStringList, group);
    QFETCH(QStringList, choices);
    QFETCH(QStringList, initiallyChecked);

    QCOMPARE(checkedOf(group), initiallyChecked);
    for (const QString& chosen : choices) {
      choose(controlName, chosen);
      QCOMPARE(checkedOf(group), QStringList{chosen});
    }
  }

  void handlersCheckTheirItem_data() {
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QString>("itemName");
    QTest::addColumn<QString>("checkedBefore");

    QTest::newRow("gr5Click") << "gr5Click"
                              << "gr5"
                              << "grn";
    QTest::newRow("gr3Click") << "gr3Click"
                              << "gr3"
                              << "gr5";
    QTest::newRow("grnClick") << "grnClick"
                              << "grn"
                              << "gr3";
    QTest::newRow("Zeilenumbruch1Click") << "Zeilenumbruch1Click"
                                         << "Zeilenumbruch1"
                                         << "keinZeilenumbruch1";
    QTest::newRow("keinZeilenumbruch1Click") << "keinZeilenumbruch1Click"
                                             << "keinZeilenumbruch1"
                                             << "Zeilenumbruch1";
  }

  // A click on a menu item does not check it by itself: each handler, however it is called,
  // checks its own item.
  void handlersCheckTheirItem() {
    QFETCH(QString, handler);
    QFETCH(QString, itemName);
    QFETCH(QString, checkedBefore);

    const std::map<QString, void (TForm1::*)(QObject*)> handlers = {
        {"gr5Click", &TForm1::gr5Click},
        {"gr3Click", &TForm1::gr3Click},
        {"grnClick", &TForm1::grnClick},
        {"Zeilenumbruch1Click", &TForm1::Zeilenumbruch1Click},
        {"keinZeilenumbruch1Click", &TForm1::keinZeilenumbruch1Click},
    };
    item(checkedBefore)->setChecked(true);
    (form.get()->*handlers.at(handler))(nullptr);
    QVERIFY(item(itemName)->isChecked());
    QVERIFY(!item(checkedBefore)->isChecked());
  }

  // "Nicht gruppieren" leaves the fields and GroupSize to the next compute command.
  void noGroupingKeepsFields() {
    form->Edit2->setText(QStringLiteral("52"));
    form->Edit1->setText(QStringLiteral("201"));
    choose(QStringLiteral("Edit2"), QStringLiteral("grn"));
    QCOMPARE(form->Edit2->text(), QStringLiteral("52"));
    QCOMPARE(form->Edit1->text(), QStringLiteral("201"));
    QCOMPARE(tenPlacesLine(), QStringLiteral("1415926535"));
  }

  void contextMenus_data() {
    QTest::addColumn<QString>("controlName");
    QTest::addColumn<Opening>("how");
    QTest::addColumn<QString>("menuName");

    const std::pair<const char*, const char*> menus[] = {{"Memo1", "PopupMenu1"},
                                                         {"Edit2", "PopupMenu2"},
                                                         {"Edit3", "PopupMenu3"},
                                                         {"Edit1", "qt_edit_menu"}};
    for (const auto& [controlName, menuName] : menus) {
      QTest::addRow("%s right click", controlName)
          << controlName << Opening::RightClick << menuName;
      QTest::addRow("%s menu key", controlName) << controlName << Opening::MenuKey << menuName;
      QTest::addRow("%s keyboard request", controlName)
          << controlName << Opening::KeyboardRequest << menuName;
      QTest::addRow("%s Shift+F10", controlName) << controlName << Opening::ShiftF10 << menuName;
    }
  }

  // A control's menu opens at the mouse, or from the keyboard at the control's top-left corner.
  void contextMenus() {
    QFETCH(QString, controlName);
    QFETCH(Opening, how);
    QFETCH(QString, menuName);

    QWidget* widget = control(controlName);
    QPoint expectedAt = widget->mapToGlobal(QPoint(0, 0));
    widget->setFocus();
    if (how == Opening::RightClick) {
      rightClick(widget);
      QWidget* target = clickTarget(widget);
      expectedAt = target->mapToGlobal(target->rect().center());
    } else if (how == Opening::ShiftF10) {
      QTest::keyClick(widget, Qt::Key_F10, Qt::ShiftModifier);
    } else {
      if (how == Opening::MenuKey) QTest::keyClick(widget, Qt::Key_Menu);
      // What the X11 platform makes of the menu key: a request at the middle of the control.
      const QPoint middle = widget->rect().center();
      QContextMenuEvent request(QContextMenuEvent::Keyboard, middle, widget->mapToGlobal(middle));
      QApplication::sendEvent(widget, &request);
    }
    QMenu* menu = openMenu();
    QVERIFY2(menu != nullptr, "no menu opened");
    QCOMPARE(menu->objectName(), menuName);
    QCOMPARE(menu->pos(), expectedAt);
    // From the keyboard the first item that can be chosen is highlighted, for Enter to choose.
    QAction* first = nullptr;
    if (how != Opening::RightClick) {
      const QList<QAction*> items = menu->actions();
      const auto choosable = std::find_if(items.begin(), items.end(), [](const QAction* item) {
        return !item->isSeparator() && item->isVisible() && item->isEnabled();
      });
      QVERIFY(choosable != items.end());
      first = *choosable;
    }
    QCOMPARE(menu->activeAction(), first);
    menu->close();
    // One request, one menu: none is left open or opening behind the one just closed.
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMenu*>(window) != nullptr) QVERIFY(window->isHidden());
    }
  }

  // One Enter after Shift+F10 chooses the first item.
  void oneEnterChoosesTheFirstItemFromTheKeyboard() {
    form->gr3->setChecked(true);
    form->Edit2->setFocus();
    QTest::keyClick(form->Edit2, Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = openMenu();
    QVERIFY2(menu != nullptr, "no menu opened");
    QTest::keyClick(menu, Qt::Key_Return);
    QVERIFY(menu->isHidden());
    QVERIFY(form->gr5->isChecked());
  }

  void menuAnimations_data() {
    QTest::addColumn<QString>("controlName");
    QTest::addColumn<bool>("rolls");
    QTest::newRow("PopupMenu1 rolls") << "Memo1" << true;
    QTest::newRow("PopupMenu2 rolls") << "Edit2" << true;
    QTest::newRow("PopupMenu3 opens with the default") << "Edit3" << false;
    QTest::newRow("the edit menu opens with the default") << "Edit1" << false;
  }

  // PopupMenu1 and PopupMenu2 unroll from their top-left corner to the right and downwards; the
  // others open as the application's effect settings say (here, as headless, without effect), and
  // those settings are the same after any opening as before.
  void menuAnimations() {
    QFETCH(QString, controlName);
    QFETCH(bool, rolls);
    const std::vector<Qt::UIEffect> effects = {Qt::UI_General, Qt::UI_AnimateMenu, Qt::UI_FadeMenu};
    const auto effectSettings = [&] {
      QList<bool> settings;
      for (const Qt::UIEffect effect : effects) settings << QApplication::isEffectEnabled(effect);
      return settings;
    };
    const QList<bool> before = effectSettings();

    rightClick(control(controlName));
    const auto roll = [] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "QRollEffect") == 0 && widget->isVisible()) {
          return widget;
        }
      }
      return static_cast<QWidget*>(nullptr);
    };
    QWidget* rolling = roll();
    QCOMPARE(effectSettings(), before);
    if (!rolls) {
      QVERIFY(rolling == nullptr);
      QVERIFY(QApplication::activePopupWidget() != nullptr);
      QApplication::activePopupWidget()->close();
      return;
    }
    QVERIFY2(rolling != nullptr, "no roll effect");
    // Watched until the menu is open: the corner stays, width and height only grow.
    std::vector<QRect> frames{rolling->geometry()};
    QPointer<QWidget> alive(rolling);
    while (alive && QApplication::activePopupWidget() == nullptr && frames.size() < 10000) {
      QTest::qWait(1);
      if (alive) frames.push_back(alive->geometry());
    }
    QMenu* menu = openMenu();
    QVERIFY2(menu != nullptr, "no menu opened");
    const QRect full = menu->geometry();
    QVERIFY(frames.front().width() < full.width() && frames.front().height() < full.height());
    // Before it is first shown the effect's window has no size, and the headless platform then
    // gives it a frame of its own.
    std::erase_if(frames, [](const QRect& frame) { return frame.isEmpty(); });
    QVERIFY(!frames.empty());
    QVERIFY((frames.front().topLeft() - full.topLeft()).manhattanLength() <= 4);
    bool between = false;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      QCOMPARE(frames[i].topLeft(), frames.front().topLeft());
      if (i > 0) {
        QVERIFY(frames[i].width() >= frames[i - 1].width());
        QVERIFY(frames[i].height() >= frames[i - 1].height());
      }
      between = between || (frames[i].width() < full.width() * 3 / 4 &&
                            frames[i].height() < full.height() * 3 / 4);
    }
    QVERIFY2(between, "the menu did not grow in both directions");
    menu->close();
  }

  // Edit1 keeps Qt's edit menu, in German.
  void placesFieldKeepsStandardMenu() {
    rightClick(form->Edit1);
    QMenu* menu = openMenu();
    QVERIFY2(menu != nullptr, "no menu opened");
    QVERIFY(menu != form->PopupMenu1 && menu != form->PopupMenu2 && menu != form->PopupMenu3);
    QStringList texts;
    for (const QAction* action : menu->actions()) texts << action->text();
    QVERIFY2(texts.contains(QStringLiteral("&Kopieren\tStrg+C")), qPrintable(texts.join('|')));
    menu->close();
  }

  void accessKeys_data() {
    QTest::addColumn<QString>("controlName");
    QTest::addColumn<char>("key");
    QTest::addColumn<QString>("itemName");

    QTest::newRow("A") << "Memo1" << 'a' << "AllesMarkieren1";
    QTest::newRow("K in PopupMenu1") << "Memo1" << 'k' << "Kopieren1";
    QTest::newRow("5") << "Edit2" << '5' << "gr5";
    QTest::newRow("3") << "Edit2" << '3' << "gr3";
    QTest::newRow("N") << "Edit2" << 'n' << "grn";
    QTest::newRow("Z") << "Edit3" << 'z' << "Zeilenumbruch1";
    QTest::newRow("K in PopupMenu3") << "Edit3" << 'k' << "keinZeilenumbruch1";
  }

  // While a menu is open, an item's access key chooses it.
  void accessKeys() {
    QFETCH(QString, controlName);
    QFETCH(char, key);
    QFETCH(QString, itemName);

    QSignalSpy triggered(item(itemName), &QAction::triggered);
    rightClick(control(controlName));
    QMenu* menu = openMenu();
    QVERIFY2(menu != nullptr, "no menu opened");
    QTest::keyClick(menu, key);
    QCOMPARE(triggered.count(), 1);
    QVERIFY(!menu->isVisible());
  }

  void shortcutsAndDefaultItem() {
    QCOMPARE(form->AllesMarkieren1->shortcut().toString(QKeySequence::NativeText),
             QStringLiteral("Strg+A"));
    QCOMPARE(form->Kopieren1->shortcut().toString(QKeySequence::NativeText),
             QStringLiteral("Strg+C"));
    QCOMPARE(form->PopupMenu3->defaultAction(), form->Dateiauswhlen1);
  }

  void selectAllAndCopy_data() {
    QTest::addColumn<bool>("byKeys");
    QTest::newRow("Strg+A, Strg+C in Memo1") << true;
    QTest::newRow("the menu items") << false;
  }

  void selectAllAndCopy() {
    QFETCH(bool, byKeys);

    form->Edit1->setText(QStringLiteral("60"));
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QGuiApplication::clipboard()->clear();
    QSignalSpy selectAll(form->AllesMarkieren1, &QAction::triggered);
    QSignalSpy copy(form->Kopieren1, &QAction::triggered);

    if (byKeys) {
      form->Memo1->setFocus();
      QTest::keyClick(form->Memo1, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(form->Memo1, Qt::Key_C, Qt::ControlModifier);
    } else {
      choose(QStringLiteral("Memo1"), QStringLiteral("AllesMarkieren1"));
      choose(QStringLiteral("Memo1"), QStringLiteral("Kopieren1"));
    }
    QCOMPARE(selectAll.count(), 1);
    QCOMPARE(copy.count(), 1);
    QCOMPARE(clipboardText(), QString::fromLatin1(kSixtyPlaces));
  }

  // The shortcuts belong to the view: elsewhere in the window Strg+A selects nothing there.
  void shortcutsOnlyInView() {
    form->Edit1->setText(QStringLiteral("60"));
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QSignalSpy selectAll(form->AllesMarkieren1, &QAction::triggered);
    form->Button1->setFocus();
    QTest::keyClick(form->Button1, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(selectAll.count(), 0);
    QVERIFY(!form->Memo1->hasSelection());
  }

  void saveDialog_data() {
    QTest::addColumn<bool>("byDoubleClick");
    QTest::addColumn<QString>("typed");  // empty: cancel
    QTest::addColumn<QString>("newEdit3");
    QTest::addColumn<bool>("toFile");

    QTest::newRow("menu, confirmed, suffix added") << false << "erste"
                                                   << "erste.txt" << false;
    QTest::newRow("menu, existing file taken without question") << false << "alt.txt"
                                                                << "alt.txt" << false;
    QTest::newRow("menu, cancelled") << false << ""
                                     << "" << false;
    QTest::newRow("double click, confirmed") << true << "zweite.txt"
                                             << "zweite.txt" << true;
    QTest::newRow("double click, cancelled") << true << ""
                                             << "" << true;
  }

  // Edit3 takes the full name only when the dialog is confirmed; a double click also switches file
  // output on, confirmed or not.
  void saveDialog() {
    QFETCH(bool, byDoubleClick);
    QFETCH(QString, typed);
    QFETCH(QString, newEdit3);
    QFETCH(bool, toFile);

    QFile existing(folder.filePath(QStringLiteral("alt.txt")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();

    QString title;
    QString initialName;
    QString filter;
    // A question before an existing file is taken would open a message box.
    MessageBoxWatch question;
    ModalAnswer answer([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (dialog == nullptr) return false;
      title = dialog->windowTitle();
      initialName = fileNameField(dialog)->text();
      filter = dialog->nameFilters().join(u'|');
      return saveAs(dialog, typed);
    });
    if (byDoubleClick) {
      QTest::mouseDClick(form->Edit3, Qt::LeftButton);
    } else {
      choose(QStringLiteral("Edit3"), QStringLiteral("Dateiauswhlen1"));
    }
    QVERIFY(answer.answered());
    QCOMPARE(title, QStringLiteral("Pi Speichern unter ..."));
    QCOMPARE(initialName, QStringLiteral("Pi.txt"));
    QCOMPARE(filter, QStringLiteral("Textdatei (*.txt)"));
    QCOMPARE(question.text(), QString());
    QCOMPARE(form->Edit3->text(), newEdit3.isEmpty() ? QString() : folder.filePath(newEdit3));
    QCOMPARE(form->indat->isChecked(), toFile);
  }

  void saveDialogReopensAtLastConfirmed_data() {
    // Each visit: "+name" confirms the name typed (a full path when it starts with "{other}"),
    // "-name" goes to the other folder, types the name and cancels. {other} is a second folder.
    QTest::addColumn<QStringList>("visits");
    QTest::addColumn<QString>("edit3");  // after the visits
    QTest::addColumn<QString>("reopenedIn");
    QTest::addColumn<QString>("reopenedName");
    // clang-format off
    QTest::newRow("a first cancel keeps Pi.txt where the program started")
        << QStringList{"-verworfen.txt"} << "" << "{start}" << "Pi.txt";
    QTest::newRow("a cancel keeps the last confirmed name")
        << QStringList{"+gewaehlt.txt", "-verworfen.txt"} << "{start}/gewaehlt.txt"
        << "{start}" << "gewaehlt.txt";
    QTest::newRow("a typed full path without suffix: its folder, the name with .txt")
        << QStringList{"+{other}/neu"} << "{other}/neu.txt" << "{other}" << "neu.txt";
    QTest::newRow("a bare name after a typed full path lands in that path's folder")
        << QStringList{"+{other}/clip1.txt", "+foo.dat"} << "{other}/foo.dat" << "{other}"
        << "foo.dat";
    // clang-format on
  }

  // The dialog reopens at the last confirmed full name, its folder and its name with the suffix,
  // whatever Edit3 says, a cancelled visit did, or a full path typed into the name field.
  void saveDialogReopensAtLastConfirmed() {
    QFETCH(QStringList, visits);
    QFETCH(QString, edit3);
    QFETCH(QString, reopenedIn);
    QFETCH(QString, reopenedName);
    QTemporaryDir other;
    const auto place = [&](QString text) {
      return text.replace(QStringLiteral("{other}"), other.path())
          .replace(QStringLiteral("{start}"), folder.path());
    };
    for (const QString& visit : visits) {
      const QString name = place(visit.mid(1));
      const bool confirm = visit.startsWith(u'+');
      ModalAnswer answer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr) return false;
        if (confirm) return saveAs(dialog, name);
        dialog->setDirectory(other.path());
        fileNameField(dialog)->setText(name);
        dialog->reject();
        return true;
      });
      form->Dateiauswhlen1Click(nullptr);
      QVERIFY(answer.answered());
    }
    QCOMPARE(form->Edit3->text(), place(edit3));

    form->Edit3->setText(other.filePath(QStringLiteral("getippt.txt")));
    QString folderShown;
    QString nameShown;
    ModalAnswer answer([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (dialog == nullptr) return false;
      folderShown = dialog->directory().absolutePath();
      nameShown = fileNameField(dialog)->text();
      dialog->reject();
      return true;
    });
    form->Dateiauswhlen1Click(nullptr);
    QCOMPARE(folderShown, QDir(place(reopenedIn)).absolutePath());
    QCOMPARE(nameShown, reopenedName);
    QCOMPARE(form->Edit3->text(), other.filePath(QStringLiteral("getippt.txt")));
  }

  // Sizes and dates in German whatever the machine's locale (the test runs in an English one),
  // and every column of the list in sight as the dialog opens.
  void saveDialogListsInGermanWithEveryColumn() {
    QVERIFY2(QLocale::system().language() != QLocale::German, "the test needs another locale");
    QFile file(folder.filePath(QStringLiteral("gross.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1500, '3'));
    file.close();
    const QLocale german(QLocale::German, QLocale::Germany);
    const QString size = german.formattedDataSize(1500);
    const QString date = german.toString(QFileInfo(file).lastModified(), QLocale::ShortFormat);

    QString sizeShown;
    QString dateShown;
    QString typeShown;
    int typeWidth = 0;
    int typeNeeded = 0;
    int columnsWidth = 0;
    int room = 0;
    int polls = 0;
    ModalAnswer answer([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (dialog == nullptr) return false;
      auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
      if (list == nullptr) return false;
      const QModelIndexList found =
          list->model()->match(list->model()->index(0, 0, list->rootIndex()), Qt::DisplayRole,
                               QStringLiteral("gross.txt"), 1, Qt::MatchExactly);
      // The folder is read in the background; ask again until it is there, a few seconds at most.
      if (found.isEmpty() && ++polls < 1000) return false;
      if (found.isEmpty()) {
        dialog->reject();
        return true;
      }
      sizeShown = found.front().siblingAtColumn(1).data().toString();
      dateShown = found.front().siblingAtColumn(3).data().toString();
      typeShown = found.front().siblingAtColumn(2).data().toString();
      typeWidth = list->header()->sectionSize(2);
      // The text with the cell's margins on both sides.
      typeNeeded = list->fontMetrics().horizontalAdvance(typeShown) +
                   2 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 2;
      columnsWidth = list->header()->length();
      room = list->viewport()->width();
      dialog->reject();
      return true;
    });
    form->Dateiauswhlen1Click(nullptr);
    QVERIFY(answer.answered());
    QCOMPARE(sizeShown, size);
    QCOMPARE(dateShown, date);
    QVERIFY2(typeWidth >= typeNeeded, qPrintable(QStringLiteral("\"%1\" needs %2, has %3")
                                                     .arg(typeShown)
                                                     .arg(typeNeeded)
                                                     .arg(typeWidth)));
    QVERIFY2(columnsWidth <= room,
             qPrintable(QStringLiteral("%1 > %2").arg(columnsWidth).arg(room)));
  }

  // Enter on a name the completion list shows closes the dialog and the list with it: nothing
  // of the dialog stays on screen, and the next right click opens its menu.
  void saveDialogTakesItsCompletionListAlong() {
    QFile existing(folder.filePath(QStringLiteral("altbekannt.txt")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();
    QPointer<QWidget> list;
    bool typed = false;
    int polls = 0;
    ModalAnswer answer([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (dialog == nullptr) return false;
      QLineEdit* field = fileNameField(dialog);
      if (!typed) {
        // The folder is read in the background; the completion has nothing to offer before.
        auto* files = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        const bool listed =
            files != nullptr &&
            !files->model()
                 ->match(files->model()->index(0, 0, files->rootIndex()), Qt::DisplayRole,
                         QStringLiteral("altbekannt.txt"), 1, Qt::MatchExactly)
                 .isEmpty();
        if (!listed && ++polls < 1000) return false;
        typed = true;
        polls = 0;
        field->clear();
        QTest::keyClicks(field, QStringLiteral("altbekannt.txt"));
        return false;
      }
      list = field->completer() != nullptr ? field->completer()->popup() : nullptr;
      if ((list == nullptr || !list->isVisible()) && ++polls < 1000) return false;
      if (list == nullptr || !list->isVisible()) {
        dialog->reject();
        return true;
      }
      // The key goes where the user's goes: to the list, which has the keyboard while it is open.
      QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Return);
      return true;
    });
    form->Dateiauswhlen1Click(nullptr);
    QVERIFY(answer.answered());
    QVERIFY2(list != nullptr && form->Edit3->text() != QString(),
             "the completion list never opened");
    QCOMPARE(form->Edit3->text(), folder.filePath(QStringLiteral("altbekannt.txt")));
    QCoreApplication::processEvents();
    QVERIFY(!list->isVisible());
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    rightClick(form->Memo1);
    QCOMPARE(openMenu(), form->PopupMenu1);
    QApplication::activePopupWidget()->close();
  }

  // Qt's dialog would keep its folders and column widths in the user's settings for the next
  // start; the program keeps nothing.
  void saveDialogLeavesNoSettings() {
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) QSKIP("needs XDG_CONFIG_HOME set for the test");
    QDir(config).removeRecursively();
    QVERIFY(QDir().mkpath(config));
    {
      ModalAnswer answer([](QWidget* modal) { return saveAs(modal, QStringLiteral("x.txt")); });
      form->Dateiauswhlen1Click(nullptr);
      QVERIFY(answer.answered());
    }
    form.reset();
    QCOMPARE(QDir(config).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
  }

  void lineMode_data() {
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<QString>("file");

    QTest::newRow("kein Zeilenumbruch: one line")
        << QStringList{"keinZeilenumbruch1"} << sixty_places::kFileWithoutBreaks;
    QTest::newRow("back to Zeilenumbruch")
        << QStringList{"keinZeilenumbruch1", "Zeilenumbruch1"} << kSixtyPlaces;
  }

  // The line mode chosen in the menu is the one the next file output uses.
  void lineMode() {
    QFETCH(QStringList, choices);
    QFETCH(QString, file);

    for (const QString& chosen : choices) choose(QStringLiteral("Edit3"), chosen);
    const QString path = folder.filePath(QStringLiteral("zeilen.txt"));
    form->Edit3->setText(path);
    form->indat->setChecked(true);
    form->Edit1->setText(QStringLiteral("60"));
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QCOMPARE(readOutput(path), file);
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The German texts, as the program loads them: "Strg+A", the edit menu.
  if (!ui::setUpApplication(app)) qWarning("Qt's German texts are missing");
  MenusTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "menus_test.moc"
