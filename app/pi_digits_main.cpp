// SPDX-License-Identifier: MIT
// pi-digits: the compute command from the command line, writing what the window's file output
// writes, to standard output or to a file.

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "app/version.h"
#include "compute/compute_command.h"
#include "compute/errors.h"
#include "compute/parse_int.h"
#include "output/explore.h"
#include "output/file_output.h"
#include "output/io_error.h"

namespace {

constexpr const char* kProgram = "pi-digits";

// The most places the command line accepts: the engine has no limit of its own, but a billion
// places already take some ten gigabytes and half an hour on a small machine.
constexpr std::int32_t kMaxPlaces = 1'000'000'000;
constexpr unsigned kMaxThreads = 1024;

constexpr const char* kUsage =
    "Aufruf: pi-digits [-l L] [-g 5|3|none] [-n] [--lf] [-o DATEI] [-t N] [--verify] [--] "
    "STELLEN\n"
    "       pi-digits --find ZIFFERN [-t N] [--verify] [--] STELLEN\n"
    "       pi-digits --stats [-t N] [--verify] [--] STELLEN\n";

constexpr const char* kHelp =
    "Schreibt Pi mit STELLEN Nachkommastellen (höchstens 1 000 000 000), jede Ziffer exakt.\n"
    "\n"
    "  -l, --per-line=L        Ziffern pro Zeile (Vorgabe 50, mindestens 2)\n"
    "  -g, --group=5|3|none    Gruppen zu 5 oder 3 Ziffern oder keine Gruppen (Vorgabe 5)\n"
    "  -n, --no-line-breaks    alle Zeilen in einer, durch Leerzeichen getrennt\n"
    "      --lf                Zeilen enden mit LF statt mit CR LF\n"
    "  -o, --output=DATEI      in DATEI schreiben statt auf die Standardausgabe (- ist die\n"
    "                          Standardausgabe)\n"
    "  -t, --threads=N         mit N Threads rechnen (1 bis 1024; Vorgabe: ein Thread je\n"
    "                          Prozessorkern, auf dem das Programm laufen darf)\n"
    "      --verify            den Binärwert zusätzlich mit der BBP-Formel prüfen und auf der\n"
    "                          Standardfehlerausgabe melden, welche Hexadezimalstellen geprüft\n"
    "                          wurden\n"
    "      --find=ZIFFERN      statt der Ziffern die Stellen, an denen ZIFFERN (1 bis 100\n"
    "                          Ziffern) in den Nachkommastellen beginnt, eine je Zeile; die\n"
    "                          erste Nachkommastelle ist Stelle 1\n"
    "      --stats             statt der Ziffern, wie oft jede Ziffer vorkommt, und die\n"
    "                          Chi-Quadrat-Statistik gegen gleiche Häufigkeit\n"
    "  -h, --help              diese Hilfe\n"
    "  -V, --version           die Version des Programms\n"
    "      --                  Ende der Optionen (etwa für eine negative Stellenzahl)\n"
    "\n"
    "Zeilen enden mit CR LF, wie in der Datei des Fensterprogramms. Eine Datei wird erst\n"
    "ersetzt, wenn ihr neuer Inhalt vollständig geschrieben ist.\n"
    "Rückgabewert: 0 bei Erfolg, 1 bei einem Fehler der Rechnung oder der Ausgabe, 2 bei\n"
    "falschem Aufruf.\n";

// Where the digits go: standard output, a descriptor that the name names (/dev/stdout,
// /dev/fd/3: written where it stands, never replaced), or a file.
struct Destination {
  enum Kind { Stdout, Descriptor, File } kind = Stdout;
  std::string name;  // as given; empty for standard output
  int fd = STDOUT_FILENO;
};

struct Options {
  compute::Request request{"50", "", false};
  std::int32_t groupSize = 5;
  bool lineBreaks = true;
  output::LineEnd lineEnd = output::LineEnd::CrLf;
  Destination destination;
  unsigned threads = 0;  // one per core
  bool verify = false;
  // Instead of the digits: the places of a digit string, or how often each digit occurs.
  std::optional<std::string> find;
  bool stats = false;
  bool help = false;
  bool version = false;
};

struct UsageError {
  std::string text;
};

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

unsigned threadCount(const std::string& text) {
  unsigned long value = 0;
  bool digitsOnly = !text.empty() && text.size() <= 4 &&
                    text.find_first_not_of("0123456789") == std::string::npos;
  if (digitsOnly) value = std::stoul(text);
  if (!digitsOnly || value < 1 || value > kMaxThreads) {
    throw UsageError{"--threads erwartet eine Zahl von 1 bis " + std::to_string(kMaxThreads) +
                     ", nicht '" + text + "'"};
  }
  return static_cast<unsigned>(value);
}

// Values of the long options without a short form.
enum : int { kLf = 256, kVerify, kFind, kStats };

// clang-format off
constexpr option kLongOptions[] = {
    {"per-line",       required_argument, nullptr, 'l'},
    {"group",          required_argument, nullptr, 'g'},
    {"no-line-breaks", no_argument,       nullptr, 'n'},
    {"lf",             no_argument,       nullptr, kLf},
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
constexpr const char* kShortOptions = ":l:g:no:t:hV";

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

Options parseArguments(int argc, char** argv) {
  Options options;
  opterr = 0;  // the messages are ours, in German
  optind = 0;  // a full reset of getopt's state
  for (;;) {
    const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (c == -1) break;
    // The argument that held the faulty option: getopt has just stepped past it.
    const char* arg = argv[optind > 0 ? optind - 1 : 0];
    switch (c) {
      case 'l':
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
          throw UsageError{"--group erwartet 5, 3 oder none, nicht '" + std::string(group) + "'"};
        }
        break;
      }
      case 'n':
        options.lineBreaks = false;
        break;
      case kLf:
        options.lineEnd = output::LineEnd::Lf;
        break;
      case 'o':
        options.destination = destinationOf(optarg);
        break;
      case 't':
        options.threads = threadCount(optarg);
        break;
      case kFind:
        if (!output::isSearchPattern(optarg)) {
          throw UsageError{"--find erwartet 1 bis 100 Ziffern, nicht '" + std::string(optarg) +
                           "'"};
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
        options.help = true;
        break;
      case 'V':
        options.version = true;
        break;
      case ':':
        throw UsageError{"Option " + spelledOption(arg, optopt) + " braucht einen Wert"};
      default:  // '?'
        if (optopt != 0 && std::string_view(arg).starts_with("--")) {
          throw UsageError{"Option " + spelledOption(arg, optopt) + " erwartet keinen Wert"};
        }
        if (optopt != 0) {
          throw UsageError{"unbekannte Option '-" + std::string(1, static_cast<char>(optopt)) +
                           "'"};
        }
        if (ambiguous(arg)) throw UsageError{"mehrdeutige Option '" + std::string(arg) + "'"};
        throw UsageError{"unbekannte Option '" + std::string(arg) + "'"};
    }
  }
  if (options.help || options.version) return options;
  if (options.find && options.stats) throw UsageError{"--find und --stats zugleich angegeben"};
  if (optind >= argc) throw UsageError{"die Stellenzahl fehlt"};
  if (argc - optind > 1) throw UsageError{"mehr als eine Stellenzahl angegeben"};
  options.request.placesText = argv[optind];
  return options;
}

// Writes the layout to a descriptor as it stands: at its offset, never truncated or replaced.
void writeDescriptor(int fd, const output::Layout& layout, bool lineBreaks, output::LineEnd end) {
  if (fd == STDOUT_FILENO) return output::writeStream(stdout, layout, lineBreaks, end);
  if (fd == STDERR_FILENO) return output::writeStream(stderr, layout, lineBreaks, end);
  const int copy = ::dup(fd);
  if (copy < 0) throw output::IoError::fromErrno(errno);
  std::FILE* stream = ::fdopen(copy, "w");
  if (stream == nullptr) {
    const int err = errno;
    ::close(copy);
    throw output::IoError::fromErrno(err);
  }
  try {
    output::writeStream(stream, layout, lineBreaks, end);
  } catch (...) {
    std::fclose(stream);
    throw;
  }
  errno = 0;
  if (std::fclose(stream) != 0) throw output::IoError::fromErrno(errno != 0 ? errno : EIO);
}

// The progress on standard error, when that is a terminal: the percentage as the gauge has it;
// for runs that take a while also the time gone and an estimate of the time left, redrawn every
// second so that the clock moves while the percentage stands.
class ProgressLine {
 public:
  explicit ProgressLine(bool detailed) : detailed_(detailed) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { stop(); }

  void start() {
    start_ = std::chrono::steady_clock::now();
    if (!detailed_) return;
    try {
      ticker_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!tick_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) {
          drawLocked();
        }
      });
    } catch (const std::system_error&) {
      // Without a thread of its own the line is drawn only as the percentage moves.
    }
  }
  void show(int percent) {
    std::lock_guard lock(mutex_);
    percent_ = percent;
    drawLocked();
  }
  // Takes the line away again, before any output or message.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    tick_.notify_all();
    if (ticker_.joinable()) ticker_.join();
    std::lock_guard lock(mutex_);
    if (drawn_ > 0) {
      std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawn_), "");
      drawn_ = 0;
    }
  }

 private:
  static std::string clock(double seconds) {
    const auto total = static_cast<long long>(seconds);
    char text[32];
    if (total >= 3600) {
      std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                    total % 60);
    } else {
      std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    }
    return text;
  }

  void drawLocked() {
    if (percent_ < 0 || stopping_) return;
    char text[128];
    std::snprintf(text, sizeof text, "%3d %%", percent_);
    std::string line = text;
    if (detailed_) {
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
      line += "  " + clock(elapsed) + " vergangen";
      // The first percent says too little about the rest to be worth an estimate.
      if (percent_ >= 2 && percent_ < 100) {
        line += ", noch etwa " + clock(elapsed * (100 - percent_) / percent_);
      }
    }
    // Spaces over what a longer line before left standing.
    const std::size_t width = line.size();
    if (width < drawn_) line.append(drawn_ - width, ' ');
    std::fprintf(stderr, "\r%s", line.c_str());
    drawn_ = std::max(drawn_, width);
  }

  const bool detailed_;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable tick_;
  std::thread ticker_;
  bool stopping_ = false;
  int percent_ = -1;
  std::size_t drawn_ = 0;
};

// Runs above this many places take a second or more, and the progress line says how long.
constexpr std::int32_t kDetailedProgressPlaces = 1'000'000;

bool detailedProgress(const std::string& placesText) {
  try {
    return compute::StrToInt(placesText) > kDetailedProgressPlaces;
  } catch (const compute::ConversionError&) {
    return false;  // the command reports it before any progress
  }
}

class CommandLineHost : public compute::Host {
 public:
  explicit CommandLineHost(const Options& options) : options_(options) {
    if (isatty(STDERR_FILENO) == 1) {
      progress_.emplace(detailedProgress(options.request.placesText));
    }
  }

  void setBusy(bool busy) override {
    if (!progress_) return;
    if (busy) {
      progress_->start();
    } else {
      progress_->stop();
    }
  }
  void progress(int percent) override {
    if (progress_) progress_->show(percent);
  }
  void plainMessage(const std::string& text) override { message_ = text; }
  bool toFile() const override {
    return !analysing() && options_.destination.kind == Destination::File;
  }
  std::string fileName() const override { return options_.destination.name; }
  bool lineBreaks() const override { return options_.lineBreaks; }
  output::LineEnd lineEnd() const override { return options_.lineEnd; }
  void showInView(output::Layout layout) override {
    if (options_.find) {
      findIn(layout);
    } else if (options_.stats) {
      countIn(layout);
    } else {
      writeDescriptor(options_.destination.fd, layout, options_.lineBreaks, options_.lineEnd);
    }
  }

  const std::optional<std::string>& message() const { return message_; }
  // What --find or --stats found, for standard output.
  const std::string& report() const { return report_; }

 private:
  bool analysing() const { return options_.find.has_value() || options_.stats; }

  void findIn(const output::Layout& layout) {
    const std::vector<std::int64_t> places = output::findAll(layout.digits(), *options_.find);
    if (places.empty()) {
      message_ = *options_.find + " kommt in den ersten " +
                 output::groupThousands(layout.places()) + " Nachkommastellen nicht vor";
      return;
    }
    for (std::int64_t place : places) report_ += std::to_string(place) + "\n";
  }

  void countIn(const output::Layout& layout) {
    const output::DigitCounts counts = output::countDigits(layout.digits());
    for (std::size_t d = 0; d < counts.counts.size(); ++d) {
      report_ += static_cast<char>('0' + d);
      report_ += ' ';
      report_ += std::to_string(counts.counts[d]);
      report_ += '\n';
    }
    char chi[64];
    std::snprintf(chi, sizeof chi, "%.3f", counts.chiSquare);
    std::string text(chi);
    // German numbers: a decimal comma.
    if (const auto point = text.find('.'); point != std::string::npos) text[point] = ',';
    report_ += "Chi-Quadrat " + text + " bei " +
               std::to_string(output::DigitCounts::kDegreesOfFreedom) + " Freiheitsgraden\n";
  }

  const Options& options_;
  std::optional<ProgressLine> progress_;
  std::optional<std::string> message_;
  std::string report_;
};

// What the kernel reckons can still be had without swapping, in bytes; 0 when it does not say.
std::uint64_t memoryAvailable() {
  std::FILE* info = std::fopen("/proc/meminfo", "r");
  if (info == nullptr) return 0;
  unsigned long long kib = 0;
  char line[256];
  while (std::fgets(line, sizeof line, info) != nullptr) {
    if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) break;
  }
  std::fclose(info);
  return static_cast<std::uint64_t>(kib) * 1024;
}

// GMP out of memory where the run could not be given up: the process ends, as GMP requires, but
// with our message. Only async-signal-safe calls, as the heap is what failed. The output has not
// been begun at that point (it follows the computation), so no file is touched.
int outOfMemory() {
  static constexpr char kText[] = "pi-digits: Zu wenig Arbeitsspeicher\n";
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, kText, sizeof kText - 1);
  return 1;
}
[[noreturn]] void outOfMemoryExit() { ::_exit(outOfMemory()); }

int fail(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
  return 1;
}

// GNU style: the file, then the program's own text for the error, then the system's reason.
std::string ioErrorText(const Destination& destination, const output::IoError& error) {
  std::string text = destination.kind == Destination::Stdout ? "Standardausgabe"
                     : destination.name.empty()              ? "''"
                                                             : destination.name;
  text += ": ";
  text += error.what();
  const std::string reason = compute::systemReason(error.systemError());
  if (!reason.empty()) text += " (" + reason + ")";
  return text;
}

// --help and --version: a standard output that takes nothing is an error, not a silent exit 0.
int printText(const std::string& text) {
  errno = 0;
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  const output::IoError error = output::IoError::fromErrno(errno != 0 ? errno : EIO);
  return fail(ioErrorText(Destination{}, error));
}

}  // namespace

// Memory may run out anywhere, the arguments' parsing and the error texts included.
int main(int argc, char** argv) try {
  Options options;
  try {
    options = parseArguments(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s: %s\n%sMehr mit »%s --help«.\n", kProgram, e.text.c_str(), kUsage,
                 kProgram);
    return 2;
  }
  if (options.help) return printText(std::string(kUsage) + kHelp);
  if (options.version) return printText(std::string(kProgram) + " " + app::kVersion + "\n");

  compute::State state;
  state.GroupSize = options.groupSize;
  engine::Verification verification;
  compute::RunOptions run;
  run.maxPlaces = kMaxPlaces;
  run.threads = options.threads;
  run.verification = options.verify ? &verification : nullptr;
  run.memoryAvailable = memoryAvailable();
  engine::setOutOfMemoryExit(outOfMemoryExit);
  CommandLineHost host(options);
  try {
    compute::run(options.request, state, host, run);
  } catch (const output::IoError& e) {
    return fail(ioErrorText(options.destination, e));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (host.message()) return fail(*host.message());
  if ((options.find || options.stats) && printText(host.report()) != 0) return 1;
  if (options.verify) {
    const engine::Verification& v = verification;
    std::fprintf(stderr,
                 "%s: verifiziert: die Hexadezimalstellen %lld bis %lld (%s) nach der "
                 "BBP-Formel stimmen mit dem berechneten Wert überein\n",
                 kProgram, static_cast<long long>(v.position + 1),
                 static_cast<long long>(v.position + 8), v.hex.c_str());
  }
  return 0;
} catch (const std::bad_alloc&) {
  return outOfMemory();
}
