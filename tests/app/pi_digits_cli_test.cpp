// SPDX-License-Identifier: MIT
// The command-line program end to end: its exit code, the bytes on standard output and the texts
// on standard error.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sixty_places.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string drain(int fd) {
  std::string text;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// Standard output goes to a pipe that the test reads, or to the file stdoutPath when given;
// prepare runs in the child before the program starts (limits, another user).
Outcome runPiDigits(const std::vector<std::string>& args, const char* stdoutPath = nullptr,
                    const std::function<void()>& prepare = {}) {
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  std::vector<char*> argv;
  std::string program = PI_DIGITS_PATH;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (stdoutPath != nullptr) {
      const int fd = open(stdoutPath, O_WRONLY);
      if (fd < 0) _exit(126);
      dup2(fd, out[1]);
      close(fd);
    }
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    if (prepare) prepare();
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Outcome outcome;
  std::thread errReader([&] { outcome.err = drain(err[0]); });
  outcome.out = drain(out[0]);
  errReader.join();
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

// What a wrong call writes: the fault, then where to read more.
std::string usage(const std::string& fault) {
  return "pi-digits: " + fault + "\nMehr mit »pi-digits --help«.\n";
}

std::string crLf(std::string text) {
  for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 2)) {
    text.insert(i, 1, '\r');
  }
  return text;
}

const std::string kTen = "3.\n14159 26535\n";
const std::string kVersion = std::string("pi-digits (Pi-Rechner) ") + PI_VERSION +
                             "\nCopyright (C) 2026 die Autoren von Pi-Rechner\n"
                             "Lizenz MIT <https://opensource.org/licenses/MIT>: freie Software, "
                             "ohne Garantie.\n";

struct Case {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  std::string out;
  std::string err;
};

// clang-format off
const Case kCases[] = {
    {"defaults: 50 per line in fives with LF", {"60"}, 0,
     std::string("3.\n") + sixty_places::kLine1 + "\n" + sixty_places::kLine2 + "\n", ""},
    {"the window's file with --crlf, byte for byte", {"--crlf", "60"}, 0,
     sixty_places::kFileWithBreaks, ""},
    {"the window's file without line breaks", {"--crlf", "--no-line-breaks", "60"}, 0,
     sixty_places::kFileWithoutBreaks, ""},
    {"--lf after --crlf: the last one counts", {"--crlf", "--lf", "10"}, 0, kTen, ""},
    {"no grouping, 10 per line", {"--per-line", "10", "--group", "none", "20"}, 0,
     "3.\n1415926535\n8979323846\n", ""},
    {"groups of 3 over line ends", {"--group=3", "--per-line=8", "12"}, 0,
     "3.\n141 592 65\n3 589\n", ""},
    {"short forms, values attached and apart", {"-l8", "-g", "3", "12"}, 0,
     "3.\n141 592 65\n3 589\n", ""},
    {"short forms bundled", {"-nl", "10", "-gnone", "20"}, 0, "3. 1415926535 8979323846\n", ""},
    {"unambiguous abbreviations", {"--per", "10", "--gr=none", "--no-l", "20"}, 0,
     "3. 1415926535 8979323846\n", ""},
    {"options after the places", {"20", "--per-line", "10"}, 0, "3.\n14159 26535\n89793 23846\n", ""},
    {"plain: one line, no spaces", {"--plain", "60"}, 0,
     std::string("3.") + sixty_places::kDecimals + "\n", ""},
    {"plain overrides the layout options", {"-p", "-l", "3", "-g", "3", "-n", "12"}, 0,
     "3.141592653589\n", ""},
    {"plain with CR LF", {"-p", "--crlf", "5"}, 0, "3.14159\r\n", ""},
    {"plain with no places", {"-p", "0"}, 0, "3.\n", ""},
    {"0 places", {"0"}, 0, "3.\n", ""},
    {"- is standard output", {"-o", "-", "10"}, 0, kTen, ""},
    {"-o- attached", {"-o-", "10"}, 0, kTen, ""},
    {"/dev/stdout as the file", {"-o", "/dev/stdout", "10"}, 0, kTen, ""},
    {"/dev/fd/1 as the file", {"--output=/dev/fd/1", "10"}, 0, kTen, ""},
    {"/dev/stderr as the file", {"-o", "/dev/stderr", "10"}, 0, "", kTen},
    {"places in hex", {"--per-line", "$A", "x0C"}, 0, "3.\n14159 26535\n89\n", ""},
    // Bad values: the option, its range and what was given, exit 2.
    {"-- lets -1 through to the check", {"--", "-1"}, 2, "", usage("STELLEN: mindestens 0, nicht -1")},
    {"$FFFFFFFF is -1", {"$FFFFFFFF"}, 2, "", usage("STELLEN: mindestens 0, nicht -1")},
    {"more than a billion places", {"1000000001"}, 2, "",
     usage("STELLEN: höchstens 1 000 000 000, nicht 1000000001")},
    {"places that are no number", {"abc"}, 2, "",
     usage("STELLEN: 'abc' ist kein gültiger Integerwert")},
    {"places beyond 32 bits are no number", {"3000000000"}, 2, "",
     usage("STELLEN: '3000000000' ist kein gültiger Integerwert")},
    {"one digit per line", {"--per-line", "1", "200"}, 2, "", usage("--per-line: mindestens 2, nicht 1")},
    {"the short form is named by its long name", {"-l", "-5", "200"}, 2, "",
     usage("--per-line: mindestens 2, nicht -5")},
    {"digits per line that are no number", {"-l", "x", "10"}, 2, "",
     usage("--per-line: 'x' ist kein gültiger Integerwert")},
    {"the first fault is told", {"--per-line", "x", "y"}, 2, "",
     usage("--per-line: 'x' ist kein gültiger Integerwert")},
    {"no threads", {"--threads", "0", "10"}, 2, "", usage("--threads: mindestens 1, nicht 0")},
    {"too many threads", {"--threads", "1025", "10"}, 2, "", usage("--threads: höchstens 1024, nicht 1025")},
    {"threads that are no number", {"--threads", "2x", "10"}, 2, "",
     usage("--threads: '2x' ist kein gültiger Integerwert")},
    {"an unknown group", {"--group", "4", "10"}, 2, "", usage("--group: 5, 3 oder none, nicht '4'")},
    {"a search for no digits", {"--find", "12a", "10"}, 2, "",
     usage("--find: 1 bis 100 Ziffern, nicht '12a'")},
    {"a search for too many digits", {"--find", std::string(101, '1'), "10"}, 2, "",
     usage("--find: 1 bis 100 Ziffern, nicht '" + std::string(101, '1') + "'")},
    {"-1 without -- is an option", {"-1"}, 2, "", usage("unbekannte Option '-1'")},
    {"an unknown long option", {"--colour", "10"}, 2, "", usage("unbekannte Option '--colour'")},
    {"an ambiguous abbreviation", {"--p", "10"}, 2, "", usage("mehrdeutige Option '--p'")},
    {"no places", {}, 2, "", usage("die Stellenzahl fehlt")},
    {"two places", {"1", "2"}, 2, "", usage("mehr als eine Stellenzahl angegeben")},
    {"an option without its value", {"10", "--per-line"}, 2, "",
     usage("Option --per-line braucht einen Wert")},
    {"a short option without its value", {"10", "-t"}, 2, "", usage("Option -t braucht einen Wert")},
    {"a value for an option that takes none", {"--verify=yes", "10"}, 2, "",
     usage("Option --verify erwartet keinen Wert")},
    {"find and stats at once", {"--find", "1", "--stats", "10"}, 2, "",
     usage("--find und --stats zugleich angegeben")},
    {"a file for the places of a search", {"--find", "1", "-o", "x.txt", "10"}, 2, "",
     usage("--output und --find zugleich angegeben")},
    {"a file for the statistics", {"-o", "-", "--stats", "10"}, 2, "",
     usage("--output und --stats zugleich angegeben")},
    // Output faults: the file and the system's reason, no code of the window's.
    {"the empty file name", {"-o", "", "10"}, 1, "",
     "pi-digits: '': Datei oder Verzeichnis nicht gefunden\n"},
    {"a folder that does not exist", {"--output", "/nonexistent-folder/pi.txt", "10"}, 1, "",
     "pi-digits: /nonexistent-folder/pi.txt: Datei oder Verzeichnis nicht gefunden\n"},
    {"a folder as the name", {"-o", "/tmp", "10"}, 1, "", "pi-digits: /tmp: Ist ein Verzeichnis\n"},
    {"a full device", {"-o", "/dev/full", "10"}, 1, "",
     "pi-digits: /dev/full: Auf dem Gerät ist kein Speicherplatz mehr verfügbar\n"},
    {"a kernel file that takes no write", {"-o", "/proc/version", "10"}, 1, "",
     "pi-digits: /proc/version: Eingabe-/Ausgabefehler\n"},
    {"a descriptor that is not open", {"-o", "/dev/fd/57", "10"}, 1, "",
     "pi-digits: /dev/fd/57: Ungültiger Dateideskriptor\n"},
    // Threads.
    {"one thread", {"--threads", "1", "10"}, 0, kTen, ""},
    {"the most threads", {"--threads=1024", "10"}, 0, kTen, ""},
    {"threads in short", {"-t2", "10"}, 0, kTen, ""},
    // Reports.
    {"the place of the six 9s", {"--find", "999999", "1000"}, 0, "762\n", ""},
    {"every place, one a line", {"--find=99", "100"}, 0, "44\n79\n", ""},
    {"a digit string that does not occur", {"--find", "999999", "766"}, 1, "",
     "pi-digits: 999999 kommt in den ersten 766 Nachkommastellen nicht vor\n"},
    {"the counts of ten decimals", {"--stats", "10"}, 0,
     "0 0\n1 2\n2 1\n3 1\n4 1\n5 3\n6 1\n7 0\n8 0\n9 1\nChi-Quadrat 8,000 bei 9 Freiheitsgraden\n",
     ""},
    // --help and --version win wherever they stand, over any fault.
    {"the version", {"--version"}, 0, kVersion, ""},
    {"the version in short, places not needed", {"-V"}, 0, kVersion, ""},
    {"the version after a bad value", {"-l", "1", "--version"}, 0, kVersion, ""},
    {"the version after an unknown option", {"--colour", "-V", "10", "20"}, 0, kVersion, ""},
    {"the first of version and help", {"-V", "--help"}, 0, kVersion, ""},
    {"the version as a value is a file name", {"-o", "--version", "--", "-V"}, 2, "",
     usage("STELLEN: '-V' ist kein gültiger Integerwert")},
};
// clang-format on

TEST(PiDigits, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = runPiDigits(c.args);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
  }
}

// A descriptor that is open, but only for reading, cannot take the digits: the system's word for
// a bad descriptor, not the stream library's "invalid argument".
TEST(PiDigits, ADescriptorOpenOnlyForReadingIsABadDescriptor) {
  const int readOnly = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(readOnly, 0);
  constexpr int kAt = 58;
  ASSERT_EQ(::dup2(readOnly, kAt), kAt);
  ::close(readOnly);
  const Outcome outcome = runPiDigits({"-o", "/dev/fd/58", "10"});
  ::close(kAt);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err, "pi-digits: /dev/fd/58: Ungültiger Dateideskriptor\n");
}

// The LF form is the CR LF form with every CR dropped, in every layout.
TEST(PiDigits, CrLfIsTheLfFormWithCarriageReturns) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"1000"},
                                               {"-n", "-l", "7", "1000"},
                                               {"-g", "3", "-l", "11", "100"},
                                               {"-p", "100"}}) {
    SCOPED_TRACE(args.front());
    const Outcome lf = runPiDigits(args);
    std::vector<std::string> withCrLf = args;
    withCrLf.insert(withCrLf.begin(), "--crlf");
    const Outcome crlf = runPiDigits(withCrLf);
    EXPECT_EQ(lf.out.find('\r'), std::string::npos);
    EXPECT_EQ(crLf(lf.out), crlf.out);
  }
}

// The plain form is the laid-out digits with every space and line end taken out, for runs longer
// than any line the writer lays out at once.
TEST(PiDigits, PlainIsTheDigitsWithNothingBetween) {
  for (const char* places : {"9999", "100000"}) {
    SCOPED_TRACE(places);
    std::string digits = runPiDigits({places}).out;
    std::erase(digits, ' ');
    std::erase(digits, '\n');
    EXPECT_EQ(runPiDigits({"--plain", places}).out, digits + "\n");
  }
}

TEST(PiDigits, Help) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"-h"},
                                               {"--he"},
                                               {"-t", "0", "-h"},
                                               {"10", "--bad", "--help"}}) {
    SCOPED_TRACE(args.back());
    const Outcome outcome = runPiDigits(args);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(outcome.out.starts_with("Aufruf: pi-digits")) << outcome.out;
    EXPECT_TRUE(outcome.out.ends_with("Die vollständige Anleitung: »man pi-digits«.\n"))
        << outcome.out;
    EXPECT_EQ(outcome.err, "");
  }
}

// Every option the help names, long and short, is in both manual pages too (which spell a dash
// "\\-").
TEST(PiDigits, TheManualPagesNameEveryOptionOfTheHelp) {
  const std::string help = runPiDigits({"--help"}).out;
  for (const char* path : {PI_MAN_PAGE, PI_MAN_PAGE_DE}) {
    SCOPED_TRACE(path);
    std::ifstream in(path, std::ios::binary);
    const std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(page.empty());
    const std::regex option(R"((^|[ ,])(--?[a-zA-Z][a-z-]*))");
    int count = 0;
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it) {
      std::string spelled;
      for (char c : (*it)[2].str()) spelled += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(page.find(spelled), std::string::npos) << (*it)[2] << " is not in the manual page";
      ++count;
    }
    EXPECT_GE(count, 15);
  }
}

// Help and version that cannot be written end with an error, like the digits.
TEST(PiDigits, TextsThatCannotBeWrittenAreErrors) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"--version"},
                                               {"1000"},
                                               {"--stats", "1000"},
                                               {"--find", "1", "1000"},
                                               {"--find", "1", "2000000"}}) {
    SCOPED_TRACE(args.front() + " " + args.back());
    const Outcome outcome = runPiDigits(args, "/dev/full");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err,
              "pi-digits: Standardausgabe: Auf dem Gerät ist kein Speicherplatz mehr verfügbar\n");
  }
}

// The places of a search are written in blocks while it runs: those of a single digit in two
// million places fill more than one, and every place is there once, in order, as the digits say.
TEST(PiDigits, ASearchWritesEveryPlaceOnceAcrossItsBlocks) {
  const Outcome digits = runPiDigits({"-p", "2000000"});
  ASSERT_EQ(digits.exitCode, 0);
  std::string expected;
  // "3." and then the decimals: place p stands at index p + 1.
  for (std::size_t i = 2; i < digits.out.size(); ++i) {
    if (digits.out[i] == '1') expected += std::to_string(i - 1) + "\n";
  }
  ASSERT_GT(expected.size(), std::size_t{1} << 20);
  const Outcome found = runPiDigits({"--find", "1", "2000000"});
  EXPECT_EQ(found.exitCode, 0);
  EXPECT_EQ(found.err, "");
  EXPECT_TRUE(found.out == expected) << "the places differ";
}

// A name for standard output writes where the descriptor stands: a regular file behind it is
// written in place, never replaced by another (which would drop what follows and break links).
TEST(PiDigits, NamesOfStandardOutputWriteInPlace) {
  char pattern[] = "/tmp/pi-digits-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path file = fs::path(pattern) / "out.txt";
  const std::string tail(100, 'x');
  for (const char* name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    std::ofstream(file, std::ios::binary) << tail;
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    const Outcome outcome = runPiDigits({"-o", name, "10"}, file.c_str());
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.err, "");
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string digits = kTen;
    EXPECT_EQ(text, digits + tail.substr(digits.size()));
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
  fs::remove_all(pattern);
}

// Every form of the digits is the same in a file as on standard output.
TEST(PiDigits, WritesTheSameBytesToAFile) {
  char pattern[] = "/tmp/pi-digits-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path file = fs::path(pattern) / "pi.txt";
  struct Form {
    std::vector<std::string> args;
    const char* end;
  };
  for (const Form& form :
       {Form{{"--no-line-breaks"}, " 21642 01989 38\n"}, Form{{"--crlf"}, " 01989\r\n38\r\n"},
        Form{{"--plain"}, "6420198938\n"}}) {
    SCOPED_TRACE(form.args.front());
    std::vector<std::string> args = form.args;
    args.push_back("1002");
    const Outcome toStdout = runPiDigits(args);
    args.insert(args.begin(), {"-o", file.string()});
    const Outcome toFile = runPiDigits(args);
    std::ifstream in(file, std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(toFile.exitCode, 0);
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(toFile.err, "");
    EXPECT_EQ(written, toStdout.out);
    EXPECT_TRUE(written.ends_with(form.end)) << written.substr(written.size() - 20);
  }
  fs::remove_all(pattern);
}

// Standard output whose reader has gone, with SIGPIPE ignored (as some shells and services
// start their children): the system's reason, not the window's code.
TEST(PiDigits, AClosedPipeIsTheSystemsReason) {
  const Outcome outcome = runPiDigits({"1000"}, nullptr, [] {
    signal(SIGPIPE, SIG_IGN);
    int gone[2];
    if (pipe(gone) != 0) _exit(125);
    close(gone[0]);
    dup2(gone[1], STDOUT_FILENO);
    close(gone[1]);
  });
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err, "pi-digits: Standardausgabe: Datenübergabe unterbrochen (broken pipe)\n");
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PI_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer)
#define PI_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(PI_ADDRESS_SANITIZER)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#if defined(__SANITIZE_THREAD__) || defined(PI_THREAD_SANITIZER)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
constexpr bool kSanitized = kAddressSanitizer || kThreadSanitizer;

// A file that can never be written is told before the run, not after it: under an address-space
// limit that a hundred million places do not fit, the file's error comes, not the memory's.
TEST(PiDigits, AFileThatCannotBeWrittenIsToldBeforeTheRun) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory needs more address space";
  struct Row {
    const char* name;
    const char* reason;
  };
  for (const Row& row : {Row{"/nonexistent-folder/pi.txt", "Datei oder Verzeichnis nicht gefunden"},
                         Row{"/tmp", "Ist ein Verzeichnis"},
                         Row{"/etc/passwd/pi.txt", "Ist kein Verzeichnis"}, Row{"", ""}}) {
    SCOPED_TRACE(row.name);
    const Outcome outcome = runPiDigits({"-o", row.name, "100000000"}, nullptr, [] {
      const rlimit limit{200'000'000, 200'000'000};
      setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_EQ(outcome.exitCode, 1);
    const std::string name = *row.name == 0 ? "''" : row.name;
    const std::string reason =
        *row.reason == 0 ? "Datei oder Verzeichnis nicht gefunden" : row.reason;
    EXPECT_EQ(outcome.err, "pi-digits: " + name + ": " + reason + "\n");
  }
}

// Too little memory for the run's numbers, found only once it runs, on threads and on one: the
// error, the old file as it was and nothing else beside it. The limits are on the data segment,
// which the check before the run does not read, and leave room for the program but not for the
// numbers of the run (100 MB and more at 10^7 places on one thread).
TEST(PiDigits, OutOfMemoryIsAnErrorThatLeavesTheOldFile) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory needs more address space";
  char pattern[] = "/tmp/pi-digits-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path file = fs::path(pattern) / "pi.txt";
  struct Row {
    const char* threads;
    const char* places;
    rlim_t data;
  };
  // The threaded rows run out even where the machine has but two cores and the threads are cut to
  // them: five million places need some 60 MB on a single thread.
  for (const Row& row : {Row{"15", "5000000", 40'000'000}, Row{"4", "5000000", 45'000'000},
                         Row{"1", "10000000", 60'000'000}}) {
    SCOPED_TRACE(std::string(row.places) + " places on " + row.threads + " threads");
    std::ofstream(file, std::ios::binary) << "old";
    const Outcome outcome =
        runPiDigits({"-t", row.threads, "-o", file.string(), row.places}, nullptr, [&] {
          const rlimit limit{row.data, row.data};
          setrlimit(RLIMIT_DATA, &limit);
        });
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "pi-digits: Zu wenig Arbeitsspeicher\n");
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "old");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(pattern)) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"pi.txt"});
  }
  fs::remove_all(pattern);
}

// Under a limit on the address space (ulimit -v) the threads' stacks and malloc arenas count: the
// default run takes as few threads as fit, down to one, and gives the digits of any other run;
// threads asked for that do not fit are refused before the run, naming the estimate and the room,
// and the old file stays as it was. 200 MiB hold a million places on one thread, not on two.
TEST(PiDigits, UnderAnAddressSpaceLimitARunTakesTheThreadsThatFit) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory needs more address space";
  const auto limited = [](rlim_t bytes) {
    return [bytes] {
      const rlimit limit{bytes, bytes};
      setrlimit(RLIMIT_AS, &limit);
    };
  };
  const rlim_t kLimit = rlim_t{200} << 20;
  const Outcome free = runPiDigits({"-p", "1000000"});
  ASSERT_EQ(free.exitCode, 0);
  const Outcome fitted = runPiDigits({"-p", "1000000"}, nullptr, limited(kLimit));
  EXPECT_EQ(fitted.exitCode, 0);
  EXPECT_EQ(fitted.err, "");
  EXPECT_TRUE(fitted.out == free.out) << "the digits differ";

  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: no threads to refuse";
  char pattern[] = "/tmp/pi-digits-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path file = fs::path(pattern) / "pi.txt";
  std::ofstream(file, std::ios::binary) << "old";
  const Outcome refused =
      runPiDigits({"-t", "2", "-o", file.string(), "1000000"}, nullptr, limited(kLimit));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(std::regex_match(refused.err,
                               std::regex("pi-digits: Zu wenig Arbeitsspeicher: 1 000 000 Stellen "
                                          "brauchen auf 2 Threads etwa [0-9]+ MiB, verfügbar "
                                          "sind 1[0-9][0-9] MiB\n")))
      << refused.err;
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "old");
  fs::remove_all(pattern);
}

// No thread can be started (a limit of one process for the user; root is exempt from it, so the
// child becomes nobody): the run goes on on the thread it has, every digit as on many.
TEST(PiDigits, WithoutThreadsTheRunGoesOnOnOne) {
  if (kThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer needs a thread of its own to start";
  const Outcome normal = runPiDigits({"-t", "8", "300000"});
  ASSERT_EQ(normal.exitCode, 0);
  const Outcome alone = runPiDigits({"-t", "8", "300000"}, nullptr, [] {
    // LeakSanitizer would need a thread of its own for its check at exit.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(125);
    }
    // A checkout in a folder only its owner may enter (mktemp -d) hides the program from nobody.
    if (access(PI_DIGITS_PATH, X_OK) != 0) _exit(124);
    const rlimit one{1, 1};
    setrlimit(RLIMIT_NPROC, &one);
  });
  if (alone.exitCode == 124) GTEST_SKIP() << "the user nobody cannot reach the built program here";
  EXPECT_EQ(alone.exitCode, 0);
  EXPECT_EQ(alone.err, "");
  EXPECT_TRUE(alone.out == normal.out) << "the digits differ";
}

// What the program writes to standard error when that is a terminal (standard output is
// discarded); nothing where no pseudo-terminal can be had (a chroot without /dev/pts).
std::optional<std::string> stderrOnATerminal(const std::vector<std::string>& args) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      access(ptsname(master), R_OK | W_OK) != 0) {
    if (master >= 0) close(master);
    return std::nullopt;
  }
  const std::string terminal = ptsname(master);
  std::vector<std::string> copies = args;
  std::string program = PI_DIGITS_PATH;
  std::vector<char*> argv{program.data()};
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    const int null = open("/dev/null", O_WRONLY);
    if (slave < 0 || null < 0) _exit(126);
    dup2(slave, STDERR_FILENO);
    dup2(null, STDOUT_FILENO);
    close(master);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The terminal reports an error once the program has closed its side.
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(master, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    text += "[exit " + std::to_string(status) + "]";
  return text;
}

// On a terminal the progress is drawn over itself and taken away at the end; from more than a
// million places on it also tells the time gone and the time left. (Not on a terminal, standard
// error stays empty: the table above.)
TEST(PiDigits, ProgressOnATerminal) {
  const std::optional<std::string> onTerminal = stderrOnATerminal({"1000000"});
  if (!onTerminal) GTEST_SKIP() << "no pseudo-terminal can be opened here";
  const std::string& million = *onTerminal;
  EXPECT_TRUE(million.starts_with("\r  0 %")) << million;
  EXPECT_NE(million.find("\r100 %"), std::string::npos) << million;
  EXPECT_EQ(million.find("vergangen"), std::string::npos) << million;
  EXPECT_TRUE(million.ends_with("\r     \r")) << million;

  const std::string more = stderrOnATerminal({"-t", "2", "2000000"}).value_or("");
  EXPECT_TRUE(more.starts_with("\r  0 %  0:00 vergangen")) << more;
  EXPECT_NE(more.find(" vergangen, noch etwa 0:0"), std::string::npos) << more;
  EXPECT_NE(more.find("\r100 %  0:"), std::string::npos) << more;
  const std::size_t last = more.rfind('\r', more.size() - 2);
  ASSERT_NE(last, std::string::npos);
  // The last thing written: spaces over the whole line, between two carriage returns.
  const std::string blank = more.substr(last + 1);
  EXPECT_TRUE(blank.size() > 20 && blank.back() == '\r') << more;
  EXPECT_EQ(blank.find_first_not_of(' '), blank.size() - 1) << more;
}

TEST(PiDigits, VerifySaysWhatItCheckedAndChangesNoByte) {
  struct Row {
    std::vector<std::string> args;
    const char* checked;  // the hex digits compared, which stand near the end of the value
  };
  const Row rows[] = {
      {{"--verify", "0"}, "Hexadezimalstellen 1 bis 8 (243F6A88)"},
      {{"--verify", "--threads", "3", "100"}, "Hexadezimalstellen 80 bis 87 (7BE5466C)"},
      {{"--verify", "300000"}, "Hexadezimalstellen "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.back() + " places");
    const Outcome verified = runPiDigits(row.args);
    const Outcome plain = runPiDigits({row.args.back()});
    EXPECT_EQ(verified.exitCode, 0);
    EXPECT_EQ(verified.out, plain.out);
    EXPECT_TRUE(verified.err.starts_with("pi-digits: verifiziert: die ")) << verified.err;
    EXPECT_NE(verified.err.find(row.checked), std::string::npos) << verified.err;
  }
}

TEST(PiDigits, AMillionPlaces) {
  const Outcome outcome = runPiDigits({"1000000"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.err, "");
  ASSERT_EQ(outcome.out.size(), 1200003u);
  EXPECT_TRUE(outcome.out.starts_with("3.\n14159 26535 89793"));
  EXPECT_TRUE(outcome.out.ends_with("57794 58151\n"));
}

}  // namespace
