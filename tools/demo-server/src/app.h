// What every endpoint handler works with: the database, the demo account, the receipt header,
// and the shapes of a parsed request and of a reply.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db.h"
#include "extensions.h"

namespace pelmora::demo {

struct Account {
  std::string email;
  std::string password;
  std::string name;
  std::string role;
};

struct RestaurantInfo {
  std::string name;
  std::string address;
  std::string phone;
  std::string gstNumber;
};

struct App {
  Db& db;
  Account account;
  RestaurantInfo restaurant;
  Extensions extensions;
};

// Json's default constructor is noexcept; the throw the check follows lies on a branch a null
// value never takes.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct ApiRequest {
  std::vector<int64_t> ids;  // the path's whole-number parameters, in order
  std::map<std::string, std::string> query;
  Json body;            // null when the request had none
  std::string baseUrl;  // scheme, host and port the client reached us on
};

// Json's default constructor is noexcept; the throw the check follows lies on a branch a null
// value never takes.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct ApiReply {
  int status = 200;
  Json body;
};

inline ApiReply failure(int status, const std::string& message) {
  return {status, Json{{"message", message}}};
}

inline ApiReply success(const std::string& message, Json extra = Json::object(), int status = 200) {
  extra["success"] = true;
  extra["message"] = message;
  return {status, std::move(extra)};
}

}  // namespace pelmora::demo
