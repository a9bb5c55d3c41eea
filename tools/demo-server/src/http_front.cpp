// Puts the billing API, the pictures and the test-control interface behind cpp-httplib.
#include "http_front.h"

#include <algorithm>
#include <cctype>

#include "api.h"
#include "connection.h"
#include "test_control.h"

namespace pelmora::demo {
namespace {

// Takes each HTTP request through test control, fault injection and then the real handlers.
// Test-control paths are answered first and never meet a fault. Any other request may use up one
// matching fault, is logged if it is an API call, and is then served, delayed, failed or cut off
// as the fault says. Serving tries the pictures first, then turns API requests into an ApiCall and
// writes the answer back as JSON.
constexpr const char* kJson = "application/json; charset=utf-8";

std::string dumpJson(const Json& value) {
  // Invalid UTF-8 is replaced instead of making the dump throw, which matters because logged
  // request bodies may hold arbitrary bytes.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void reply(httplib::Response& res, const ApiReply& r) {
  res.status = r.status;
  res.set_content(dumpJson(r.body), kJson);
}

// A repeated body is streamed piece by piece, so the server never holds the whole of it.
void sendFaultBody(const Fault& fault, httplib::Response& res) {
  const char* type = fault.rawBody ? "text/html; charset=utf-8" : kJson;
  if (fault.repeat == 1) {
    res.set_content(fault.body, type);
    return;
  }
  const auto size = static_cast<std::size_t>(fault.repeat) * fault.body.size();
  // The lambda keeps its own copy of the body, because it runs after this function has returned
  // and the caller's fault is gone.
  res.set_content_provider(
      size, type, [piece = fault.body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        // An offset may fall inside a piece: with 10 bytes and offset 25, writing starts at byte 5
        // and sends 5, so the next call begins on a piece boundary.
        const std::size_t start = offset % piece.size();
        return sink.write(piece.data() + start, piece.size() - start);
      });
}

bool startsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

bool isLoopback(const std::string& address) {
  // The last form is an IPv4 loopback client as seen on an IPv6 socket.
  return startsWith(address, "127.") || address == "::1" || startsWith(address, "::ffff:127.");
}

bool isAddedByLibrary(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

std::string queryOf(const httplib::Request& req) {
  // Cut from the raw target, so the log shows the query before percent-decoding.
  const auto mark = req.target.find('?');
  return mark == std::string::npos ? "" : req.target.substr(mark + 1);
}

// `served`: whether the server acted on the request, which a fault that fails it first prevents.
Json logEntry(const httplib::Request& req, bool served) {
  Json headers = Json::object();
  for (const auto& [name, value] : req.headers) {
    if (isAddedByLibrary(name))
      continue;
    // A header may occur several times; its values are joined with commas into one, in the order
    // met.
    if (headers.contains(name)) {
      headers[name] = headers[name].get<std::string>() + ", " + value;
    } else {
      headers[name] = value;
    }
  }
  return {{"method", req.method}, {"path", req.path}, {"query", queryOf(req)},
          {"headers", headers},   {"body", req.body}, {"served", served}};
}

// In these two modes the handler really runs; status, close and hang faults answer or end the
// request without it.
bool faultServes(FaultMode mode) {
  return mode == FaultMode::Delay || mode == FaultMode::DropReply;
}

// The client chooses the Host header and it ends up in URLs, so only characters of host names,
// ports and bracketed IPv6 addresses pass, 255 at most.
bool plausibleHost(const std::string& host) {
  return !host.empty() && host.size() < 256 &&
         std::all_of(host.begin(), host.end(), [](unsigned char c) {
           return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
         });
}

}  // namespace

HttpFront::HttpFront(App& app, FaultRegistry& faults, RequestLog& log, bool testControl,
                     std::string listenAddress)
    : app_(app),
      faults_(faults),
      log_(log),
      testControl_(testControl),
      listenAddress_(std::move(listenAddress)) {}

void HttpFront::install(httplib::Server& server) {
  // The handler captures this object, so it must outlive the server's use of it.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // A body already set by a handler or a fault is kept; only empty error replies get this
    // message.
    if (res.body.empty()) {
      res.set_content(
          dumpJson({{"message", "Request failed (" + std::to_string(res.status) + ")."}}), kJson);
    }
  });
}

std::string HttpFront::baseUrl(const httplib::Request& req) const {
  const std::string host = req.get_header_value("Host");
  return "http://" + (plausibleHost(host) ? host : listenAddress_);
}

void HttpFront::handle(const httplib::Request& req, httplib::Response& res) {
  // Comes before the fault lookup, so a fault on "*" can neither block the call that clears it nor
  // be used up by it.
  if (startsWith(req.path, "/__test/")) {
    if (!testControl_)
      return reply(res, failure(404, "Not found."));
    if (!isLoopback(req.remote_addr)) {
      return reply(res, failure(403, "Test control answers loopback clients only."));
    }
    TestControl control{app_, faults_, log_};
    return reply(res, handleTestControl(control, req.method, req.path, req.body));
  }
  // Called once per request, since each call may use up a count. Paths outside /api/ can spend one
  // too, though they are not logged.
  const auto taken = faults_.take(req.method, req.path);
  if (startsWith(req.path, "/api/")) {
    // Logged before the fault acts, so a hanging request shows in the log while it still waits.
    log_.append(logEntry(req, !taken || faultServes(taken->fault.mode)));
    // Injected failures carry it too, as the server's own failure replies do.
    if (const std::string shown = app_.extensions.header(); !shown.empty())
      res.set_header(kExtensionsHeader, shown);
  }

  if (!taken)
    return serve(req, res);
  switch (taken->fault.mode) {
    case FaultMode::Status:
      res.status = taken->fault.status;
      sendFaultBody(taken->fault, res);
      return;
    case FaultMode::Close:
      dropConnection(req.local_port, req.remote_port);
      return;
    case FaultMode::Hang:
      // Holds this request's thread until a clear or shutdown, and only then cuts the connection.
      faults_.waitForRelease(taken->generation);
      dropConnection(req.local_port, req.remote_port);
      return;
    case FaultMode::Delay:
      faults_.sleep(taken->fault.delayMs);
      return serve(req, res);
    case FaultMode::DropReply:
      // The handler finishes first, so its changes stand although the client gets no answer.
      serve(req, res);
      dropConnection(req.local_port, req.remote_port);
      return;
  }
}

void HttpFront::serve(const httplib::Request& req, httplib::Response& res) {
  // An empty result means the request is not one for the pictures, and it goes on to the API
  // check.
  if (auto picture = handleMedia(app_, req.method, req.path)) {
    res.status = picture->status;
    res.set_content(picture->body, picture->contentType);
    return;
  }
  if (!startsWith(req.path, "/api/"))
    return reply(res, failure(404, "Not found."));
  ApiCall call;
  call.method = req.method;
  call.path = req.path;
  for (const auto& [key, value] : req.params)
    call.query.emplace(key, value);
  call.body = req.body;
  call.authorization = req.get_header_value("Authorization");
  call.apiKey = req.get_header_value("X-API-Key");
  call.baseUrl = baseUrl(req);
  reply(res, handleApi(app_, call));
}

}  // namespace pelmora::demo
