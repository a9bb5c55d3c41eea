// print_thermal end to end through a child process: a recording fake `lp` first on PATH, and a
// private CUPS scheduler with a file-backed queue.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/command_dispatcher.h"
#include "loopback_port.h"

namespace pelmora::host {
namespace {

namespace fs = std::filesystem;
using shell::Answer;
using shell::Json;
using test_support::freeLoopbackPort;

// Drives print_thermal through dispatchOwnCommand into real child processes and compares what they
// leave on disk. FakeLpTest puts a recording shell script named lp first on PATH, which shows the
// exact arguments and input and can fail on demand. CupsTest starts cupsd on a free loopback port
// and lets the installed lp print into a file. Both work in a folder from freshDir and change the
// environment of the whole process, because the children inherit it, so TearDown has to undo those
// changes.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Works only inside a running test, whose name becomes part of the path. The process number
// separates parallel runs, and an old folder of the same name is emptied first.
fs::path freshDir(const std::string& tag) {
  fs::path dir =
      fs::temp_directory_path() / ("pelmora-" + tag + "-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The single answer of one print_thermal call.
Answer printThermal(const shell::Payload& payload) {
  // The reply fills this vector by reference and it is read right after the dispatch, so the
  // command must answer before dispatchOwnCommand returns. The empty Answer at the end only keeps
  // a failed count from reading an empty vector.
  std::vector<Answer> answers;
  shell::Reply reply([&answers](Answer answer) { answers.push_back(std::move(answer)); });
  EXPECT_TRUE(dispatchOwnCommand("print_thermal", payload, reply));
  EXPECT_EQ(answers.size(), 1U);
  return answers.empty() ? Answer{} : answers.front();
}

Answer printThermal(const Json& args) {
  return printThermal(shell::Payload{args, {}});
}

// Puts a folder first on PATH for the test's lifetime.
class PathPrefix {
 public:
  // The old PATH is saved before it is changed and stays behind the new folder, because the fake
  // lp itself needs `cat` from there.
  explicit PathPrefix(const fs::path& dir)
      : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", (dir.string() + ":" + saved_).c_str(), 1);
  }
  ~PathPrefix() { ::setenv("PATH", saved_.c_str(), 1); }
  // A copy would put the old PATH back a second time when it is destroyed, so the object can be
  // neither copied nor moved.
  PathPrefix(const PathPrefix&) = delete;
  PathPrefix& operator=(const PathPrefix&) = delete;
  PathPrefix(PathPrefix&&) = delete;
  PathPrefix& operator=(PathPrefix&&) = delete;

 private:
  std::string saved_;
};

class FakeLpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = freshDir("fake-lp");
    // Records its arguments (one file each) and standard input; FAKE_LP_MODE picks a failure.
    std::ofstream(dir_ / "lp")
        << "#!/bin/sh\n"
           "out=\""
        << dir_.string()
        << "\"\n"
           "case \"$FAKE_LP_MODE\" in\n"
           "  noread) exit 0 ;;\n"
           "esac\n"
           "printf %s \"$#\" > \"$out/argc\"\n"
           "i=0\n"
           "for a in \"$@\"; do i=$((i+1)); printf %s \"$a\" > \"$out/arg$i\"; done\n"
           "cat > \"$out/stdin\"\n"
           "case \"$FAKE_LP_MODE\" in\n"
           "  fail) echo 'lp: Error - The printer or class does not exist.' >&2; exit 1 ;;\n"
           "  signal) kill -9 $$ ;;\n"
           "esac\n"
           "exit 0\n";
    // Without the execute bit the search along PATH would pass over the script and could find an
    // installed lp.
    fs::permissions(dir_ / "lp", fs::perms::owner_all);
    // Held in an optional so that PATH changes only once the script is in place, and can be
    // restored at a chosen moment in TearDown.
    path_.emplace(dir_);
  }
  void TearDown() override {
    // PATH is restored before the folder it names is removed.
    path_.reset();
    ::unsetenv("FAKE_LP_MODE");
    fs::remove_all(dir_);
  }
  // The script writes argc before it reads its input, so the file marks a launch. The exception is
  // the "noread" mode, which exits before writing anything.
  [[nodiscard]] bool lpRan() const { return fs::exists(dir_ / "argc"); }
  // One file per argument keeps spaces and line breaks inside an argument intact, and the script's
  // printf adds no line feed. Call it only after lp has run: without argc the number conversion
  // throws.
  [[nodiscard]] std::vector<std::string> lpArgs() const {
    std::vector<std::string> args;
    const int count = std::stoi(readFile(dir_ / "argc"));
    for (int i = 1; i <= count; ++i) {
      args.push_back(readFile(dir_ / ("arg" + std::to_string(i))));
    }
    return args;
  }

  fs::path dir_;
  std::optional<PathPrefix> path_;
};

TEST_F(FakeLpTest, TextGoesToStandardInputAndTheNameIsOneArgument) {
  // The literal is split after \xB9 because the 1 of 180.00 would be read as another hex digit.
  const std::string text =
      "KOT #12\n2 x Masala Dosa  \xE2\x82\xB9"
      "180.00\n\xE2\x80\x94\n";
  const Answer answer = printThermal(Json{{"text", text}, {"printer", "Counter"}});
  EXPECT_EQ(answer.kind, Answer::Kind::Value) << answer.error;
  // A successful print answers with JSON null, not with any output of lp.
  EXPECT_EQ(answer.value, nullptr);
  EXPECT_EQ(lpArgs(), (std::vector<std::string>{"-d", "Counter"}));
  EXPECT_EQ(readFile(dir_ / "stdin"), text);
}

TEST_F(FakeLpTest, NamesWithQuotesAndShellSyntaxArriveUnchangedAndNothingRuns) {
  // The file that the names below try to create. If a shell ever evaluated one of them, it would
  // exist at the end of the test.
  const std::string marker = (dir_ / "pwned").string();
  // Each name must arrive whole as the value after -d, even "-h", which looks like an option. Each
  // run overwrites the two argument files of the one before.
  const std::vector<std::string> names = {
      "a\"b",
      "Bob's printer",
      "\xE2\x80\x98typographic\xE2\x80\x99 \xE2\x80\x9A\xE2\x80\x9B",
      "$(touch " + marker + ")",
      "x; touch " + marker,
      "`touch " + marker + "`",
      "two\nlines",
      " ",
      "-h",
  };
  for (const std::string& name : names) {
    const Answer answer = printThermal(Json{{"text", "t"}, {"printer", name}});
    EXPECT_EQ(answer.kind, Answer::Kind::Value) << name << ": " << answer.error;
    EXPECT_EQ(lpArgs(), (std::vector<std::string>{"-d", name}));
  }
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(FakeLpTest, EmptyTextClosesInputAtOnce) {
  // The script's `cat` returns only at end of input, so a writing end left open would hang this
  // test.
  EXPECT_EQ(printThermal(Json{{"text", ""}, {"printer", "P"}}).kind, Answer::Kind::Value);
  EXPECT_EQ(readFile(dir_ / "stdin"), "");
}

TEST_F(FakeLpTest, RefusalsStartNoProcess) {
  // The rows fail at different steps: a missing or non-string text while the arguments are read,
  // an absent, null or empty printer when the program is chosen. Both steps come before the
  // launch.
  for (const Json& args : {Json{{"text", "t"}}, Json{{"text", "t"}, {"printer", nullptr}},
                           Json{{"text", "t"}, {"printer", ""}}, Json{{"text", 3}, {"printer", ""}},
                           Json{{"printer", "P"}}}) {
    EXPECT_EQ(printThermal(args).kind, Answer::Kind::Error) << args;
  }
  EXPECT_EQ(printThermal(Json{{"text", "t"}, {"printer", ""}}).error,
            "Printer name is required on Windows");
  EXPECT_EQ(printThermal(shell::Payload{shell::Bytes{'h', 'i'}, {}}).kind, Answer::Kind::Error);
  EXPECT_FALSE(lpRan());
}

TEST_F(FakeLpTest, ExitCodesAndSignalsBecomeTexts) {
  ::setenv("FAKE_LP_MODE", "fail", 1);
  // The script also writes a message to standard error, but the answer carries only the exit
  // status.
  EXPECT_EQ(printThermal(Json{{"text", "t"}, {"printer", "P"}}).error,
            "lp exited with status: exit code: 1");
  ::setenv("FAKE_LP_MODE", "signal", 1);
  // The script kills its own shell, so there is no exit code to report and the text names the
  // signal instead.
  EXPECT_EQ(printThermal(Json{{"text", "t"}, {"printer", "P"}}).error,
            "lp was ended by signal 9 (Killed)");
}

TEST_F(FakeLpTest, AReaderThatGoesAwayGivesAWriteFailureNotACrash) {
  ::setenv("FAKE_LP_MODE", "noread", 1);
  // 4 MiB is more than a pipe holds, so the write is still under way when the script exits and
  // must fail. A short text could fit into the pipe unread and end as a success, since the script
  // exits with 0. The failure can be reported only if SIGPIPE does not end this process first.
  const Answer answer =
      printThermal(Json{{"text", std::string(4 * 1024 * 1024, 'x')}, {"printer", "P"}});
  EXPECT_EQ(answer.error, "Failed to write to lp: Broken pipe");
}

TEST(PrintWithoutLpTest, MissingProgramIsASpawnFailure) {
  const fs::path empty = freshDir("no-lp");
  // Copied into a string because the next setenv may invalidate the pointer that getenv returned.
  // PATH is replaced here, not extended, so that an installed lp cannot be found.
  const std::string saved = std::getenv("PATH");
  ::setenv("PATH", empty.c_str(), 1);
  const Answer answer = printThermal(Json{{"text", "t"}, {"printer", "P"}});
  ::setenv("PATH", saved.c_str(), 1);
  // PATH is back and the folder gone before the expectation is checked.
  fs::remove_all(empty);
  EXPECT_EQ(answer.error, "Failed to spawn lp: No such file or directory");
}

// --- a private CUPS scheduler ---

bool accepting(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The system completes the connection as soon as the port is listening, so true means the server
  // has opened it, not that it has handled a request.
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Runs the command through a shell and returns the status as system gives it: 0 means success,
// while other values are not plain exit codes.
int runQuiet(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

class CupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here still leads to TearDown, which therefore has to cope with an empty dir_ and no
    // server.
    if (::access("/usr/sbin/cupsd", X_OK) != 0) {
      GTEST_SKIP() << "cupsd is not installed, so the real printing path cannot be tested here";
    }
    dir_ = freshDir("cups");
    for (const char* sub : {"spool", "tmp", "cache", "state", "log"}) {
      fs::create_directories(dir_ / sub);
    }
    // Filters run as an unprivileged user: they must reach the device file.
    fs::permissions(dir_, fs::perms::all);
    // The modes are set after creation because create_directories applies the process's umask.
    for (const char* sub : {"spool", "tmp", "cache", "state", "log"}) {
      fs::permissions(dir_ / sub, fs::perms::all);
    }
    // The port is free but not reserved, so it is put into the configuration and used straight
    // away.
    port_ = freeLoopbackPort();
    // The files must be complete before the fork, since the child goes straight on to start cupsd
    // with them.
    writeConfiguration();
    server_ = ::fork();
    if (server_ == 0) {
      // The -f option keeps cupsd in the foreground, so the forked process is the server itself
      // and TearDown can signal and await it. If it cannot be started, _exit leaves the child
      // without running the test program's own exit handlers.
      const std::string conf = (dir_ / "cupsd.conf").string();
      const std::string files = (dir_ / "cups-files.conf").string();
      ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr);
      ::_exit(127);
    }
    // Start-up takes an unknown time, so the port is tried every 50 ms for up to ten seconds. The
    // steady clock keeps the limit right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!accepting(port_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A scheduler that does not start here skips the test instead of failing it. The log is read
    // now because TearDown removes the folder.
    if (!accepting(port_)) {
      GTEST_SKIP() << "cupsd could not start: " << readFile(dir_ / "log" / "error_log");
    }
    ::setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(port_)).c_str(), 1);
    ::setenv("LC_ALL", "C", 1);
    // lpadmin finds the private scheduler through CUPS_SERVER, so the variable has to be set
    // first. Placed after -p, the -E option enables the queue and lets it accept jobs; before it,
    // the same letter would ask for encryption.
    ASSERT_EQ(runQuiet("lpadmin -p pelmora-test -E -v file://" + (dir_ / "out.bin").string() +
                       " -P " + (dir_ / "pass.ppd").string()),
              0);
  }

  void TearDown() override {
    // The value is still -1 when SetUp skipped before the fork, and kill with -1 would signal
    // every process this user may reach. Waiting for the end keeps cupsd from writing into the
    // folder while it is being removed.
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
    ::unsetenv("CUPS_SERVER");
    ::unsetenv("LC_ALL");
    if (!dir_.empty()) {
      fs::remove_all(dir_);
    }
  }

  void writeConfiguration() {
    // Listens on the loopback address alone and asks for no login, so lpadmin and lp work without
    // a password prompt.
    std::ofstream(dir_ / "cupsd.conf")
        << "Listen 127.0.0.1:" << port_ << "\n"
        << "LogLevel warn\nWebInterface No\nDefaultAuthType None\n"
           "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
           "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
           "    Allow all\n  </Limit>\n</Policy>\n";
    const std::string d = dir_.string();
    std::ofstream(dir_ / "cups-files.conf")
        << "FileDevice Yes\nServerRoot " << d << "\nRequestRoot " << d << "/spool\nTempDir " << d
        << "/tmp\nCacheDir " << d << "/cache\nStateDir " << d << "/state\nErrorLog " << d
        << "/log/error_log\nAccessLog " << d << "/log/access_log\nPageLog " << d
        << "/log/page_log\nDataDir /usr/share/cups\nServerBin /usr/lib/cups\n";
    // A queue that passes plain text through untouched to its device file.
    std::ofstream(dir_ / "pass.ppd")
        << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
           "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"PASS.PPD\"\n"
           "*Manufacturer: \"Pelmora\"\n*Product: \"(Pass-through)\"\n*ModelName: \"Pass\"\n"
           "*ShortNickName: \"Pass\"\n*NickName: \"Pass\"\n*PSVersion: \"(3010.000) 0\"\n"
           "*LanguageLevel: \"3\"\n*ColorDevice: False\n*DefaultColorSpace: Gray\n"
           "*FileSystem: False\n*Throughput: \"1\"\n"
           "*cupsFilter: \"text/plain 0 gziptoany\"\n"
           "*cupsFilter: \"application/octet-stream 0 gziptoany\"\n"
           "*cupsFilter: \"application/vnd.cups-raw 0 gziptoany\"\n"
           "*OpenUI *PageSize: PickOne\n*DefaultPageSize: Roll\n*PageSize Roll: \"\"\n"
           "*CloseUI: *PageSize\n*DefaultImageableArea: Roll\n*ImageableArea Roll: \"0 0 204 "
           "800\"\n"
           "*DefaultPaperDimension: Roll\n*PaperDimension Roll: \"204 800\"\n";
    // Created in advance so that its mode can be opened to all users before a job writes to it; a
    // later creation would follow the writer's own umask.
    std::ofstream(dir_ / "out.bin").close();
    fs::permissions(dir_ / "out.bin", fs::perms::owner_read | fs::perms::owner_write |
                                          fs::perms::group_read | fs::perms::group_write |
                                          fs::perms::others_read | fs::perms::others_write);
  }

  fs::path dir_;
  int port_ = 0;
  // Stays -1 until a server has been forked, which TearDown relies on.
  pid_t server_ = -1;
};

TEST_F(CupsTest, PrintedBytesReachTheQueueUnchanged) {
  // The rupee sign and the dashes take three bytes each in UTF-8, so a change of character set on
  // the way would alter the output.
  const std::string text =
      "TABLE 4\n1 x Paneer Tikka   \xE2\x82\xB9"
      "240.00\n\xE2\x80\x94 thank you \xE2\x80\x94\n";
  const Answer answer = printThermal(Json{{"text", text}, {"printer", "pelmora-test"}});
  ASSERT_EQ(answer.kind, Answer::Kind::Value) << answer.error;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // lp returns once the job is queued, and the output file fills later. The size only decides when
  // to stop waiting; the comparison after the loop decides the result, also when the twenty
  // seconds run out.
  while (readFile(dir_ / "out.bin").size() < text.size() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(readFile(dir_ / "out.bin"), text);
}

TEST_F(CupsTest, UnknownQueueIsRefusedByLp) {
  // The installed lp reports an unknown queue with exit code 1, the same status and text that the
  // script's "fail" mode produces.
  EXPECT_EQ(printThermal(Json{{"text", "t"}, {"printer", "no-such-queue"}}).error,
            "lp exited with status: exit code: 1");
}

}  // namespace
}  // namespace pelmora::host
