// SPDX-License-Identifier: MIT
#include "output/io_error.h"

#include <locale.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace output {
namespace {

// Every system error that writing a file meets, in one table: the program's own I/O error number
// for the window's error box (3 bad name, 4 too many files, 5 access denied, 101 disk full, ...,
// which differ from errno, so that its texts mean what the user expects), and the C library's
// German text for systems without a German locale, word for word, so that a message on the
// command line reads the same on either kind of system. An errno outside the table keeps its own
// number as the code.
struct SystemError {
  int err;
  int code;
  const char* reason;
};

// clang-format off
constexpr SystemError kSystemErrors[] = {
    {ENOENT,       3,   "Datei oder Verzeichnis nicht gefunden"},
    {ENOTDIR,      3,   "Ist kein Verzeichnis"},
    {ENAMETOOLONG, 3,   "Der Dateiname ist zu lang"},
    {ELOOP,        3,   "Zu viele Ebenen aus symbolischen Links"},
    {EACCES,       5,   "Keine Berechtigung"},
    {EPERM,        5,   "Die Operation ist nicht erlaubt"},
    {EROFS,        5,   "Das Dateisystem ist nur lesbar"},
    {EISDIR,       5,   "Ist ein Verzeichnis"},
    {ETXTBSY,      5,   "Das Programm kann nicht ausgeführt oder verändert werden (busy)"},
    {EBUSY,        5,   "Das Gerät oder die Ressource ist belegt"},
    {EMFILE,       4,   "Zu viele offene Dateien"},
    {ENFILE,       4,   "Zu viele offene Dateien im System"},
    {ENOSPC,       101, "Auf dem Gerät ist kein Speicherplatz mehr verfügbar"},
    {EDQUOT,       101, "Der zugewiesene Plattenplatz (Quota) ist überschritten"},
    {EFBIG,        101, "Die Datei ist zu groß"},
    {ENOMEM,       8,   "Nicht genügend Hauptspeicher verfügbar"},
    {ENOBUFS,      8,   "Kein Hauptspeicher für den Puffer verfügbar"},
    {ENXIO,        21,  "Kein passendes Gerät bzw. keine passende Adresse gefunden"},
    {ENODEV,       21,  "Kein passendes Gerät gefunden"},
    {EIO,          29,  "Eingabe-/Ausgabefehler"},
    {ENETDOWN,     59,  "Das Netzwerk ist nicht aktiv"},
    {ENETUNREACH,  59,  "Das Netzwerk ist nicht erreichbar"},
    {ENETRESET,    59,  "Das Netzwerk hat die Verbindung nach einem Reset verloren"},
    {ECONNABORTED, 59,  "Das Programm verursachte den Abbruch der Verbindung"},
    {ECONNRESET,   59,  "Die Verbindung wurde vom Kommunikationspartner zurückgesetzt"},
    {EISCONN,      59,  "Der Socket ist bereits verbunden"},
    {ETIMEDOUT,    59,  "Die Wartezeit für die Verbindung ist abgelaufen"},
    {EHOSTDOWN,    59,  "Der Rechner ist nicht aktiv"},
    {EHOSTUNREACH, 59,  "Keine Route zum Zielrechner"},
    {EINVAL,       87,  "Das Argument ist ungültig"},
    {EPIPE,        232, "Datenübergabe unterbrochen (broken pipe)"},
    {EBADF,        EBADF,  "Ungültiger Dateideskriptor"},
    {EEXIST,       EEXIST, "Die Datei existiert bereits"},
    {EAGAIN,       EAGAIN, "Die Ressource ist zur Zeit nicht verfügbar"},
    {EINTR,        EINTR,  "Unterbrechung während des Betriebssystemaufrufs"},
};
// clang-format on

const SystemError* entryFor(int err) {
  for (const SystemError& e : kSystemErrors) {
    if (e.err == err) return &e;
  }
  return nullptr;
}

// A German UTF-8 locale for the library's messages, or null. Its character set matters as much
// as its language: under the C character set the umlauts come out as question marks.
locale_t germanMessages() {
  static const locale_t found = [] {
    for (const char* name : {"de_DE.UTF-8", "de_AT.UTF-8", "de_CH.UTF-8", "de_LU.UTF-8",
                             "de_BE.UTF-8", "de_LI.UTF-8", "de_IT.UTF-8"}) {
      if (locale_t l = newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, name, locale_t{})) return l;
    }
    return locale_t{};
  }();
  return found;
}

}  // namespace

IoError IoError::fromErrno(int err) {
  const SystemError* entry = entryFor(err);
  return IoError(entry != nullptr ? entry->code : err, err);
}

IoError::IoError(int code, int systemError)
    : std::runtime_error(textFor(code)), code_(code), systemError_(systemError) {}

std::string IoError::textFor(int code) {
  switch (code) {
    case 2:
      return "Datei nicht gefunden";
    case 3:
      return "Ungültiger Dateiname";
    case 4:
      return "Zu viele geöffnete Dateien";
    case 5:
      return "Dateizugriff verweigert";
    case 100:
      return "Versuch hinter dem Dateiende zu lesen";
    case 101:
      return "Zu wenig Speicherplatz";
    case 106:
      return "Ungültige numerische Eingabe";
    default:
      return "E/A-Fehler " + std::to_string(code);
  }
}

std::string detail::builtInReason(int err) {
  const SystemError* entry = entryFor(err);
  return entry != nullptr ? entry->reason : "";
}

std::string systemReason(int err) {
  if (err == 0) return {};
  if (const locale_t german = germanMessages()) {
    const std::string text = strerror_l(err, german);
    // A locale without the library's translations installed answers in English.
    static const locale_t plain = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (plain == locale_t{} || text != strerror_l(err, plain)) return text;
  }
  std::string own = detail::builtInReason(err);
  return own.empty() ? "Systemfehler " + std::to_string(err) : own;
}

}  // namespace output
