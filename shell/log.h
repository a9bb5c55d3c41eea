// The process-wide log facility: any module issues records; the host's log bridge decides where
// they go. Until a sink is installed, records are dropped.
#pragma once

#include <functional>
#include <string_view>

namespace pelmora::shell {

enum class LogLevel { Error, Warn, Info, Debug, Trace };

using LogSink = std::function<void(LogLevel, std::string_view target, std::string_view message)>;

// Replaces the sink; safe to call from any thread. An empty sink drops records again.
void setLogSink(LogSink sink);

void logRecord(LogLevel level, std::string_view target, std::string_view message);

}  // namespace pelmora::shell
