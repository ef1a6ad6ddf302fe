// The window program: sets up the application, opens Form1 and runs until it is closed.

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
