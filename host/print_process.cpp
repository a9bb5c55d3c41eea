// Child process handling for print_thermal, one backend per platform.
#include "host/print_process.h"

#include <cstring>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "shell/native_text.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

// Passed to posix_spawnp so that the printing program inherits this process's environment.
extern char** environ;  // NOLINT: the POSIX process environment
#endif

namespace pelmora::host {

#ifndef _WIN32
namespace {

// Writing into a pipe whose reader has gone raises SIGPIPE; block it on this thread for the
// write and swallow the pending one, so the program gets EPIPE instead of being killed.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipeOnly_);
    sigaddset(&pipeOnly_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // Noted before blocking, so the destructor can tell a SIGPIPE that was already waiting from
    // one raised by the write.
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_);
  }
  ~SigpipeBlock() {
    // The pending signal is taken before the mask is restored; in the other order it would be
    // delivered on unblocking. The zero timeout makes this a poll that ends once nothing is
    // pending.
    if (!wasPending_) {
      const timespec zero{};
      while (sigtimedwait(&pipeOnly_, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;
  SigpipeBlock(SigpipeBlock&&) = delete;
  SigpipeBlock& operator=(SigpipeBlock&&) = delete;

 private:
  sigset_t pipeOnly_{};
  sigset_t previous_{};
  bool wasPending_ = false;
};

// Returns the errno of the failed write, or nothing once all the text is in the pipe. Empty text
// writes nothing and succeeds.
std::optional<int> writeAll(int fd, std::string_view text) {
  const SigpipeBlock block;
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      // The value is copied into the result before the destructor of block runs, whose system
      // calls may change errno.
      return errno;
    }
    // A write may take only part of the text, so the loop goes on with the remainder.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

}  // namespace

// Starts the program with a pipe as its standard input, writes the text, closes the pipe and
// waits. Only an exit status of zero returns nothing; any other outcome returns a description.
std::optional<std::string> runPrintProgram(const PrintProgram& program, std::string_view text) {
  const std::string& name = program.program;
  int pipeFds[2];
  // Close-on-exec keeps the write end out of the child, which would otherwise hold its own input
  // open and never see it end.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    return "Failed to spawn " + name + ": " + std::strerror(errno);
  }
  const int readEnd = pipeFds[0];
  const int writeEnd = pipeFds[1];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on standard input does not carry the close-on-exec flag, so it survives into the
  // program.
  posix_spawn_file_actions_adddup2(&actions, readEnd, STDIN_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Ignored signals and the signal mask pass through exec, so both are reset and the program can
  // be stopped by these signals as usual.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigset_t noMask;
  sigemptyset(&noMask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &noMask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // argv points into these strings, so they must stay unchanged until the spawn call returns. The
  // first entry is the program's own name.
  std::vector<std::string> argStorage{name};
  argStorage.insert(argStorage.end(), program.arguments.begin(), program.arguments.end());
  std::vector<char*> argv;
  argv.reserve(argStorage.size());
  for (std::string& arg : argStorage) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawnError =
      posix_spawnp(&pid, name.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(readEnd);
  // posix_spawnp returns its error number instead of setting errno.
  if (spawnError != 0) {
    ::close(writeEnd);
    return "Failed to spawn " + name + ": " + std::strerror(spawnError);
  }

  // The parent's read end is already closed, so a program that quits early causes EPIPE here
  // instead of a write that blocks on a full pipe.
  if (const auto writeError = writeAll(writeEnd, text)) {
    ::close(writeEnd);
    // Released without waiting: a helper thread reaps it whenever it ends.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return "Failed to write to " + name + ": " + std::strerror(*writeError);
  }
  ::close(writeEnd);

  // The write end is closed before this wait: a program that reads to end of input would otherwise
  // never finish.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return "Failed to wait for " + name + ": " + std::strerror(errno);
    }
  }
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    return name + " was ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  }
  // Meaningful only for a normal exit, which is why the signal case is handled first.
  const int code = WEXITSTATUS(status);
  if (code != 0) {
    return name + " exited with status: " + exitStatusText(static_cast<std::uint32_t>(code));
  }
  return std::nullopt;
}

#else

namespace {

// Quotes one argument by the rules the C runtime uses to split a command line.
std::wstring quoteArgument(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  // Backslashes are held back until the next character is known, since they need doubling only
  // before a quote.
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes three: two stand for the backslash and the third
    // escapes the quote.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace

std::optional<std::string> runPrintProgram(const PrintProgram& program, std::string_view text) {
  const std::string& name = program.program;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    return "Failed to spawn " + name + ": " + shell::systemErrorText(GetLastError());
  }
  // The pipe was created with both ends inheritable. Were the child to inherit the write end, its
  // input would never end.
  SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);

  std::wstring commandLine = shell::widen(name);
  for (const std::string& arg : program.arguments) {
    commandLine += L" " + quoteArgument(shell::widen(arg));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = readEnd;
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  // CreateProcessW may modify the command line, so it gets the string's own writable buffer.
  const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  // Read before CloseHandle, which may replace the last error.
  const DWORD spawnError = GetLastError();
  CloseHandle(readEnd);
  if (!started) {
    CloseHandle(writeEnd);
    return "Failed to spawn " + name + ": " + shell::systemErrorText(spawnError);
  }
  CloseHandle(process.hThread);

  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(writeEnd, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
      const DWORD writeError = GetLastError();
      CloseHandle(writeEnd);
      // Closing the handle does not end the process; it runs on without being waited for.
      CloseHandle(process.hProcess);
      return "Failed to write to " + name + ": " + shell::systemErrorText(writeError);
    }
    text.remove_prefix(written);
  }
  // Signals end of input, and so has to come before the wait.
  CloseHandle(writeEnd);

  DWORD code = 0;
  // The exit code is final only after the process has ended, so the wait comes first.
  if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.hProcess, &code)) {
    const DWORD waitError = GetLastError();
    CloseHandle(process.hProcess);
    return "Failed to wait for " + name + ": " + shell::systemErrorText(waitError);
  }
  CloseHandle(process.hProcess);
  if (code != 0) {
    return name + " exited with status: " + exitStatusText(code);
  }
  return std::nullopt;
}

#endif

}  // namespace pelmora::host
