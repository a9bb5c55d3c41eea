// Path rules of the asset protocol: no ".." components, inside the scope even after symbolic
// links are followed, and an existing regular file no larger than the limit.
#include "shell/asset_protocol.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <string>

#include "shell/content_type.h"
#include "shell/log.h"
#include "shell/native_text.h"
#include "shell/text_codec.h"

namespace pelmora::shell {
namespace {

namespace fs = std::filesystem;

bool isWithin(const fs::path& path, const fs::path& root) {
  auto [rootEnd, pathIt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  // A trailing separator of the root shows up as one empty last component.
  return rootEnd == root.end() || (std::next(rootEnd) == root.end() && rootEnd->empty());
}

ServedFile forbidden(const std::string& path) {
  logRecord(LogLevel::Error, "shell", "asset protocol not configured to allow the path: " + path);
  return {403, "text/plain", {}};
}

ServedFile tooLarge(const std::string& path, std::size_t maxBytes) {
  logRecord(
      LogLevel::Error, "shell",
      "asset protocol refused a file larger than " + std::to_string(maxBytes) + " bytes: " + path);
  return {413, "text/plain", {}};
}

}  // namespace

ServedFile serveAsset(std::string_view address, const fs::path& scopeRoot, std::size_t maxBytes) {
  address = address.substr(0, address.find_first_of("?#"));
  if (!address.starts_with(kAssetOrigin)) {
    return {404, "text/plain", {}};
  }
  std::string_view raw = address.substr(kAssetOrigin.size());
  if (raw.starts_with('/')) {
    raw.remove_prefix(1);
  }
  const std::string decoded = percentDecodeLossy(raw);
  const fs::path path = pathFromUtf8(decoded);
  for (const fs::path& part : path) {
    if (part == "..") {
      logRecord(LogLevel::Error, "shell",
                "cannot traverse directory, rewrite the path without the use of `../`");
      return {403, "text/plain", {}};
    }
  }
  if (!path.is_absolute() || !isWithin(path.lexically_normal(), scopeRoot.lexically_normal())) {
    return forbidden(decoded);
  }
  std::error_code error;
  if (!fs::is_regular_file(path, error)) {
    return {404, "text/plain", {}};
  }
  const fs::path real = fs::canonical(path, error);
  const fs::path realRoot = fs::canonical(scopeRoot, error);
  if (error || !isWithin(real, realRoot)) {
    return forbidden(decoded);
  }
  const auto size = fs::file_size(real, error);
  if (error) {
    return {404, "text/plain", {}};
  }
  if (size > maxBytes) {
    return tooLarge(decoded, maxBytes);
  }
  // Read up to one byte past the limit, so that a file grown since its size was taken is
  // refused too.
  Bytes body;
  body.reserve(static_cast<std::size_t>(size));
  std::ifstream in(real, std::ios::binary);
  std::array<char, 64U * 1024U> chunk{};
  while (in && body.size() <= maxBytes) {
    in.read(chunk.data(),
            static_cast<std::streamsize>(std::min(chunk.size(), maxBytes + 1 - body.size())));
    body.insert(body.end(), chunk.begin(), chunk.begin() + in.gcount());
  }
  if (in.bad()) {
    return {404, "text/plain", {}};
  }
  if (body.size() > maxBytes) {
    return tooLarge(decoded, maxBytes);
  }
  std::string type = contentTypeFor(decoded, body);
  return {200, std::move(type), std::move(body)};
}

}  // namespace pelmora::shell
