#include "ui/application.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>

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

bool loadGermanTexts(QApplication& app) {
  auto* translator = new QTranslator(&app);
  // The system's catalogue first, so it follows Qt updates; the copy built into the program
  // keeps the texts German where the translations package is missing.
  if (translator->load(QStringLiteral("qtbase_de"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      translator->load(QStringLiteral(":/translations/qtbase_de.qm"))) {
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
  QGuiApplication::setDesktopFileName(QStringLiteral("pi-rechner"));
  substituteFonts();
  QApplication::setWindowIcon(programIcon());
  return loadGermanTexts(app);
}

}  // namespace ui
