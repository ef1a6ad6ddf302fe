// SPDX-License-Identifier: MIT
// The window program: reads its command line, sets up the application, opens the main window and
// runs until it is closed.
//
// SIGTERM, SIGINT and SIGHUP keep their default action and end the window at once: it holds
// nothing that would be lost (nothing persists), and a run holds the event loop, so a quit
// through the loop would wait for the run to end. A file being written cleans up after itself on
// those signals (output/interrupt_cleanup.h).

#include <QApplication>
#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/version.h"
#include "ui/Unit1.h"
#include "ui/application.h"

namespace {

constexpr const char* kHelp =
    "Aufruf: pi-rechner [Qt-Optionen]\n"
    "Öffnet das Fenster, das Pi auf bis zu 1 000 000 Nachkommastellen exakt berechnet.\n"
    "\n"
    "  -h, --help              diese Hilfe\n"
    "  -V, --version           die Version des Programms\n"
    "\n"
    "Dazu nimmt das Programm die Optionen jedes Qt-Programms an, etwa -platform offscreen\n"
    "oder -style fusion.\n"
    "\n"
    "Die vollständige Anleitung: »man pi-rechner«.\n";

// The options that QApplication takes from the command line itself: the parser only has to know
// them so that they are not taken for unknown ones.
struct QtOption {
  const char* name;
  bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"qmljsdebugger", true},
    {"reverse", false},
    {"session", true},
    {"display", true},
    {"geometry", true},
    {"name", true},
    {"style", true},
    {"stylesheet", true},
    {"widgetcount", false},
    {"nograb", false},
    {"dograb", false},
    {"sync", false},
};

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

int usageError(const QString& fault) {
  std::fprintf(stderr, "pi-rechner: %s\nMehr mit »pi-rechner --help«.\n",
               fault.toLocal8Bit().constData());
  return 2;
}

// --help, --version or a wrong call: the exit code, or -1 to go on and open the window. Read
// before there is an application, so that neither needs a display.
int readCommandLine(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  // Qt's own options are words after a single dash (-platform), not bundled letters.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(QStringList{QStringLiteral("V"), QStringLiteral("version")});
  parser.addOption(help);
  parser.addOption(version);
  for (const QtOption& o : kQtOptions) {
    QCommandLineOption option(QString::fromLatin1(o.name));
    if (o.takesValue) option.setValueName(QStringLiteral("value"));
    parser.addOption(option);
  }
  const bool parsed = parser.parse(arguments);
  // As with pi-digits, --help and --version win over everything else on the line.
  for (const QString& name : parser.optionNames()) {
    if (help.names().contains(name)) {
      std::fputs(kHelp, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (version.names().contains(name)) {
      std::printf("pi-rechner (Pi-Rechner) %s\n%s", app::kVersion, app::kCopyright);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  if (!parser.unknownOptionNames().isEmpty()) {
    // Named as the user wrote it, with one dash or two and without a value.
    const QString name = parser.unknownOptionNames().constFirst();
    QString spelled = QStringLiteral("--") + name;
    for (const QString& argument : arguments) {
      const QString option = argument.section(QLatin1Char('='), 0, 0);
      if (option == QStringLiteral("-") + name || option == spelled) {
        spelled = option;
        break;
      }
    }
    return usageError(QStringLiteral("unbekannte Option '%1'").arg(spelled));
  }
  if (!parsed) {
    // The one other fault the parser knows: a Qt option at the end without its value.
    return usageError(QStringLiteral("Option %1 braucht einen Wert").arg(arguments.constLast()));
  }
  if (!parser.positionalArguments().isEmpty()) {
    return usageError(QStringLiteral("unerwartetes Argument '%1'")
                          .arg(parser.positionalArguments().constFirst()));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int exitCode = readCommandLine(argc, argv); exitCode >= 0) return exitCode;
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
