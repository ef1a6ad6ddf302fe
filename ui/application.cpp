// SPDX-License-Identifier: MIT
#include "ui/application.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

#include "app/version.h"
#include "ui/heap.h"

namespace ui {

namespace {

// The window asks for classic font names that a Linux desktop seldom has; these are their
// look-alikes on a Debian desktop, with a second choice each in case the first is not installed.
// Without an explicit substitute a sans-serif name can resolve to a monospaced face.
void substituteFonts() {
  QFont::insertSubstitutions(QStringLiteral("Times New Roman"),
                             {QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")});
  QFont::insertSubstitutions(QStringLiteral("Courier New"), {QStringLiteral("Liberation Mono"),
                                                             QStringLiteral("DejaVu Sans Mono")});
  QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                             {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
}

// Qt's file dialog keeps its folder history, last folder and column widths in the user's settings
// and brings them back at the next start; the program keeps nothing from one run to the next. The
// settings are sent below a device, where no file or folder can ever be made: Qt's writes fail
// quietly, and a run ended by a signal leaves nothing behind either.
void keepQtSettingsNowhere() {
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
  }
}

bool loadGermanTexts(QApplication& app) {
  auto* translator = new QTranslator(&app);
  // The system's catalogue (qt6-translations-l10n), which follows Qt's updates; the program
  // carries no copy of its own.
  if (translator->load(QStringLiteral("qtbase_de"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return QApplication::installTranslator(translator);
  }
  delete translator;
  return false;
}

}  // namespace

QString applicationTitle() { return QStringLiteral("Pi-Rechner (Pi-Rechner-Projekt)"); }

QIcon programIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/pi-rechner.png").arg(size),
                 QSize(size, size));
  }
  return icon;
}

bool setUpApplication(QApplication& app) {
  QApplication::setApplicationName(QStringLiteral("pi-rechner"));
  QApplication::setApplicationVersion(QString::fromLatin1(app::kVersion));
  // Desktops match the window to its entry, named by the program's id.
  QGuiApplication::setDesktopFileName(QStringLiteral(PI_APP_ID));
  substituteFonts();
  keepQtSettingsNowhere();
  keepHeapThresholdsFixed();
  QApplication::setWindowIcon(programIcon());
  return loadGermanTexts(app);
}

}  // namespace ui
