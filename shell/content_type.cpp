// Signature table and extension table for content types.
#include "shell/content_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace pelmora::shell {
namespace {

// The size test runs first, so a body too short to hold the magic at that offset gives false and
// std::equal never reads past its end. Each magic character is cast to an unsigned byte because
// char may be signed: "\x89" would then be -119 and could not equal the body's 137.
bool hasAt(const Bytes& body, std::size_t offset, std::string_view magic) {
  return body.size() >= offset + magic.size() &&
         std::equal(magic.begin(), magic.end(), body.begin() + static_cast<std::ptrdiff_t>(offset),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

// A magic's length is the length of its view. One that contains a zero byte must be given its
// length explicitly, as the icon entry does with 4, because a view made from a bare literal ends
// at the first zero. An entry whose magic extends another at the same offset must come earlier:
// "ftypavif" after "ftyp" would never be reached.
struct Signature {
  std::size_t offset;
  std::string_view magic;
  std::string_view type;
};

// Binary signatures, checked in order; the first match wins.
constexpr std::array kSignatures = {
    Signature{0, "\x89PNG\r\n\x1a\n", "image/png"},
    Signature{0, "\xff\xd8\xff", "image/jpeg"},
    Signature{0, "GIF87a", "image/gif"},
    Signature{0, "GIF89a", "image/gif"},
    Signature{8, "WEBP", "image/webp"},
    Signature{0, "BM", "image/bmp"},
    Signature{0, std::string_view("\x00\x00\x01\x00", 4), "image/vnd.microsoft.icon"},
    Signature{4, "ftypavif", "image/avif"},
    Signature{4, "ftyp", "video/mp4"},
    Signature{0, "\x1a\x45\xdf\xa3", "video/webm"},
    Signature{0, "ID3", "audio/mpeg"},
    Signature{0, "OggS", "audio/ogg"},
    Signature{8, "WAVE", "audio/x-wav"},
    Signature{0, "fLaC", "audio/x-flac"},
    Signature{0, "%PDF-", "application/pdf"},
    Signature{0, "PK\x03\x04", "application/zip"},
    Signature{0, "\x1f\x8b", "application/gzip"},
    Signature{0, "7z\xbc\xaf\x27\x1c", "application/x-7z-compressed"},
    Signature{0, "wOFF", "application/font-woff"},
    Signature{0, "wOF2", "application/font-woff"},
    Signature{0, std::string_view("\x00\x01\x00\x00\x00", 5), "application/font-sfnt"},
    Signature{0, "OTTO", "application/font-sfnt"},
    Signature{0,
              "\x7f"
              "ELF",
              "application/x-executable"},
    Signature{0, "MZ", "application/vnd.microsoft.portable-executable"},
    Signature{0, "#!", "text/x-shellscript"},
};

// At most `count` bytes from `from` on, fewer when the body ends first and none when `from` is at
// its end. The bytes are unsigned, which keeps the argument of std::tolower in the range it is
// defined for.
std::string lowerPrefix(const Bytes& body, std::size_t from, std::size_t count) {
  std::string out;
  for (std::size_t i = from; i < body.size() && out.size() < count; ++i) {
    out.push_back(static_cast<char>(std::tolower(body[i])));
  }
  return out;
}

// Recognises markup by its first tag, whatever its letter case and the white space before it: a
// body of two line breaks and "<HTML>" gives text/html. An empty or all-blank body leaves an empty
// head, which matches nothing.
std::optional<std::string_view> textSignature(const Bytes& body) {
  std::size_t start = 0;
  while (start < body.size() && std::isspace(body[start]) != 0) {
    ++start;
  }
  // Sixteen characters cover the longest prefix tested below, "<!doctype html" with 14. A longer
  // tag added to the list needs a larger count, or it can never match.
  const std::string head = lowerPrefix(body, start, 16);
  if (head.starts_with("<?xml")) {
    return "text/xml";
  }
  for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body", "<script", "<title"}) {
    if (head.starts_with(tag)) {
      return "text/html";
    }
  }
  return std::nullopt;
}

// Looks up what follows the last dot, with letter case significant: "lib/a.min.js" gives "js".
// Without a dot the whole path is compared, and a dot in a folder name counts too, so
// "v1.2/readme" looks up "2/readme" and falls through to the default.
std::string_view typeByExtension(std::string_view path) {
  const auto dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  struct Entry {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr std::array kTable = {
      Entry{"bin", "application/octet-stream"},
      Entry{"css", "text/css"},
      Entry{"less", "text/css"},
      Entry{"sass", "text/css"},
      Entry{"styl", "text/css"},
      Entry{"csv", "text/csv"},
      Entry{"html", "text/html"},
      Entry{"ico", "image/vnd.microsoft.icon"},
      Entry{"js", "text/javascript"},
      Entry{"mjs", "text/javascript"},
      Entry{"json", "application/json"},
      Entry{"jsonld", "application/ld+json"},
      Entry{"mp4", "video/mp4"},
      Entry{"rtf", "application/rtf"},
      Entry{"svg", "image/svg+xml"},
      Entry{"txt", "text/plain"},
  };
  for (const Entry& entry : kTable) {
    if (entry.ext == ext) {
      return entry.type;
    }
  }
  // Extensionless page addresses such as "settings" end here when their body has no known
  // signature.
  return "text/html";
}

}  // namespace

// The body outranks the name: a file "notes.txt" that begins with "GIF89a" is served as image/gif.
// Plain text formats such as CSS and JSON have no signature here, so they normally reach the
// extension table.
std::string contentTypeFor(std::string_view path, const Bytes& body) {
  if (!path.ends_with(".svg")) {
    for (const Signature& signature : kSignatures) {
      if (hasAt(body, signature.offset, signature.magic)) {
        return std::string(signature.type);
      }
    }
    if (auto type = textSignature(body)) {
      return std::string(*type);
    }
  }
  return std::string(typeByExtension(path));
}

}  // namespace pelmora::shell
