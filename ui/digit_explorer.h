// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <cstdint>
#include <optional>
#include <string>

class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QWidget;

namespace ui {

class DigitView;

// What people do with the digits once they have them, on the digits the view shows: find a
// digit string (and the next one), go to a place, see how often each digit occurs. Its items
// stand in the view's own menu and work by their shortcuts while the view has the focus.
class DigitExplorer : public QObject {
 public:
  DigitExplorer(DigitView* view, QMenu* viewMenu, QWidget* window);

  QAction* Suchen1 = nullptr;        // "Suchen..."  Strg+F
  QAction* Weitersuchen1 = nullptr;  // "Weitersuchen"  F3
  QAction* GeheZuStelle1 = nullptr;  // "Gehe zu Stelle..."  Strg+G
  QAction* Statistik1 = nullptr;     // "Statistik..."

  // The find dialog, once it has been opened (for tests and screenshots).
  QDialog* findDialog() const { return findDialog_; }
  // Selects the decimals of places [first, first + length) in the view, across group spaces and
  // line breaks, and scrolls them into sight.
  static void selectPlaces(DigitView* view, std::int64_t first, std::int64_t length);

 private:
  void openFind();
  void placeBesideTheWindow();
  void search();
  void searchNext();
  void findNext();
  bool lastHitSelected() const;
  void goToPlace();
  std::optional<std::int64_t> askPlace(std::int64_t places);
  void showStatistics();
  void answer(const QString& text);
  void report(const QString& text);
  bool haveDigits();

  DigitView* view_;
  QWidget* window_;
  QDialog* findDialog_ = nullptr;
  QLineEdit* pattern_ = nullptr;
  QLabel* result_ = nullptr;
  std::string lastPattern_;
  std::int64_t lastPlace_ = 0;
};

}  // namespace ui
