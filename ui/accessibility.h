// SPDX-License-Identifier: MIT
#pragma once

namespace ui {

// What screen readers learn of the program's own controls through Qt's accessibility interfaces:
// the main window is a window, the pie gauge a progress bar with its value, the digit view a
// read-only multi-line text whose characters, caret, selection and character positions can be
// asked for. Installed once; the controls call it as they are created.
void installAccessibility();

}  // namespace ui
