// SPDX-License-Identifier: MIT
#pragma once

// The main window of the program.
//
// Who builds what:
// - Unit1.cpp builds the window: every control below, its defaults, the docking of Panel1, Memo1,
//   Label1, Label2 and Edit3, the resize rule (FormResize) and the compute command (Button1Click).
// - Unit1_menus.cpp builds the context menus and the field commands: createMenus() creates
//   PopupMenu1..3, all their QAction items (with their initial checked states: gr5 and
//   Zeilenumbruch1 checked) and SaveDialog1, and wires them up: the handlers, the context menus of
//   Memo1, Edit2 and Edit3, and Edit3's doubleClicked() signal to Edit3DblClick(Edit3).
//   The constructor calls createMenus() once every control exists, so every menu and item
//   exists for as long as the window does.
// - Hints are stored as status tips (there is no status bar, so none is shown); no control gets a
//   tool tip.

#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <string>

#include "compute/compute_command.h"

class QAction;
class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace ui {
class DigitExplorer;
class DigitView;
class DoubleClickEdit;
class PieGauge;
}  // namespace ui

class TForm1 : public QWidget, private compute::Host {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The controls, named as the rest of the program and the tests refer to them.
  ui::DigitView* Memo1 = nullptr;
  QWidget* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* Button1 = nullptr;
  ui::PieGauge* fort = nullptr;
  QLabel* Label4 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QLabel* Label5 = nullptr;
  QCheckBox* indat = nullptr;
  ui::DoubleClickEdit* Edit3 = nullptr;

  // Context menus, their items and the save dialog, created by createMenus().
  QMenu* PopupMenu1 = nullptr;
  QAction* AllesMarkieren1 = nullptr;
  QAction* N1 = nullptr;
  QAction* Kopieren1 = nullptr;
  QMenu* PopupMenu2 = nullptr;
  QAction* gr5 = nullptr;
  QAction* gr3 = nullptr;
  QAction* grn = nullptr;
  QMenu* PopupMenu3 = nullptr;
  QAction* Dateiauswhlen1 = nullptr;
  QAction* N2 = nullptr;
  QAction* Zeilenumbruch1 = nullptr;
  QAction* keinZeilenumbruch1 = nullptr;
  QFileDialog* SaveDialog1 = nullptr;
  // Find, go to a place and the statistics, at the end of PopupMenu1.
  ui::DigitExplorer* explorer = nullptr;

  // Event handlers. Sender is the object that raised the event (may be nullptr).
  void Button1Click(QObject* Sender);
  void FormResize(QObject* Sender);
  void AllesMarkieren1Click(QObject* Sender);
  void Kopieren1Click(QObject* Sender);
  void gr5Click(QObject* Sender);
  void gr3Click(QObject* Sender);
  void grnClick(QObject* Sender);
  void Dateiauswhlen1Click(QObject* Sender);
  void Zeilenumbruch1Click(QObject* Sender);
  void keinZeilenumbruch1Click(QObject* Sender);
  void Edit3DblClick(QObject* Sender);

  // The standard error box: error icon, "OK", the application title as caption, the error's text
  // with a full stop appended when its last character orders after ".".
  void ShowException(const std::exception& error);
  // Runs a command and reports any exception it throws in the standard error box; the window then
  // goes on as before.
  void runGuarded(const std::function<void()>& command);
  // The plain message box: no icon, one "OK" that Enter and Esc trigger.
  void ShowMessage(const QString& text);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void createControls();
  void createMenus();
  void dockControls();
  void focusPlacesField();
  void nameControls();

  void groupDigits(std::int32_t groupSize, QAction* item);

  // compute::Host
  void setBusy(bool busy) override;
  void progress(int percent) override;
  void plainMessage(const std::string& text) override;
  bool toFile() const override;
  std::string fileName() const override;
  bool lineBreaks() const override;
  void showInView(output::Layout layout) override;

  // Kept from one command to the next for as long as the window lives.
  compute::State state_;
  // The save dialog's start name for its next opening, a full path.
  QString lastConfirmedName_;
  bool busy_ = false;
  // The window was asked to close while a run held it.
  bool closeAfterRun_ = false;
  bool shownOnce_ = false;
};
