// SPDX-License-Identifier: MIT
// The window program: sets up the application, opens the main window and runs until it is
// closed.
//
// SIGTERM, SIGINT and SIGHUP keep their default action and end the window at once: it holds
// nothing that would be lost (nothing persists), and a run holds the event loop, so a quit
// through the loop would wait for the run to end. A file being written cleans up after itself on
// those signals (output/interrupt_cleanup.h).

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "ui/Unit1.h"
#include "ui/application.h"

namespace {

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

int main(int argc, char** argv) {
  // Without a display Qt aborts with an English message about plugins; say what is missing and
  // how to get it instead. A platform chosen by hand (offscreen, vnc, ...) needs no display.
  if (!set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
    std::fputs(
        "pi-rechner: Keine grafische Anzeige gefunden (weder DISPLAY noch WAYLAND_DISPLAY ist "
        "gesetzt).\n"
        "Starten Sie das Programm in einer grafischen Sitzung oder über \"ssh -X\", oder ohne "
        "Bildschirm mit \"xvfb-run pi-rechner\" (Paket xvfb).\n",
        stderr);
    return 1;
  }
  QApplication app(argc, argv);
  ui::setUpApplication(app);
  TForm1 Form1;
  Form1.show();
  return QApplication::exec();
}
