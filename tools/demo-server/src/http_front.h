// Puts the billing API, the pictures and the test-control interface behind cpp-httplib, and
// applies injected faults before a request reaches its handler.
#pragma once

#include <httplib.h>

#include <string>

#include "app.h"
#include "faults.h"
#include "request_log.h"

namespace pelmora::demo {

class HttpFront {
 public:
  HttpFront(App& app, FaultRegistry& faults, RequestLog& log, bool testControl,
            std::string listenAddress);
  void install(httplib::Server& server);

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  void serve(const httplib::Request& req, httplib::Response& res);
  std::string baseUrl(const httplib::Request& req) const;

  App& app_;
  FaultRegistry& faults_;
  RequestLog& log_;
  bool testControl_;
  std::string listenAddress_;
};

}  // namespace pelmora::demo
