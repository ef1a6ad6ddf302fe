// The window program: sets up the application, opens Form1 and runs until it is closed.
//
// SIGTERM, SIGINT and SIGHUP keep their default action and end the window at once: it holds
// nothing that would be lost (nothing persists), and a run holds the event loop, so a quit
// through the loop would wait for the run to end. A file being written cleans up after itself on
// those signals (output/interrupt_cleanup.h).

#include <QApplication>

#include "ui/Unit1.h"
#include "ui/application.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ui::setUpApplication(app);
  TForm1 Form1;
  Form1.show();
  return QApplication::exec();
}
