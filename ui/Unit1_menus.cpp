// SPDX-License-Identifier: MIT
// The context menus of Memo1, Edit2 and Edit3, the save dialog and the commands behind them.

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <functional>
#include <utility>

#include "Unit1.h"
#include "compute/field_commands.h"
#include "ui/digit_explorer.h"
#include "ui/digit_view.h"
#include "ui/double_click_edit.h"
#include "ui/save_dialog.h"

namespace {

// The menu key, and Shift+F10 that desktops give the same meaning.
bool isMenuKey(const QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const QKeyCombination keys = static_cast<const QKeyEvent*>(event)->keyCombination();
  return keys == QKeyCombination(Qt::Key_Menu) ||
         keys == QKeyCombination(Qt::ShiftModifier, Qt::Key_F10);
}

// Qt's roll effect for one opening: the menu unrolls from its top-left corner, to the right and
// downwards (Qt picks those directions for a menu that opens below and right of where it was
// asked for). The effect settings are the application's, so they are put back at once for the
// menus that open with the desktop's default.
class RolledOpening {
 public:
  RolledOpening() {
    general_ = QApplication::isEffectEnabled(Qt::UI_General);
    // The other settings read as off while the general one is off; switched on, they tell.
    QApplication::setEffectEnabled(Qt::UI_General, true);
    animate_ = QApplication::isEffectEnabled(Qt::UI_AnimateMenu);
    fade_ = QApplication::isEffectEnabled(Qt::UI_FadeMenu);
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu, true);
    QApplication::setEffectEnabled(Qt::UI_FadeMenu, false);
  }
  RolledOpening(const RolledOpening&) = delete;
  RolledOpening& operator=(const RolledOpening&) = delete;
  ~RolledOpening() {
    QApplication::setEffectEnabled(Qt::UI_FadeMenu, fade_);
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu, animate_);
    QApplication::setEffectEnabled(Qt::UI_General, general_);
  }

 private:
  bool general_ = false;
  bool animate_ = false;
  bool fade_ = false;
};

enum class Animation { Rolled, Default };

// Opens a control's menu: at the mouse for a right click, at the control's top-left corner from
// the keyboard (the menu key or Shift+F10).
//
// Not every platform turns the menu key into a context-menu event (the X11 one does, the headless
// one does not), and none does so for Shift+F10, so the key press itself opens the menu too; where
// both arrive, the second finds the menu already open or opening. A right click on Memo1 lands on
// its viewport, which leaves the request to Memo1 itself, so watching the control is enough.
class ContextMenuOpener : public QObject {
 public:
  // menu gives the menu to open: the same one each time, or a new one that closes itself.
  ContextMenuOpener(QWidget* control, std::function<QMenu*()> menu, Animation animation)
      : QObject(control), control_(control), menu_(std::move(menu)), animation_(animation) {
    control->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::ContextMenu) {
      const auto* request = static_cast<QContextMenuEvent*>(event);
      if (request->reason() == QContextMenuEvent::Mouse) {
        open(request->globalPos(), false);
      } else {
        open(topLeft(), true);
      }
      return true;
    }
    if (isMenuKey(event)) {
      open(topLeft(), true);
      return true;
    }
    return false;
  }

 private:
  QPoint topLeft() const { return control_->mapToGlobal(QPoint(0, 0)); }

  // Opened from the keyboard, the menu has its first item highlighted, so that one Enter
  // chooses it.
  void open(QPoint at, bool fromKeyboard) {
    // While it rolls open a menu is neither visible nor hidden.
    if (open_ != nullptr && !open_->isHidden()) return;
    open_ = menu_();
    if (animation_ == Animation::Rolled) {
      RolledOpening rolled;
      open_->popup(at);
    } else {
      open_->popup(at);
    }
    if (fromKeyboard) open_->setActiveAction(firstItem(open_));
  }

  static QAction* firstItem(const QMenu* menu) {
    for (QAction* item : menu->actions()) {
      if (!item->isSeparator() && item->isVisible() && item->isEnabled()) return item;
    }
    return nullptr;
  }

  QWidget* control_;
  std::function<QMenu*()> menu_;
  Animation animation_;
  QPointer<QMenu> open_;
};

void attachMenu(QWidget* control, QMenu* menu, Animation animation) {
  new ContextMenuOpener(
      control, [menu] { return menu; }, animation);
}

// Qt's own edit menu, in the program's language, opened the same ways as the program's menus.
void attachStandardMenu(QLineEdit* field) {
  new ContextMenuOpener(
      field,
      [field] {
        QMenu* menu = field->createStandardContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        return menu;
      },
      Animation::Default);
}

// A menu item: its object name (as the rest of the program and the tests refer to it), its caption
// and, if it has one, its hint.
struct Item {
  const char* name;
  const char* caption;
  const char* hint = nullptr;
};

QAction* addItem(QMenu* menu, const Item& item, const std::function<void()>& onChosen) {
  QAction* action = menu->addAction(QString::fromUtf8(item.caption));
  action->setObjectName(QLatin1String(item.name));
  if (item.hint != nullptr) action->setStatusTip(QString::fromUtf8(item.hint));
  QObject::connect(action, &QAction::triggered, menu, onChosen);
  return action;
}

// A checkable item of an exclusive group: it shows the round mark of a radio item.
QAction* addRadioItem(QMenu* menu, QActionGroup* group, const Item& item, bool checked,
                      const std::function<void()>& onChosen) {
  QAction* action = addItem(menu, item, onChosen);
  action->setCheckable(true);
  action->setChecked(checked);
  group->addAction(action);
  return action;
}

QAction* addSeparator(QMenu* menu, const char* name) {
  QAction* separator = menu->addSeparator();
  separator->setObjectName(QLatin1String(name));
  return separator;
}

QMenu* namedMenu(const char* name, QWidget* window) {
  auto* menu = new QMenu(window);
  menu->setObjectName(QLatin1String(name));
  return menu;
}

QActionGroup* exclusiveGroup(QMenu* menu) {
  auto* group = new QActionGroup(menu);
  group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
  return group;
}

// Works while Memo1 (or its viewport) has the focus, and nowhere else in the window.
void addViewShortcut(QWidget* view, QAction* item, QKeyCombination keys) {
  item->setShortcut(QKeySequence(keys));
  item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  view->addAction(item);
}

}  // namespace

// gr5Click and gr3Click. GroupSize and the checked item change first, and Edit2 takes its new
// text before the places are adjusted, so each failure leaves exactly the fields it has not
// reached untouched.
void TForm1::groupDigits(std::int32_t groupSize, QAction* item) {
  state_.GroupSize = groupSize;
  item->setChecked(true);
  runGuarded([this, groupSize] {
    Edit2->setText(
        QString::fromStdString(compute::perLineForGroup(Edit2->text().toStdString(), groupSize)));
    Edit1->setText(QString::fromStdString(
        compute::placesForPerLine(Edit2->text().toStdString(), Edit1->text().toStdString())));
  });
}

void TForm1::createMenus() {
  PopupMenu1 = namedMenu("PopupMenu1", this);
  AllesMarkieren1 = addItem(PopupMenu1, {"AllesMarkieren1", "&Alles Markieren"},
                            [this] { AllesMarkieren1Click(AllesMarkieren1); });
  N1 = addSeparator(PopupMenu1, "N1");
  Kopieren1 =
      addItem(PopupMenu1, {"Kopieren1", "&Kopieren"}, [this] { Kopieren1Click(Kopieren1); });
  addViewShortcut(Memo1, AllesMarkieren1, Qt::CTRL | Qt::Key_A);
  addViewShortcut(Memo1, Kopieren1, Qt::CTRL | Qt::Key_C);
  explorer = new ui::DigitExplorer(Memo1, PopupMenu1, this);
  attachMenu(Memo1, PopupMenu1, Animation::Rolled);

  PopupMenu2 = namedMenu("PopupMenu2", this);
  QActionGroup* grouping = exclusiveGroup(PopupMenu2);
  gr5 = addRadioItem(
      PopupMenu2, grouping,
      {"gr5", "&5 Ziffern gruppieren", "Nach 5 Ziffern wird ein Leerzeichen eingefügt"}, true,
      [this] { gr5Click(gr5); });
  gr3 = addRadioItem(
      PopupMenu2, grouping,
      {"gr3", "&3 Ziffern gruppieren", "Nach 3 Ziffern wird ein Leerzeichen eingefügt"}, false,
      [this] { gr3Click(gr3); });
  grn = addRadioItem(PopupMenu2, grouping,
                     {"grn", "&Nicht gruppieren", "Keine zwischengeschobenen Leerzeichen"}, false,
                     [this] { grnClick(grn); });
  attachMenu(Edit2, PopupMenu2, Animation::Rolled);

  PopupMenu3 = namedMenu("PopupMenu3", this);
  Dateiauswhlen1 = addItem(PopupMenu3, {"Dateiauswhlen1", "&Datei auswählen"},
                           [this] { Dateiauswhlen1Click(Dateiauswhlen1); });
  PopupMenu3->setDefaultAction(Dateiauswhlen1);
  N2 = addSeparator(PopupMenu3, "N2");
  QActionGroup* lineMode = exclusiveGroup(PopupMenu3);
  Zeilenumbruch1 = addRadioItem(PopupMenu3, lineMode, {"Zeilenumbruch1", "&Zeilenumbruch"}, true,
                                [this] { Zeilenumbruch1Click(Zeilenumbruch1); });
  keinZeilenumbruch1 =
      addRadioItem(PopupMenu3, lineMode, {"keinZeilenumbruch1", "&kein Zeilenumbruch"}, false,
                   [this] { keinZeilenumbruch1Click(keinZeilenumbruch1); });
  attachMenu(Edit3, PopupMenu3, Animation::Default);
  attachStandardMenu(Edit1);
  connect(Edit3, &ui::DoubleClickEdit::doubleClicked, this, [this] { Edit3DblClick(Edit3); });

  SaveDialog1 = ui::createSaveDialog(this);
  SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
  // Until a name is confirmed the dialog opens at "Pi.txt" in the folder the program started in.
  lastConfirmedName_ = QDir::current().absoluteFilePath(QStringLiteral("Pi.txt"));
}

void TForm1::AllesMarkieren1Click(QObject* /*Sender*/) { Memo1->selectAll(); }

void TForm1::Kopieren1Click(QObject* /*Sender*/) { Memo1->copy(); }

void TForm1::gr5Click(QObject* /*Sender*/) { groupDigits(5, gr5); }

void TForm1::gr3Click(QObject* /*Sender*/) { groupDigits(3, gr3); }

// The fields stay; the next compute command sets GroupSize from the digits per line.
void TForm1::grnClick(QObject* /*Sender*/) { grn->setChecked(true); }

void TForm1::Dateiauswhlen1Click(QObject* /*Sender*/) {
  // The dialog opens at the last confirmed full name, not at Edit3's nor where a cancelled or a
  // confirmed visit left its folder and name field: a typed full path moves neither by itself.
  ui::openAt(SaveDialog1, lastConfirmedName_);
  if (SaveDialog1->exec() != QDialog::Accepted) return;
  lastConfirmedName_ = SaveDialog1->selectedFiles().value(0);
  Edit3->setText(QDir::toNativeSeparators(lastConfirmedName_));
}

void TForm1::Zeilenumbruch1Click(QObject* /*Sender*/) { Zeilenumbruch1->setChecked(true); }

void TForm1::keinZeilenumbruch1Click(QObject* /*Sender*/) { keinZeilenumbruch1->setChecked(true); }

// Choosing the file by double click also switches file output on, even when the dialog is
// cancelled.
void TForm1::Edit3DblClick(QObject* /*Sender*/) {
  Dateiauswhlen1Click(Edit3);
  indat->setChecked(true);
}
