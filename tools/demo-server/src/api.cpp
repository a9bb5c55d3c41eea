// Routing of /api/billing requests and of the menu pictures.
#include "api.h"

#include <iostream>
#include <regex>
#include <vector>

#include "account.h"
#include "routes.h"
#include "thumbnails.h"

namespace pelmora::demo {
namespace {

using Handler = ApiReply (*)(App&, const ApiRequest&);

// Matches a request to its handler and turns the outcome into a reply. handleApi wraps route,
// which strips the prefix, answers sign-in separately, and otherwise walks the route table, asking
// in turn for a matching path, a matching method, a known token and a usable body before the
// handler runs. handleMedia draws item pictures from the stored name. Both turn a std::exception
// into a 500 and log the details to stderr.
struct Route {
  const char* method;
  std::regex pattern;
  bool needsBody;
  Handler handler;
};

// Path parameters are decimal whole numbers short enough to fit an id.
#define ID "([0-9]{1,18})"

// Built on the first call and kept, so the patterns are compiled once.
const std::vector<Route>& routes() {
  static const std::vector<Route> table = {
      {"GET", std::regex("/categories"), false, listCategories},
      {"POST", std::regex("/categories"), true, createCategory},
      {"PUT", std::regex("/categories/" ID), true, updateCategory},
      {"GET", std::regex("/items"), false, listItems},
      {"POST", std::regex("/items"), true, createItem},
      {"PUT", std::regex("/items/" ID), true, updateItem},
      {"DELETE", std::regex("/items/" ID), false, deleteItem},
      {"GET", std::regex("/tables"), false, listTables},
      {"POST", std::regex("/tables"), true, createTable},
      {"PUT", std::regex("/tables/" ID), true, updateTable},
      {"DELETE", std::regex("/tables/" ID), false, deleteTable},
      {"GET", std::regex("/tables/" ID "/bill"), false, tableBill},
      {"POST", std::regex("/tables/" ID "/process-bill"), true, processTableBill},
      {"GET", std::regex("/tables/" ID "/print-thermal"), false, printTableBill},
      {"POST", std::regex("/orders"), true, createOrder},
      {"GET", std::regex("/orders/" ID "/bill"), false, orderBill},
      {"POST", std::regex("/orders/" ID "/process-bill"), true, processOrderBill},
      {"GET", std::regex("/orders/" ID "/print-thermal"), false, printOrderBill},
      {"DELETE", std::regex("/orders/" ID "/items/" ID), false, deleteOrderLine},
      {"GET", std::regex("/kots/" ID "/print"), false, printKot},
      {"GET", std::regex("/today-summary"), false, todaySummary},
  };
  return table;
}

#undef ID

constexpr const char* kPrefix = "/api/billing";

ApiReply route(App& app, const ApiCall& call) {
  if (call.path.rfind(kPrefix, 0) != 0)
    return failure(404, "Not found.");
  // "/api/billing/items/7" leaves "/items/7", the form the route patterns are written in.
  const std::string rest = call.path.substr(std::string(kPrefix).size());
  // Sign-in stays out of the table because routes there demand a token, which this caller does not
  // have yet.
  if (rest == "/login") {
    if (call.method != "POST")
      return failure(405, "Method not allowed.");
    ApiRequest request;
    if (!call.body.empty())
      request.body = Json::parse(call.body, nullptr, false);
    // With exceptions turned off, parse reports bad JSON as a discarded value. An empty body stays
    // null and is refused later by BodyReader with a 422.
    if (request.body.is_discarded())
      return failure(400, "The request body is not valid JSON.");
    return handleLogin(app, request);
  }
  // Separates the two final refusals: PUT /items matches a path but no method and gives 405, while
  // a path that matches no pattern gives 404.
  bool pathKnown = false;
  for (const auto& r : routes()) {
    std::smatch match;
    if (!std::regex_match(rest, match, r.pattern))
      continue;
    pathKnown = true;
    // Keeps looking, since the same path can come again with another method, as "/items" does for
    // GET and POST.
    if (call.method != r.method)
      continue;
    if (!isAuthorised(app, call.authorization, call.apiKey)) {
      return failure(401, "Unauthenticated: sign in again.");
    }
    ApiRequest request;
    // match[0] is the whole path, so the ids start at 1: "/orders/12/items/5" gives {12, 5}. The
    // patterns allow at most 18 digits, so stoll cannot overflow.
    for (size_t i = 1; i < match.size(); ++i)
      request.ids.push_back(std::stoll(match[i].str()));
    request.query = call.query;
    request.baseUrl = call.baseUrl;
    if (!call.body.empty()) {
      request.body = Json::parse(call.body, nullptr, false);
      if (request.body.is_discarded())
        return failure(400, "The request body is not valid JSON.");
    }
    // Lets the handlers behind such routes count on an object; a missing body is null and stops
    // here.
    if (r.needsBody && !request.body.is_object()) {
      return failure(400, "The request body must be a JSON object.");
    }
    return r.handler(app, request);
  }
  return pathKnown ? failure(405, "Method not allowed.") : failure(404, "Not found.");
}

}  // namespace

ApiReply handleApi(App& app, const ApiCall& call) {
  try {
    return route(app, call);
  } catch (const std::exception& e) {
    // The handler's transaction has rolled back on the way out.
    std::cerr << "pelmora-demo-server: " << call.method << " " << call.path
              << " failed: " << e.what() << std::endl;
    return failure(500, "Internal server error.");
  }
}

std::optional<Picture> handleMedia(App& app, const std::string& method, const std::string& path) {
  // Only the id selects the item, so a link with an outdated name still works.
  // "/media/items/7/tea-thumb.svg" captures "7" and "thumb".
  static const std::regex pattern("/media/items/([0-9]{1,18})/[a-z0-9-]*-(thumb|image)\\.svg");
  std::smatch match;
  // Nothing means the path is not a picture path; from here on a Picture is returned, even for
  // errors.
  if (path.rfind("/media/", 0) != 0)
    return std::nullopt;
  if (method != "GET" || !std::regex_match(path, match, pattern)) {
    return Picture{404, "application/json", R"({"message":"Not found."})"};
  }
  try {
    Tx tx(app.db);
    const auto item = app.db.row("SELECT name FROM items WHERE id = ?", {std::stoll(match[1])});
    if (!item)
      return Picture{404, "application/json", R"({"message":"Not found."})"};
    return Picture{200, "image/svg+xml",
                   pictureSvg((*item)["name"].get<std::string>(), match[2] == "thumb")};
  } catch (const std::exception& e) {
    std::cerr << "pelmora-demo-server: picture " << path << " failed: " << e.what() << std::endl;
    return Picture{500, "application/json", R"({"message":"Internal server error."})"};
  }
}

}  // namespace pelmora::demo
