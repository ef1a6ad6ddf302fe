// SPDX-License-Identifier: MIT
#include "compute/errors.h"

#include <locale.h>

#include <cerrno>
#include <cstring>

#include "output/texts.h"

namespace compute {

namespace {

// The C library's German texts for the errors of a file output, for systems without a German
// locale; word for word, so that a message reads the same on either kind of system.
const char* ownReason(int err) {
  switch (err) {
    case ENOENT:
      return "Datei oder Verzeichnis nicht gefunden";
    case ENOTDIR:
      return "Ist kein Verzeichnis";
    case ENAMETOOLONG:
      return "Der Dateiname ist zu lang";
    case ELOOP:
      return "Zu viele Ebenen aus symbolischen Links";
    case EACCES:
      return "Keine Berechtigung";
    case EPERM:
      return "Die Operation ist nicht erlaubt";
    case EROFS:
      return "Das Dateisystem ist nur lesbar";
    case EISDIR:
      return "Ist ein Verzeichnis";
    case ETXTBSY:
      return "Das Programm kann nicht ausgeführt oder verändert werden (busy)";
    case EBUSY:
      return "Das Gerät oder die Ressource ist belegt";
    case EMFILE:
      return "Zu viele offene Dateien";
    case ENFILE:
      return "Zu viele offene Dateien im System";
    case ENOSPC:
      return "Auf dem Gerät ist kein Speicherplatz mehr verfügbar";
    case EDQUOT:
      return "Der zugewiesene Plattenplatz (Quota) ist überschritten";
    case EFBIG:
      return "Die Datei ist zu gross";
    case ENOMEM:
      return "Nicht genügend Hauptspeicher verfügbar";
    case ENXIO:
      return "Kein passendes Gerät bzw. keine passende Adresse gefunden";
    case ENODEV:
      return "Kein passendes Gerät gefunden";
    case EIO:
      return "Eingabe-/Ausgabefehler";
    case EINVAL:
      return "Das Argument ist ungültig";
    case EPIPE:
      return "Datenübergabe unterbrochen (broken pipe)";
    case EBADF:
      return "Ungültiger Dateideskriptor";
    case EEXIST:
      return "Die Datei existiert bereits";
    case EAGAIN:
      return "Die Ressource ist zur Zeit nicht verfügbar";
    default:
      return "";
  }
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

std::string systemReason(int err) {
  if (err == 0) return {};
  if (const locale_t german = germanMessages()) {
    const std::string text = strerror_l(err, german);
    // A locale without the library's translations installed answers in English.
    static const locale_t plain = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (plain == locale_t{} || text != strerror_l(err, plain)) return text;
  }
  return ownReason(err);
}

ConversionError::ConversionError(std::string_view text)
    : std::runtime_error(output::noIntegerText(text)) {}

std::string standardErrorText(std::string_view what) {
  std::string text(what);
  // Compared as the byte it is, so a closing umlaut (UTF-8 lead byte) also gets its full stop.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) {
    text += '.';
  }
  return text;
}

}  // namespace compute
