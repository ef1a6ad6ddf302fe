// SPDX-License-Identifier: MIT
#include "output/io_error.h"

#include <cerrno>

namespace output {
namespace {

// The messages are keyed by the program's own I/O error numbers (3 bad name, 4 too many files,
// 5 access denied, 101 disk full, ...), which differ from errno; map the system's errors onto them
// so that the texts mean what the user expects.
int codeForErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
      return 5;
    case EMFILE:
    case ENFILE:
      return 4;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 101;
    case ENOMEM:
    case ENOBUFS:
      return 8;
    case ENXIO:
    case ENODEV:
      return 21;
    case EIO:
      return 29;
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case EISCONN:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
      return 59;
    case EINVAL:
      return 87;
    case EPIPE:
      return 232;
    default:
      return err;
  }
}

}  // namespace

IoError IoError::fromErrno(int err) { return IoError(codeForErrno(err), err); }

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

}  // namespace output
