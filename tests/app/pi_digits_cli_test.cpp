// The command-line program end to end: its exit code, the bytes on standard output and the texts
// on standard error.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

// Standard output goes to a pipe that the test reads, or to the file stdoutPath when given.
Outcome runPiDigits(const std::vector<std::string>& args, const char* stdoutPath = nullptr) {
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

const std::string kMessage =
    "Die maximale Nachkommazahl beträgt z.Zt 1 000 000. Es müßen mindestens 2 Ziffern pro Zeile "
    "dargestellt werden.\n";

struct Case {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  std::string out;
  std::string err;  // exact, or for usage errors (exit 2) the start of standard error
};

// clang-format off
const Case kCases[] = {
    {"defaults: 50 per line in fives with CR LF", {"60"}, 0, sixty_places::kFileWithBreaks, ""},
    {"no line breaks", {"--no-line-breaks", "60"}, 0, sixty_places::kFileWithoutBreaks, ""},
    {"no grouping, 10 per line", {"--per-line", "10", "--group", "none", "20"}, 0,
     "3.\r\n1415926535\r\n8979323846\r\n", ""},
    {"groups of 3 over line ends", {"--group=3", "--per-line=8", "12"}, 0,
     "3.\r\n141 592 65\r\n3 589\r\n", ""},
    {"0 places", {"0"}, 0, "3.\r\n", ""},
    {"/dev/stdout as the file", {"-o", "/dev/stdout", "10"}, 0, "3.\r\n14159 26535\r\n", ""},
    {"places in hex", {"--per-line", "$A", "x0C"}, 0, "3.\r\n14159 26535\r\n89\r\n", ""},
    {"-- lets -1 through to the check", {"--", "-1"}, 1, "", kMessage},
    {"more than a million places", {"1000001"}, 1, "", kMessage},
    {"one digit per line", {"--per-line", "1", "200"}, 1, "", kMessage},
    {"$FFFFFFFF is -1", {"$FFFFFFFF"}, 1, "", kMessage},
    {"places that are no number", {"abc"}, 1, "", "'abc' ist kein gültiger Integerwert.\n"},
    {"digits per line checked after both parse", {"--per-line", "1", "abc"}, 1, "",
     "'abc' ist kein gültiger Integerwert.\n"},
    {"digits per line parsed first", {"--per-line", "x", "y"}, 1, "",
     "'x' ist kein gültiger Integerwert.\n"},
    {"the empty file name", {"-o", "", "10"}, 1, "", "E/A-Fehler 105.\n"},
    {"a folder that does not exist", {"--output", "/nonexistent-folder/pi.txt", "10"}, 1, "",
     "Ungültiger Dateiname.\n"},
    {"a folder as the name", {"-o", "/tmp", "10"}, 1, "", "Dateizugriff verweigert.\n"},
    {"a full device", {"-o", "/dev/full", "10"}, 1, "", "Zu wenig Speicherplatz.\n"},
    {"-1 without -- is an option", {"-1"}, 2, "", "pi-digits: unbekannte Option '-1'"},
    {"no places", {}, 2, "", "pi-digits: die Stellenzahl fehlt"},
    {"two places", {"1", "2"}, 2, "", "pi-digits: mehr als eine"},
    {"an unknown group", {"--group", "4", "10"}, 2, "", "pi-digits: --group erwartet"},
    {"an option without its value", {"10", "--per-line"}, 2, "", "pi-digits: Option --per-line"},
    {"one thread", {"--threads", "1", "10"}, 0, "3.\r\n14159 26535\r\n", ""},
    {"the most threads", {"--threads=1024", "10"}, 0, "3.\r\n14159 26535\r\n", ""},
    {"no threads", {"--threads", "0", "10"}, 2, "", "pi-digits: --threads erwartet"},
    {"too many threads", {"--threads", "1025", "10"}, 2, "", "pi-digits: --threads erwartet"},
    {"threads that are no number", {"--threads", "2x", "10"}, 2, "", "pi-digits: --threads erwartet"},
    {"a negative thread count", {"--threads=-4", "10"}, 2, "", "pi-digits: --threads erwartet"},
};
// clang-format on

TEST(PiDigits, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = runPiDigits(c.args);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(outcome.out, c.out);
    if (c.exitCode == 2) {
      EXPECT_TRUE(outcome.err.starts_with(c.err)) << outcome.err;
      EXPECT_NE(outcome.err.find("Aufruf: pi-digits"), std::string::npos);
    } else {
      EXPECT_EQ(outcome.err, c.err);
    }
  }
}

TEST(PiDigits, Help) {
  const Outcome outcome = runPiDigits({"--help"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(outcome.out.starts_with("Aufruf: pi-digits")) << outcome.out;
  EXPECT_EQ(outcome.err, "");
}

TEST(PiDigits, WritesTheSameBytesToAFile) {
  char pattern[] = "/tmp/pi-digits-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path file = fs::path(pattern) / "pi.txt";
  const Outcome toFile = runPiDigits({"-o", file.string(), "--no-line-breaks", "1000"});
  const Outcome toStdout = runPiDigits({"--no-line-breaks", "1000"});
  std::ifstream in(file, std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  fs::remove_all(pattern);
  EXPECT_EQ(toFile.exitCode, 0);
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(toFile.err, "");
  EXPECT_EQ(written, toStdout.out);
  EXPECT_TRUE(written.ends_with(" 21642 01989\r\n")) << written.substr(written.size() - 20);
}

TEST(PiDigits, AFullStandardOutputIsReported) {
  const Outcome outcome = runPiDigits({"1000"}, "/dev/full");
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err, "Zu wenig Speicherplatz.\n");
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
  ASSERT_EQ(outcome.out.size(), 1220004u);
  EXPECT_TRUE(outcome.out.starts_with("3.\r\n14159 26535 89793"));
  EXPECT_TRUE(outcome.out.ends_with("57794 58151\r\n"));
}

}  // namespace
