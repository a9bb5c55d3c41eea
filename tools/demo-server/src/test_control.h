// The interface tests use to steer the server: reset, injected faults, the request log and a
// dump of the stored state. Served only with --test-control and only to loopback clients.
#pragma once

#include <string>

#include "app.h"
#include "faults.h"
#include "request_log.h"

namespace pelmora::demo {

struct TestControl {
  App& app;
  FaultRegistry& faults;
  RequestLog& log;
};

ApiReply handleTestControl(TestControl& control, const std::string& method, const std::string& path,
                           const std::string& body);

}  // namespace pelmora::demo
