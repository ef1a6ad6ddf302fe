// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QString>

class QApplication;

namespace ui {

// The application title: a short credit naming the program and its maker. It captions the plain
// message box and the standard error box.
QString applicationTitle();

// The red pi sign, as the window's and the program's icon.
QIcon programIcon();

// What the program sets up before its window opens: its name, Qt's German texts (edit menus,
// dialogs, key names), substitutes for the window's font families, the icon, and the heap's
// thresholds (ui/heap.h). Returns false
// when the German texts could not be loaded (the program still runs, in Qt's English).
bool setUpApplication(QApplication& app);

}  // namespace ui
