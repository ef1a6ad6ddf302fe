// SPDX-License-Identifier: MIT
// The window program as a user drives it to write a file: the places and the file name typed in,
// "in Datei" checked, the compute button pressed once. Started as the program itself is, with the
// same set-up, so that the tests can signal it while it writes.
//
// Usage: window_writer PLACES FILE. Exits 0 once the button's work is done, 1 if the window
// showed a box instead of writing.

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "ui/Unit1.h"
#include "ui/application.h"
#include "ui/double_click_edit.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  QApplication app(argc, argv);
  ui::setUpApplication(app);
  TForm1 Form1;
  Form1.show();
  Form1.Edit1->setText(QString::fromLocal8Bit(argv[1]));
  Form1.Edit3->setText(QFile::decodeName(argv[2]));
  Form1.indat->setChecked(true);

  // A box would wait for a click that never comes: close it and say so.
  bool boxShown = false;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      boxShown = true;
      box->close();
    }
  });
  closer.start(20);
  Form1.Button1->click();
  return boxShown ? 1 : 0;
}
