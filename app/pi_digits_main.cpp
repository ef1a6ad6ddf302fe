// pi-digits: the compute command from the command line, writing what the window's file output
// writes, to standard output or to a file.

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "compute/compute_command.h"
#include "compute/errors.h"
#include "output/file_output.h"

namespace {

constexpr const char* kUsage =
    "Aufruf: pi-digits [--per-line L] [--group 5|3|none] [--no-line-breaks] [-o|--output DATEI] "
    "[--threads N] [--verify] [--] STELLEN\n";

constexpr const char* kHelp =
    "Schreibt Pi mit STELLEN Nachkommastellen (höchstens 1 000 000), jede Ziffer exakt.\n"
    "\n"
    "  --per-line L        Ziffern pro Zeile (Vorgabe 50, mindestens 2)\n"
    "  --group 5|3|none    Gruppen zu 5 oder 3 Ziffern oder keine Gruppen (Vorgabe 5)\n"
    "  --no-line-breaks    alle Zeilen in einer, durch Leerzeichen getrennt\n"
    "  -o, --output DATEI  in DATEI schreiben statt auf die Standardausgabe\n"
    "  --threads N         mit N Threads rechnen (1 bis 1024; Vorgabe: ein Thread je\n"
    "                      Prozessorkern, auf dem das Programm laufen darf)\n"
    "  --verify            den Binärwert zusätzlich mit der BBP-Formel prüfen und auf der\n"
    "                      Standardfehlerausgabe melden, welche Hexadezimalstellen geprüft wurden\n"
    "  --                  Ende der Optionen (etwa für eine negative Stellenzahl)\n"
    "  --help              diese Hilfe\n"
    "\n"
    "Zeilen enden mit CR LF, wie in der Datei des Fensterprogramms.\n";

struct Options {
  compute::Request request{"50", "", false};
  std::int32_t groupSize = 5;
  bool lineBreaks = true;
  std::optional<std::string> output;
  unsigned threads = 0;  // one per core
  bool verify = false;
  bool help = false;
};

struct UsageError {
  std::string text;
};

// Takes the value of an option given either as "--name=value" or as the next argument.
std::string optionValue(std::string_view arg, std::string_view name, int& i, int argc,
                        char** argv) {
  if (arg.size() > name.size() && arg[name.size()] == '=') {
    return std::string(arg.substr(name.size() + 1));
  }
  if (i + 1 >= argc) throw UsageError{"Option " + std::string(name) + " braucht einen Wert"};
  return argv[++i];
}

bool isOption(std::string_view arg, std::string_view name) {
  return arg == name ||
         (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=');
}

constexpr unsigned kMaxThreads = 1024;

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

Options parseArguments(int argc, char** argv) {
  Options options;
  std::optional<std::string> places;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnded || arg.empty() || arg.front() != '-') {
      if (places) throw UsageError{"mehr als eine Stellenzahl angegeben"};
      places = std::string(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (isOption(arg, "--per-line")) {
      options.request.perLineText = optionValue(arg, "--per-line", i, argc, argv);
    } else if (isOption(arg, "--group")) {
      const std::string group = optionValue(arg, "--group", i, argc, argv);
      if (group == "5" || group == "3") {
        options.groupSize = group == "5" ? 5 : 3;
        options.request.noGrouping = false;
      } else if (group == "none") {
        options.request.noGrouping = true;
      } else {
        throw UsageError{"--group erwartet 5, 3 oder none, nicht '" + group + "'"};
      }
    } else if (isOption(arg, "--threads")) {
      options.threads = threadCount(optionValue(arg, "--threads", i, argc, argv));
    } else if (arg == "--verify") {
      options.verify = true;
    } else if (arg == "--no-line-breaks") {
      options.lineBreaks = false;
    } else if (arg == "-o" || isOption(arg, "--output")) {
      options.output = optionValue(arg, arg == "-o" ? "-o" : "--output", i, argc, argv);
    } else {
      throw UsageError{"unbekannte Option '" + std::string(arg) + "'"};
    }
  }
  if (!options.help) {
    if (!places) throw UsageError{"die Stellenzahl fehlt"};
    options.request.placesText = *places;
  }
  return options;
}

class CommandLineHost : public compute::Host {
 public:
  explicit CommandLineHost(const Options& options)
      : options_(options), showProgress_(isatty(STDERR_FILENO) == 1) {}

  void setBusy(bool busy) override {
    // Clear the percentage once the computation is over, before any output or message.
    if (!busy && showProgress_) std::fputs("\r      \r", stderr);
  }
  void progress(int percent) override {
    if (showProgress_) std::fprintf(stderr, "\r%3d %%", percent);
  }
  void plainMessage(const std::string& text) override { message_ = text; }
  bool toFile() const override { return options_.output.has_value(); }
  std::string fileName() const override { return options_.output.value_or(""); }
  bool lineBreaks() const override { return options_.lineBreaks; }
  void showInView(output::Layout layout) override {
    output::writeStream(stdout, layout, options_.lineBreaks);
  }

  const std::optional<std::string>& message() const { return message_; }

 private:
  const Options& options_;
  bool showProgress_;
  std::optional<std::string> message_;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = parseArguments(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "pi-digits: %s\n%s", e.text.c_str(), kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }

  compute::State state;
  state.GroupSize = options.groupSize;
  engine::Verification verification;
  const compute::RunOptions run{options.threads, options.verify ? &verification : nullptr};
  CommandLineHost host(options);
  try {
    compute::run(options.request, state, host, run);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", compute::standardErrorText(e.what()).c_str());
    return 1;
  }
  if (host.message()) {
    std::fprintf(stderr, "%s\n", host.message()->c_str());
    return 1;
  }
  if (options.verify) {
    const engine::Verification& v = verification;
    std::fprintf(stderr,
                 "pi-digits: verifiziert: die Hexadezimalstellen %lld bis %lld (%s) nach der "
                 "BBP-Formel stimmen mit dem berechneten Wert überein\n",
                 static_cast<long long>(v.position + 1), static_cast<long long>(v.position + 8),
                 v.hex.c_str());
  }
  return 0;
}
