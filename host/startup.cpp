// The configuration thread. std::thread cannot choose its stack size, so this uses the
// platform's thread API directly.
#include "host/startup.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace pelmora::host {
namespace {

constexpr std::size_t kStackSize = 8U * 1024U * 1024U;
constexpr const char* kThreadName = "generated corvane context creation";

struct Job {
  const ContextBuilder* build;
  std::optional<shell::AppContext> result;
};

void runJob(Job& job) {
  try {
    auto built = (*job.build)();
    if (built) {
      job.result = std::move(built.value());
    }
  } catch (...) {
    job.result.reset();
  }
}

#ifdef _WIN32
// Windows 10 1607 added SetThreadDescription, and not every SDK declares it: looked up, and
// skipped where the system lacks it, since the name only helps a debugger.
void nameThread(HANDLE thread) {
  using Describe = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto describe = reinterpret_cast<Describe>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (describe != nullptr) {
    describe(thread, L"generated corvane context creation");
  }
}

DWORD WINAPI threadMain(LPVOID raw) {
  runJob(*static_cast<Job*>(raw));
  return 0;
}
#else
void* threadMain(void* raw) {
  // Linux keeps at most 15 characters of a thread name.
  char shortName[16] = {};
  std::strncpy(shortName, kThreadName, sizeof shortName - 1);
  pthread_setname_np(pthread_self(), shortName);
  runJob(*static_cast<Job*>(raw));
  return nullptr;
}
#endif

}  // namespace

void failStartup(std::string_view message, const FailureNotice& notice) {
  std::cerr << message << std::endl;
  if (notice) {
    notice(message);
  }
  std::exit(kStartupFailureCode);  // NOLINT(concurrency-mt-unsafe): nothing else runs yet
}

shell::AppContext buildContextOrExit(const ContextBuilder& build, const FailureNotice& notice) {
  Job job{&build, std::nullopt};
#ifdef _WIN32
  HANDLE thread = CreateThread(nullptr, kStackSize, threadMain, &job,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    failStartup("unable to create thread with 8MiB stack: error " + std::to_string(GetLastError()),
                notice);
  }
  nameThread(thread);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
#else
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kStackSize);
  pthread_t thread{};
  const int error = pthread_create(&thread, &attributes, threadMain, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    failStartup(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error),
                notice);
  }
  pthread_join(thread, nullptr);
#endif
  if (!job.result) {
    failStartup("the generated Corvane `Context` panicked during creation", notice);
  }
  return std::move(*job.result);
}

}  // namespace pelmora::host
