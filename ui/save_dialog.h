// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QFileDialog;
class QWidget;

namespace ui {

// SaveDialog1: Qt's own save dialog (it speaks the program's language and has no read-only box to
// hide) with the title, the one filter, the default suffix and the start name "Pi.txt"; it asks
// nothing before an existing file is taken. Sizes and dates in its list are German whatever the
// machine's locale, and it opens large enough to show the list's columns uncut.
QFileDialog* createSaveDialog(QWidget* parent);

// Points the dialog at a full file name: its folder, and its name in the name field.
void openAt(QFileDialog* dialog, const QString& fullName);

}  // namespace ui
