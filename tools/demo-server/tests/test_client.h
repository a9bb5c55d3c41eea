// A loopback HTTP client for the server tests: JSON in and out, the token sent when it has one.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace pelmora::demo::testing {

using Json = nlohmann::json;

// call() sends its path exactly as given, so a caller that wants this prefix has to add it.
inline const std::string kApi = "/api/billing";

struct Reply {
  int status = 0;  // 0: no reply at all
  // Null when there was no reply; a discarded value when the text, even an empty one, is not JSON.
  Json body;
  std::string text;  // the body as it came
  httplib::Headers headers;
};

class Client {
 public:
  explicit Client(int port) : http_("127.0.0.1", port) {
    http_.set_connection_timeout(2);
    http_.set_read_timeout(5);
  }
  // Applies from the next call() on; an empty string stops the Authorization header.
  void setToken(std::string token) { token_ = std::move(token); }
  void setReadTimeout(int seconds) { http_.set_read_timeout(seconds); }

  // Any method other than GET, DELETE or PUT goes out as a POST, and a GET drops the body.
  Reply call(const std::string& method, const std::string& path, const std::string& body = "") {
    httplib::Headers headers;
    if (!token_.empty())
      headers.emplace("Authorization", "Bearer " + token_);
    httplib::Result res = method == "GET" ? http_.Get(path, headers)
                          : method == "DELETE"
                              ? http_.Delete(path, headers, body, "application/json")
                          : method == "PUT" ? http_.Put(path, headers, body, "application/json")
                                            : http_.Post(path, headers, body, "application/json");
    // Only a transport failure such as a timeout lands here; a 404 or 500 is still a full Reply.
    if (!res)
      return {};
    // The false makes bad JSON come back as a discarded value instead of throwing.
    return {res->status, Json::parse(res->body, nullptr, false), res->body, res->headers};
  }
  Reply call(const std::string& method, const std::string& path, const Json& body) {
    return call(method, path, body.dump());
  }
  // Requests made through this do not get the token, which only call() adds.
  httplib::Client& raw() { return http_; }

 private:
  httplib::Client http_;
  std::string token_;
};

}  // namespace pelmora::demo::testing
