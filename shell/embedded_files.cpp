// Lookup, decompression and the fallback chain of the embedded page.
#include "shell/embedded_files.h"

#include <brotli/decode.h>

#include <array>

#include "shell/content_type.h"
#include "shell/log.h"
#include "shell/text_codec.h"

namespace pelmora::shell {
namespace {

constexpr std::size_t kBufferSize = 4096;

// Unpacks the whole file in pieces of up to kBufferSize bytes, so the plain size need not be
// known: 10000 bytes can arrive as 4096, 4096 and 1808. All input is offered at once, so a decoder
// that asks for more has met truncated data; that ends the loop and counts as failure.
std::optional<Bytes> decompress(const EmbeddedFile& file) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) {
    return std::nullopt;
  }
  Bytes out;
  std::array<std::uint8_t, kBufferSize> buffer{};
  const std::uint8_t* next = file.compressed;
  std::size_t available = file.compressedSize;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t* outNext = buffer.data();
    std::size_t outAvailable = buffer.size();
    result =
        BrotliDecoderDecompressStream(state, &available, &next, &outAvailable, &outNext, nullptr);
    // The decoder has moved outNext past the last byte it wrote, so only the filled part of the
    // buffer is appended.
    out.insert(out.end(), buffer.data(), outNext);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

// Scans the table in order and unpacks afresh on each call. The first record with the key decides:
// if it fails to decompress, no later one is tried.
std::optional<Bytes> embeddedGet(EmbeddedTable table, std::string_view key) {
  for (const EmbeddedFile& file : table) {
    if (file.key == key) {
      return decompress(file);
    }
  }
  return std::nullopt;
}

// Rebuilds the path with one leading slash, no trailing slash and no empty components: "a//b\c/"
// becomes "/a/b/c", and an empty path becomes "/".
std::string assetKeyOf(std::string_view path) {
  std::string key = "/";
  std::size_t start = 0;
  // After a trailing separator `start` equals the size; substr accepts that position and gives an
  // empty part, which is skipped.
  while (start <= path.size()) {
    const std::size_t end = path.find_first_of("/\\", start);
    const std::string_view part =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!part.empty()) {
      key.append(part);
      key.push_back('/');
    }
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  if (key.size() > 1) {
    key.pop_back();
  }
  return key;
}

// Tries the path itself, then as a page, then as a folder, then the start page: "/settings" looks
// up "/settings", "/settings.html", "/settings/index.html" and "/index.html". An unknown path
// under the origin therefore gets the start page with status 200, which lets the page handle its
// own routes.
ServedFile serveEmbedded(EmbeddedTable table, std::string_view address, std::string_view origin) {
  address = address.substr(0, address.find_first_of("?#"));
  if (!address.starts_with(origin)) {
    return {404, "text/plain", {}};
  }
  std::string_view raw = address.substr(origin.size());
  // Dropping the slash here makes the bare origin with "/" an empty path, which becomes index.html
  // below.
  if (raw.ends_with('/')) {
    raw.remove_suffix(1);
  }
  std::string path = percentDecodeLossy(raw);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  std::optional<Bytes> body;
  std::string usedKey;
  const std::array candidates = {path, path + ".html", path + "/index.html",
                                 std::string("index.html")};
  for (std::size_t i = 0; i < candidates.size() && !body; ++i) {
    usedKey = assetKeyOf(candidates[i]);
    body = embeddedGet(table, usedKey);
    if (!body && i + 1 < candidates.size()) {
      logRecord(LogLevel::Debug, "shell", "embedded file " + usedKey + " not found, trying next");
    }
  }
  if (!body) {
    logRecord(LogLevel::Error, "shell", "embedded file /index.html is missing");
    return {500, "text/plain", {}};
  }
  // Only HTML is passed through the UTF-8 repair; other files, images among them, must keep their
  // exact bytes.
  if (usedKey.ends_with(".html")) {
    const std::string text =
        repairUtf8({reinterpret_cast<const char*>(body->data()), body->size()});
    body = Bytes(text.begin(), text.end());
  }
  // The type is judged by the requested path, not by the key that was found. When a missing
  // "app.js" falls back to a start page opening with "<!doctype html", the body's signature still
  // makes it text/html.
  std::string type = contentTypeFor(path, *body);
  return {200, std::move(type), std::move(*body)};
}

}  // namespace pelmora::shell
