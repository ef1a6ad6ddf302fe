// SPDX-License-Identifier: MIT
// What the start-up tells the desktop: the version from project(VERSION) and the id the desktop
// entry and the metainfo are named by.

#include "ui/application.h"

#include <QApplication>
#include <QTest>

class ApplicationTest : public QObject {
  Q_OBJECT

 private slots:
  void versionAndDesktopEntry() {
    QCOMPARE(QApplication::applicationVersion(), QStringLiteral(PI_VERSION));
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral(PI_APP_ID));
    QCOMPARE(QApplication::applicationName(), QStringLiteral("pi-rechner"));
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ui::setUpApplication(app);
  ApplicationTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "application_test.moc"
