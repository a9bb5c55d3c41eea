// print_thermal on Windows through a child process: a recording powershell.exe of our own
// beside the test program, where Windows looks first for a program named without a folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/command_dispatcher.h"
#include "host/print_command.h"
#include "shell/native_text.h"

namespace pelmora::host {
namespace {

namespace fs = std::filesystem;
using shell::Answer;
using shell::Json;

// Sends print_thermal through dispatchOwnCommand and checks what a real child process received.
// The fixture names the recording place in PELMORA_RECORD and the exit code to return in
// PELMORA_EXIT, which the child inherits from this process's environment. Once a print call has
// returned, the recorded arguments and standard input are read back from files, and the script's
// literal is decoded to compare the printer name with the one sent.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What PowerShell makes of a single-quoted literal: the quotes gone, each doubled quote
// character one. Nothing else in it has a meaning.
std::string readSingleQuotedLiteral(std::string_view literal) {
  // The plain quote and the typographic ones U+2018 to U+201B, written as UTF-8.
  static const std::vector<std::string_view> kQuotes = {"'", "\xE2\x80\x98", "\xE2\x80\x99",
                                                        "\xE2\x80\x9A", "\xE2\x80\x9B"};
  EXPECT_TRUE(literal.starts_with('\'') && literal.ends_with('\'')) << literal;
  literal = literal.substr(1, literal.size() - 2);
  std::string out;
  while (!literal.empty()) {
    bool quote = false;
    for (std::string_view q : kQuotes) {
      if (literal.starts_with(q)) {
        EXPECT_TRUE(literal.substr(q.size()).starts_with(q)) << "a lone quote ends the literal";
        out.append(q);
        // One of the two was kept, so both are stepped over: 2 bytes for the plain quote, 6 for a
        // typographic one. O''Brien''s thus comes back as O'Brien's.
        literal.remove_prefix(2 * q.size());
        quote = true;
        break;
      }
    }
    if (!quote) {
      // Copying byte by byte keeps longer characters whole, since a UTF-8 lead byte cannot occur
      // in the middle of another character.
      out.push_back(literal.front());
      literal.remove_prefix(1);
    }
  }
  return out;
}

class RecordingPowershell : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps two runs of the test program out of each other's folders.
    dir_ = fs::temp_directory_path() /
           ("pelmora-ps-" + std::to_string(GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    SetEnvironmentVariableW(L"PELMORA_RECORD", (dir_ / "record").c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"PELMORA_RECORD", nullptr);
    SetEnvironmentVariableW(L"PELMORA_EXIT", nullptr);
    fs::remove_all(dir_);
  }

  // The answer is read as soon as dispatchOwnCommand returns, so the command has to reply before
  // that, and exactly once. The empty Answer only lets the test go on after a failed count.
  static Answer print(const Json& args) {
    std::vector<Answer> answers;
    shell::Reply reply([&answers](Answer answer) { answers.push_back(std::move(answer)); });
    EXPECT_TRUE(dispatchOwnCommand("print_thermal", shell::Payload{args, {}}, reply));
    EXPECT_EQ(answers.size(), 1U);
    return answers.empty() ? Answer{} : answers.front();
  }

  // The arguments the program received, split at their NULs.
  [[nodiscard]] std::vector<std::string> arguments() const {
    const std::string raw = readFile(dir_ / "record.args");
    std::vector<std::string> out;
    // Each argument is ended by a NUL, so "-Command", NUL, script, NUL gives two entries. An empty
    // argument is kept, and text after the last NUL is not counted.
    for (std::size_t start = 0, end = 0; (end = raw.find('\0', start)) != std::string::npos;
         start = end + 1) {
      out.push_back(raw.substr(start, end - start));
    }
    return out;
  }
  [[nodiscard]] std::string input() const { return readFile(dir_ / "record.stdin"); }

  fs::path dir_;
};

TEST_F(RecordingPowershell, HostilePrinterNamesArriveAsOneInertLiteral) {
  // Two layers of quoting are tried at once. Double quotes and backslashes matter to the Windows
  // command line, where backslashes before a quote change meaning; single quotes, $, backticks and
  // semicolons matter to PowerShell.
  const std::string names[] = {
      "Kitchen",
      " ",
      "Counter \"Front\"",
      "O'Brien's",
      "\xE2\x80\x98"
      "curly\xE2\x80\x99 \xE2\x80\x9Alow\xE2\x80\x9B",
      "'; Remove-Item -Recurse C:\\ ; '",
      "$(Stop-Computer)",
      "${env:PATH}",
      "a; b | c & d",
      "tick`n`\"",
      "trailing backslash\\",
      "two\\\\",
      "\\\"escaped\\\"",
      "line\r\nbreak",
      "tab\there",
      "₹ बिल प्रिंटर",
      "\xF0\x9F\x8D\x9B thali",
      "@(1,2) -Name other",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Stops at a failed call, because the folder is not emptied between names and the record of
    // the name before could be read instead.
    ASSERT_EQ(print(Json{{"text", "KOT\n"}, {"printer", name}}).kind, Answer::Kind::Value);
    const auto args = arguments();
    // Exactly two, so spaces and quotes in the name did not split the script.
    ASSERT_EQ(args.size(), 2U);
    EXPECT_EQ(args[0], "-Command");
    constexpr std::string_view prefix = "$Input | Out-Printer -Name ";
    ASSERT_TRUE(args[1].starts_with(prefix)) << args[1];
    EXPECT_EQ(readSingleQuotedLiteral(std::string_view(args[1]).substr(prefix.size())), name);
    EXPECT_EQ(input(), "KOT\n");
  }
}

TEST_F(RecordingPowershell, TheTextArrivesByteForByte) {
  // 3 MiB is far more than a pipe holds, so the text can only arrive if writing goes on while the
  // child reads.
  std::string large(3 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) {
    // The pattern repeats every 251 bytes, which fits no power-of-two block size, so a lost or
    // repeated block shows. It also holds bytes that are not valid UTF-8, so a text conversion
    // would show too.
    large[i] = static_cast<char>(i * 31 % 251);
  }
  const std::string texts[] = {"", "KOT #12\n2 x Dal ₹240.00\n", std::string("nul\0after", 9),
                               "\r\n\x1b@ no BOM added", large};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    ASSERT_EQ(print(Json{{"text", text}, {"printer", "P"}}).kind, Answer::Kind::Value);
    // Compared inside EXPECT_TRUE so that a failure reports the size and not megabytes of text.
    EXPECT_TRUE(input() == text) << "got " << input().size() << " bytes";
  }
}

TEST_F(RecordingPowershell, ExitCodesBecomeTexts) {
  // Both sides of the high bit are covered: 0x7fffffff is reported in decimal, 0x80000000 in
  // hexadecimal.
  const std::pair<const wchar_t*, std::string> cases[] = {
      {L"1", "powershell exited with status: exit code: 1"},
      {L"255", "powershell exited with status: exit code: 255"},
      {L"0x7fffffff", "powershell exited with status: exit code: 2147483647"},
      {L"0xC0000005", "powershell exited with status: exit code: 0xc0000005"},
      {L"0x80000000", "powershell exited with status: exit code: 0x80000000"},
  };
  for (const auto& [code, expected] : cases) {
    SCOPED_TRACE(expected);
    // The child takes its environment when it starts, so the code has to be set before print. It
    // stays set between rows until TearDown removes it.
    SetEnvironmentVariableW(L"PELMORA_EXIT", code);
    EXPECT_EQ(print(Json{{"text", "t"}, {"printer", "P"}}).error, expected);
  }
}

TEST_F(RecordingPowershell, RefusalsStartNoProcess) {
  EXPECT_EQ(print(Json{{"text", "t"}, {"printer", ""}}).error,
            "Printer name is required on Windows");
  EXPECT_EQ(print(Json{{"text", "t"}}).error, "Printer name is required on Windows");
  EXPECT_EQ(print(Json{{"text", 3}, {"printer", ""}}).kind, Answer::Kind::Error);
  // The check relies on the recorder writing this file whenever it runs, so its absence shows that
  // none of the calls reached a launch.
  EXPECT_FALSE(fs::exists(dir_ / "record.args"));
}

}  // namespace
}  // namespace pelmora::host
