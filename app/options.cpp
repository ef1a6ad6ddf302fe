// SPDX-License-Identifier: MIT
#include "app/options.h"

#include <getopt.h>

#include <charconv>
#include <string_view>
#include <system_error>

#include "app/version.h"
#include "compute/errors.h"
#include "compute/parse_int.h"
#include "output/explore.h"

namespace app {
namespace {

constexpr const char* kUsage =
    "Aufruf: pi-digits [-l L] [-g 5|3|none] [-n|-p] [--crlf] [-o DATEI] [-t N] [--verify] [--] "
    "STELLEN\n"
    "       pi-digits --find ZIFFERN [-t N] [--verify] [--] STELLEN\n"
    "       pi-digits --stats [-t N] [--verify] [--] STELLEN\n";

std::optional<int> descriptorNamed(std::string_view name) {
  if (name == "/dev/stdin") return STDIN_FILENO;
  if (name == "/dev/stdout") return STDOUT_FILENO;
  if (name == "/dev/stderr") return STDERR_FILENO;
  for (std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!name.starts_with(folder)) continue;
    const std::string_view number = name.substr(folder.size());
    int fd = -1;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), fd);
    if (!number.empty() && error == std::errc{} && end == number.data() + number.size()) return fd;
  }
  return std::nullopt;
}

Destination destinationOf(const std::string& name) {
  if (name == "-") return {Destination::Stdout, "", STDOUT_FILENO};
  if (const std::optional<int> fd = descriptorNamed(name)) {
    return {Destination::Descriptor, name, *fd};
  }
  return {Destination::File, name, -1};
}

// Bounds as the help writes them: groups of three from five digits on.
std::string bound(std::int32_t n) {
  return n >= 10'000 || n <= -10'000 ? output::groupThousands(n) : std::to_string(n);
}

// A number by the window's rules (decimal, or hexadecimal after "$" or "0x"), in its range;
// `what` is the option or argument it belongs to, for the message.
std::int32_t numberIn(const std::string& what, const std::string& text, std::int32_t least,
                      std::int32_t most) {
  std::int32_t value = 0;
  try {
    value = compute::StrToInt(text);
  } catch (const compute::ConversionError& e) {
    throw UsageError{what + ": " + e.what()};
  }
  if (value < least) {
    throw UsageError{what + ": mindestens " + bound(least) + ", nicht " + std::to_string(value)};
  }
  if (value > most) {
    throw UsageError{what + ": höchstens " + bound(most) + ", nicht " + std::to_string(value)};
  }
  return value;
}

// The window's digits per line have no upper bound of their own.
constexpr std::int32_t kMaxInt = 2'147'483'647;

// Values of the long options without a short form.
enum : int { kLf = 256, kCrLf, kVerify, kFind, kStats };

// clang-format off
constexpr option kLongOptions[] = {
    {"per-line",       required_argument, nullptr, 'l'},
    {"group",          required_argument, nullptr, 'g'},
    {"no-line-breaks", no_argument,       nullptr, 'n'},
    {"plain",          no_argument,       nullptr, 'p'},
    {"lf",             no_argument,       nullptr, kLf},
    {"crlf",           no_argument,       nullptr, kCrLf},
    {"output",         required_argument, nullptr, 'o'},
    {"threads",        required_argument, nullptr, 't'},
    {"verify",         no_argument,       nullptr, kVerify},
    {"find",           required_argument, nullptr, kFind},
    {"stats",          no_argument,       nullptr, kStats},
    {"help",           no_argument,       nullptr, 'h'},
    {"version",        no_argument,       nullptr, 'V'},
    {nullptr,          0,                 nullptr, 0},
};
// clang-format on

// The leading colon makes a missing value ':' rather than '?', so that the two read apart.
constexpr const char* kShortOptions = ":l:g:npo:t:hV";

// The option as the user wrote it, for a message: "--per-line" or "-l".
std::string spelledOption(const char* arg, int value) {
  if (std::string_view(arg).starts_with("--")) {
    for (const option& o : kLongOptions) {
      if (o.name != nullptr && o.val == value) return std::string("--") + o.name;
    }
  }
  return std::string("-") + static_cast<char>(value);
}

// An unknown "--na" may be the start of more than one option.
bool ambiguous(std::string_view arg) {
  if (!arg.starts_with("--")) return false;
  std::string_view name = arg.substr(
      2, arg.find('=') == std::string_view::npos ? std::string_view::npos : arg.find('=') - 2);
  int matches = 0;
  for (const option& o : kLongOptions) {
    if (o.name != nullptr && std::string_view(o.name).starts_with(name)) ++matches;
  }
  return matches > 1;
}

// The error of an option that getopt refused (':' or '?').
UsageError refused(int c, const char* arg) {
  if (c == ':') return {"Option " + spelledOption(arg, optopt) + " braucht einen Wert"};
  if (optopt != 0 && std::string_view(arg).starts_with("--")) {
    return {"Option " + spelledOption(arg, optopt) + " erwartet keinen Wert"};
  }
  if (optopt != 0)
    return {"unbekannte Option '-" + std::string(1, static_cast<char>(optopt)) + "'"};
  if (ambiguous(arg)) return {"mehrdeutige Option '" + std::string(arg) + "'"};
  return {"unbekannte Option '" + std::string(arg) + "'"};
}

void takeOption(int c, const char* arg, Options& options, bool& plain) {
  switch (c) {
    case 'l':
      numberIn("--per-line", optarg, 2, kMaxInt);
      options.request.perLineText = optarg;
      break;
    case 'g': {
      const std::string_view group = optarg;
      if (group == "5" || group == "3") {
        options.groupSize = group == "5" ? 5 : 3;
        options.request.noGrouping = false;
      } else if (group == "none") {
        options.request.noGrouping = true;
      } else {
        throw UsageError{"--group: 5, 3 oder none, nicht '" + std::string(group) + "'"};
      }
      break;
    }
    case 'n':
      options.lineBreaks = false;
      break;
    case 'p':
      plain = true;
      break;
    case kLf:
      options.lineEnd = output::LineEnd::Lf;
      break;
    case kCrLf:
      options.lineEnd = output::LineEnd::CrLf;
      break;
    case 'o':
      options.destination = destinationOf(optarg);
      options.outputGiven = true;
      break;
    case 't':
      options.threads = static_cast<unsigned>(numberIn("--threads", optarg, 1, kMaxThreads));
      break;
    case kFind:
      if (!output::isSearchPattern(optarg)) {
        throw UsageError{"--find: " + output::searchLengthText() + ", nicht '" +
                         std::string(optarg) + "'"};
      }
      options.find = optarg;
      break;
    case kStats:
      options.stats = true;
      break;
    case kVerify:
      options.verify = true;
      break;
    case 'h':
    case 'V':
      break;  // taken before any other option
    default:
      throw refused(c, arg);
  }
}

}  // namespace

Options parseArguments(int argc, char** argv) {
  Options options;
  bool plain = false;
  // The first wrong option is reported only once the whole line is read, as --help or --version
  // further on wins over it.
  std::optional<UsageError> firstError;
  opterr = 0;  // the messages are ours, in German
  optind = 0;  // a full reset of getopt's state
  for (;;) {
    const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (c == -1) break;
    if ((c == 'h' || c == 'V') && options.text == Options::Text::None) {
      options.text = c == 'h' ? Options::Text::Help : Options::Text::Version;
    }
    if (firstError) continue;
    // The argument that held the option: getopt has just stepped past it.
    const char* arg = argv[optind > 0 ? optind - 1 : 0];
    try {
      takeOption(c, arg, options, plain);
    } catch (const UsageError& e) {
      firstError = e;
    }
  }
  if (options.text != Options::Text::None) return options;
  if (firstError) throw *firstError;
  if (options.find && options.stats) throw UsageError{"--find und --stats zugleich angegeben"};
  // The reports go to standard output alone: a file asked for would silently stay unwritten.
  if (options.outputGiven && (options.find || options.stats)) {
    throw UsageError{std::string("--output und ") + (options.find ? "--find" : "--stats") +
                     " zugleich angegeben"};
  }
  if (optind >= argc) throw UsageError{"die Stellenzahl fehlt"};
  if (argc - optind > 1) throw UsageError{"mehr als eine Stellenzahl angegeben"};
  options.request.placesText = argv[optind];
  options.places = numberIn("STELLEN", options.request.placesText, 0, kMaxPlaces);
  if (plain) {
    // "3." and every decimal on one line: lines run together with nothing between and no groups
    // in them. Their length then shows nowhere; a modest one keeps the writer's buffer small.
    options.request.perLineText = "4096";
    options.request.noGrouping = true;
    options.lineBreaks = false;
    options.lineJoin = output::LineJoin::None;
  }
  return options;
}

std::string helpText() {
  return std::string(kUsage) +
         "Schreibt Pi mit STELLEN Nachkommastellen (höchstens 1 000 000 000), jede Ziffer exakt.\n"
         "\n"
         "  -l, --per-line=L        Ziffern pro Zeile (Vorgabe 50, mindestens 2)\n"
         "  -g, --group=5|3|none    Gruppen zu 5 oder 3 Ziffern oder keine Gruppen (Vorgabe 5)\n"
         "  -n, --no-line-breaks    alle Zeilen in einer, durch Leerzeichen getrennt\n"
         "  -p, --plain             \"3.\" und alle Nachkommastellen in einer Zeile, ohne\n"
         "                          Leerzeichen (-l, -g und -n gelten dann nicht)\n"
         "      --crlf              Zeilen enden mit CR LF wie in der Datei des\n"
         "                          Fensterprogramms\n"
         "      --lf                Zeilen enden mit LF (die Vorgabe)\n"
         "  -o, --output=DATEI      in DATEI schreiben statt auf die Standardausgabe (- ist die\n"
         "                          Standardausgabe)\n"
         "  -t, --threads=N         mit N Threads rechnen (1 bis 1024; Vorgabe: ein Thread je\n"
         "                          Prozessorkern, auf dem das Programm laufen darf)\n"
         "      --verify            zusätzlich 64 Bit des Binärwerts nahe seinem Ende mit der\n"
         "                          BBP-Formel vergleichen und auf der Standardfehlerausgabe\n"
         "                          melden, welche Hexadezimalstellen geprüft wurden (alle\n"
         "                          übrigen Schritte prüft jeder Lauf ohnehin selbst)\n"
         "      --find=ZIFFERN      statt der Ziffern die Stellen, an denen ZIFFERN in den\n"
         "                          Nachkommastellen beginnt, eine je Zeile; die erste\n"
         "                          Nachkommastelle ist Stelle 1 (" +
         output::searchLengthText() +
         ")\n"
         "      --stats             statt der Ziffern, wie oft jede Ziffer vorkommt, und die\n"
         "                          Chi-Quadrat-Statistik gegen gleiche Häufigkeit\n"
         "  -h, --help              diese Hilfe\n"
         "  -V, --version           die Version des Programms\n"
         "      --                  Ende der Optionen\n"
         "\n"
         "Eine Datei wird erst ersetzt, wenn ihr neuer Inhalt vollständig geschrieben ist.\n"
         "Rückgabewert: 0 bei Erfolg, 1 bei einem Fehler der Rechnung oder der Ausgabe, 2 bei\n"
         "falschem Aufruf.\n"
         "\n"
         "Die vollständige Anleitung: »man pi-digits«.\n";
}

std::string versionText() {
  return std::string(kProgram) + " (Pi-Rechner) " + kVersion + "\n" + kCopyright;
}

}  // namespace app
