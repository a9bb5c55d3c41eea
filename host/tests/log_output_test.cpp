// Log line format, level filter and the log file's size rule, against real files.
#include "host/log_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/log_bridge.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace pelmora::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Checks how log lines are formatted and filtered and how LogFile restarts its file around 40000
// bytes, using real files in the temporary folder. The fixture gives each test a folder named
// after it; a test sets the starting size with prefill, opens and writes through LogFile, then
// compares size or contents. The last two tests go through makeLogPlugin and the shell's logging
// calls instead. Time zone and log sink belong to the whole process, so the tests that set them
// also reset them.
void setTimeZone(const char* zone) {
#ifdef _WIN32
  _putenv_s("TZ", zone == nullptr ? "" : zone);
  // The C runtime keeps the zone settings it has already read, so a changed TZ needs this call to
  // take effect.
  _tzset();
#else
  if (zone == nullptr) {
    ::unsetenv("TZ");
  } else {
    ::setenv("TZ", zone, 1);
  }
  ::tzset();
#endif
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("pelmora-log-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Leftovers of an interrupted run would otherwise count as an existing log and shift the
    // sizes.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = dir_ / "pelmora.log";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Replaces the log, since an output stream truncates by default. The stream is a temporary that
  // closes at the end of the statement, so the full size is on disk before a LogFile opens the
  // path.
  void prefill(std::size_t bytes) {
    std::ofstream(path_, std::ios::binary) << std::string(bytes, 'x');
  }
  // Reads through a stream of its own while the test's LogFile is still open, so a line is seen
  // only if write has already handed it to the system.
  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The count includes the line feed, so lineOf(10) is nine letters and a line feed. It must be at
  // least 1, because 0 would wrap round to a huge length.
  static std::string lineOf(std::size_t bytes) { return std::string(bytes - 1, 'a') + "\n"; }

  fs::path dir_;
  fs::path path_;
};

TEST(LogLineTest, BracketedUtcFieldsThenTheMessage) {
  // 2024-03-01 23:30:00 UTC is 05:00 on 2 March at UTC+05:30.
  setTimeZone("IST-5:30");
  // The 999 milliseconds must be cut off, not rounded up to 23:30:01. Local time would show as
  // [2024-03-02][05:00:00].
  const auto when = sys_days{year{2024} / 3 / 1} + hours{23} + minutes{30} + milliseconds{999};
  EXPECT_EQ(formatLogLine(when, "host", LogLevel::Warn, "disk is slow"),
            "[2024-03-01][23:30:00][host][WARN] disk is slow\n");
  // Month, day, hour, minute and second all have one digit here, to check the padding to two.
  EXPECT_EQ(formatLogLine(sys_days{year{2025} / 1 / 9} + hours{9} + minutes{5} + seconds{7},
                          "shell", LogLevel::Error, ""),
            "[2025-01-09][09:05:07][shell][ERROR] \n");
  setTimeZone(nullptr);
}

TEST(LogLineTest, InfoLevelPassesErrorWarnInfoOnly) {
  EXPECT_TRUE(passesInfoLevel(LogLevel::Error));
  EXPECT_TRUE(passesInfoLevel(LogLevel::Warn));
  EXPECT_TRUE(passesInfoLevel(LogLevel::Info));
  EXPECT_FALSE(passesInfoLevel(LogLevel::Debug));
  EXPECT_FALSE(passesInfoLevel(LogLevel::Trace));
}

TEST_F(LogFileTest, AtOpeningAFullFileRestartsAndAShorterOneIsKept) {
  // A file of exactly 40000 bytes counts as full and is emptied by open itself, before any write.
  prefill(40000);
  {
    // The inner scope destroys this LogFile before prefill rewrites the same path for the second
    // half.
    LogFile file(path_);
    ASSERT_EQ(file.open(), std::nullopt);
    EXPECT_EQ(fs::file_size(path_), 0U);
  }
  prefill(39999);
  LogFile file(path_);
  ASSERT_EQ(file.open(), std::nullopt);
  EXPECT_EQ(fs::file_size(path_), 39999U);
  ASSERT_EQ(file.write("b\n"), std::nullopt);
  // 39999 + 2 passes the limit, so the file restarts with just that line.
  EXPECT_EQ(contents(), "b\n");
}

TEST_F(LogFileTest, ALineThatWouldPassTheLimitStartsANewFile) {
  // 39990 + 10 is exactly 40000 and still fits, although open would treat a file of that size as
  // full.
  prefill(39990);
  LogFile file(path_);
  ASSERT_EQ(file.open(), std::nullopt);
  ASSERT_EQ(file.write(lineOf(10)), std::nullopt);
  EXPECT_EQ(fs::file_size(path_), 40000U);

  prefill(39990);
  LogFile again(path_);
  ASSERT_EQ(again.open(), std::nullopt);
  // 39990 + 11 is 40001, one past the limit, so the old content goes and only the new line
  // remains.
  ASSERT_EQ(again.write(lineOf(11)), std::nullopt);
  EXPECT_EQ(contents(), lineOf(11));
}

TEST_F(LogFileTest, AnOverlongLineIsWrittenWholeAndTheNextLineStartsAfresh) {
  LogFile file(path_);
  ASSERT_EQ(file.open(), std::nullopt);
  ASSERT_EQ(file.write("first\n"), std::nullopt);
  // Longer than the limit by itself, so no restart can make it fit: it replaces "first" and stays
  // unsplit. The file then holds 50000 bytes, and the next line restarts it again.
  const std::string huge = lineOf(50000);
  ASSERT_EQ(file.write(huge), std::nullopt);
  EXPECT_EQ(contents(), huge);
  ASSERT_EQ(file.write("next\n"), std::nullopt);
  EXPECT_EQ(contents(), "next\n");
}

#ifdef _WIN32
// A viewer's handle shares reading and writing but not deletion, as most programs open a file:
// the log can then be neither deleted nor renamed, and must still start afresh at the limit.
TEST_F(LogFileTest, StartsAfreshWhileAnotherProgramHoldsTheLogOpen) {
  prefill(40000);
  HANDLE viewer = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
  LogFile file(path_);
  ASSERT_EQ(file.open(), std::nullopt);
  EXPECT_EQ(fs::file_size(path_), 0U);

  std::string expected;
  // Four lines of 9000 bytes make 36000. The fifth would reach 45000, so it starts the file again,
  // and the last write brings that to 9005.
  for (int i = 0; i < 5; ++i) {
    const std::string line = lineOf(9000);
    ASSERT_EQ(file.write(line), std::nullopt) << i;
    expected = (i == 4 ? "" : expected) + line;  // the fifth line passes the limit
  }
  ASSERT_EQ(file.write("last\n"), std::nullopt);
  EXPECT_EQ(contents(), expected + "last\n");

  // The viewer reads the new log from its start.
  char head[5] = {};
  DWORD read = 0;
  SetFilePointer(viewer, 0, nullptr, FILE_BEGIN);
  ASSERT_TRUE(ReadFile(viewer, head, 4, &read, nullptr));
  EXPECT_EQ(std::string(head, read), "aaaa");
  CloseHandle(viewer);
}
#endif

TEST_F(LogFileTest, LogBridgeCreatesItsFolderAndDropsDebugRecords) {
  auto plugin = makeLogPlugin();
  shell::SetupContext context;
  // This folder does not exist yet: setup has to create it and the "logs" folder beneath it.
  context.localDataDir = dir_ / "com.quorvel.pelmora";
  ASSERT_EQ(plugin->setup(context), std::nullopt);
  shell::logRecord(LogLevel::Debug, "host", "hidden");
  shell::logRecord(LogLevel::Trace, "host", "hidden");
  shell::logRecord(LogLevel::Info, "host", "shown");
  // Clears the process-wide sink so that records logged by later tests do not go to this test's
  // log.
  shell::setLogSink(nullptr);
  std::ifstream in(dir_ / "com.quorvel.pelmora" / "logs" / "pelmora.log");
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Only the end is compared, because the line begins with the current date and time.
  EXPECT_TRUE(text.ends_with("[host][INFO] shown\n")) << text;
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST_F(LogFileTest, LogBridgeSetupFailsWhenTheFolderCannotBeCreated) {
  // A regular file where a folder is needed makes creation fail for every user, root included,
  // which removing permissions would not.
  std::ofstream(dir_ / "blocker") << "file";
  auto plugin = makeLogPlugin();
  shell::SetupContext context;
  context.localDataDir = dir_ / "blocker";
  EXPECT_NE(plugin->setup(context), std::nullopt);
}

}  // namespace
}  // namespace pelmora::host
