// Routing of /api/billing requests and of the menu pictures, independent of the HTTP library.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "app.h"

namespace pelmora::demo {

struct ApiCall {
  std::string method;
  std::string path;  // without the query
  std::map<std::string, std::string> query;
  std::string body;
  std::string authorization;
  std::string apiKey;
  std::string baseUrl;
};

// Never throws: failures of the database become 500 with nothing written.
ApiReply handleApi(App& app, const ApiCall& call);

struct Picture {
  int status = 200;
  std::string contentType;
  std::string body;
};

// GET /media/items/{id}/{name}-thumb.svg and -image.svg; nothing for other paths.
std::optional<Picture> handleMedia(App& app, const std::string& method, const std::string& path);

}  // namespace pelmora::demo
