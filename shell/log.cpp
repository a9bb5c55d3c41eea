// Holds the installed log sink behind a shared pointer so records from any thread see either the
// old or the new sink, never a half-replaced one.
#include "shell/log.h"

#include <memory>
#include <mutex>
#include <utility>

namespace pelmora::shell {
namespace {

std::mutex sinkMutex;
std::shared_ptr<const LogSink> currentSink;

}  // namespace

void setLogSink(LogSink sink) {
  auto next = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
  const std::lock_guard lock(sinkMutex);
  currentSink = std::move(next);
}

void logRecord(LogLevel level, std::string_view target, std::string_view message) {
  std::shared_ptr<const LogSink> sink;
  {
    const std::lock_guard lock(sinkMutex);
    sink = currentSink;
  }
  if (sink) {
    (*sink)(level, target, message);
  }
}

}  // namespace pelmora::shell
