// Serving rules of the local origin over a small table compressed the way the build does it.
#include "shell/embedded_files.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmora::shell {
namespace {

// Builds a small table of Brotli-compressed files in memory and asks serveEmbedded for addresses,
// checking status, body and content type. The fixture owns the compressed bytes and the keys; a
// test adds files first and then calls table(), which lists what has been added so far. Expected
// bodies are the uncompressed constants, so each comparison also covers decompression.
constexpr std::string_view kOrigin = "pelmora://localhost";
// The three escaped bytes are the UTF-8 form of the rupee sign, so a body that was re-encoded or
// cut by characters on its way would not compare equal.
const std::string kIndex =
    "<!doctype html>\n<html><head><title>pelmora</title></head><body>\xE2\x82\xB9</body></html>\n";
const std::string kScript = "import{a as b}from\"./x\";console.log(b);\n";
const std::string kStyle = "body{margin:0}\n";
const std::string kFavicon = R"(<svg xmlns="http://www.w3.org/2000/svg"><circle r="1"/></svg>)";
const std::string kSprite = R"(<svg xmlns="http://www.w3.org/2000/svg"><symbol id="a"/></svg>)";

std::vector<std::uint8_t> compress(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // The size goes in as the room available and comes out as the number of bytes written; the
  // buffer is then cut to it, so that no unused tail becomes part of the record.
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                        text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                        out.data());
  out.resize(size);
  return out;
}

class EmbeddedFilesTest : public ::testing::Test {
 protected:
  void add(std::string_view key, const std::vector<std::uint8_t>& bytes) {
    storage_.push_back(bytes);
    keys_.emplace_back(key);
  }
  // Starts from an empty list on each call, so files added since the last call are included and
  // none is listed twice. The entries hold raw pointers into storage_, so a table must not be used
  // after the fixture is gone.
  EmbeddedTable table() {
    files_.clear();
    for (std::size_t i = 0; i < storage_.size(); ++i) {
      files_.push_back({keys_[i], storage_[i].data(), storage_[i].size()});
    }
    return files_;
  }
  void addPage() {
    add("/index.html", compress(kIndex));
    add("/assets/index-Ab1.js", compress(kScript));
    add("/assets/index-Cd2.css", compress(kStyle));
    add("/favicon.svg", compress(kFavicon));
    add("/icons.svg", compress(kSprite));
  }

  std::vector<std::vector<std::uint8_t>> storage_;
  std::vector<std::string> keys_;
  std::vector<EmbeddedFile> files_;
};

std::string text(const Bytes& body) {
  return {body.begin(), body.end()};
}

TEST_F(EmbeddedFilesTest, RequestAddressesMapToFilesAndTypes) {
  addPage();
  struct Case {
    std::string address;
    const std::string* body;
    std::string type;
  };
  // Query, fragment and a trailing slash do not change which file is found, and escapes are
  // decoded in either letter case: favicon%2Esvg and favicon%2esvg both find /favicon.svg. An
  // address that matches no file gets the index page with status 200, even for a missing script,
  // so its type is text/html and not the one its extension suggests. Dot components and the
  // undecodable %FF end there too.
  const std::vector<Case> cases = {
      {"pelmora://localhost", &kIndex, "text/html"},
      {"pelmora://localhost/", &kIndex, "text/html"},
      {"pelmora://localhost/index.html", &kIndex, "text/html"},
      {"pelmora://localhost/index", &kIndex, "text/html"},
      {"pelmora://localhost/assets/index-Ab1.js", &kScript, "text/javascript"},
      {"pelmora://localhost/assets/index-Ab1.js/", &kScript, "text/javascript"},
      {"pelmora://localhost/assets/index-Ab1.js?v=2", &kScript, "text/javascript"},
      {"pelmora://localhost/assets/index-Ab1.js#top", &kScript, "text/javascript"},
      {"pelmora://localhost/assets/index-Cd2.css", &kStyle, "text/css"},
      {"pelmora://localhost/favicon%2Esvg", &kFavicon, "image/svg+xml"},
      {"pelmora://localhost/favicon%2esvg", &kFavicon, "image/svg+xml"},
      {"pelmora://localhost/icons.svg", &kSprite, "image/svg+xml"},
      {"pelmora://localhost/dashboard", &kIndex, "text/html"},
      {"pelmora://localhost/assets/missing.js", &kIndex, "text/html"},
      {"pelmora://localhost/../index.html", &kIndex, "text/html"},
      {"pelmora://localhost/assets/../index.html", &kIndex, "text/html"},
      {"pelmora://localhost/%2E%2E/%2E%2E/etc/passwd", &kIndex, "text/html"},
      {"pelmora://localhost/assets\\index-Ab1.js", &kScript, "text/javascript"},
      {"pelmora://localhost/%FF", &kIndex, "text/html"},
  };
  for (const Case& c : cases) {
    const ServedFile served = serveEmbedded(table(), c.address, kOrigin);
    EXPECT_EQ(served.status, 200) << c.address;
    EXPECT_EQ(text(served.body), *c.body) << c.address;
    EXPECT_EQ(served.contentType, c.type) << c.address;
  }
}

TEST_F(EmbeddedFilesTest, AssetKeysKeepDotComponentsAndJoinBothSeparators) {
  EXPECT_EQ(assetKeyOf("assets/index-Ab1.js"), "/assets/index-Ab1.js");
  EXPECT_EQ(assetKeyOf("assets\\index-Ab1.js"), "/assets/index-Ab1.js");
  EXPECT_EQ(assetKeyOf("a//b"), "/a/b");
  // Dot components are kept as plain text, not resolved: "../x" becomes the key "/../x", which can
  // match only a table entry spelled exactly so.
  EXPECT_EQ(assetKeyOf("../x"), "/../x");
  EXPECT_EQ(assetKeyOf("./x"), "/./x");
  EXPECT_EQ(assetKeyOf(""), "/");
}

TEST_F(EmbeddedFilesTest, CorruptRecordCountsAsMissing) {
  add("/index.html", compress(kIndex));
  // These three bytes are stored without going through compress, so they do not decode as a Brotli
  // record. The request then takes the same path as an unknown address and gets the index page.
  add("/broken.js", {0x12, 0x34, 0x56});
  const ServedFile served = serveEmbedded(table(), "pelmora://localhost/broken.js", kOrigin);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(text(served.body), kIndex);
}

TEST_F(EmbeddedFilesTest, MissingIndexFailsTheRequest) {
  add("/favicon.svg", compress(kFavicon));
  // The unknown address falls back to the index page, and with no index in the table the answer is
  // 500, not 404.
  EXPECT_EQ(serveEmbedded(table(), "pelmora://localhost/nothing", kOrigin).status, 500);
}

TEST_F(EmbeddedFilesTest, ForeignOriginIsNotServed) {
  addPage();
  // The path does exist in the table, so the 404 can only come from the origin, and the fallback
  // to the index page does not apply here.
  EXPECT_EQ(serveEmbedded(table(), "pelmora://elsewhere/index.html", kOrigin).status, 404);
}

TEST_F(EmbeddedFilesTest, BodySignatureWinsOverExtensionExceptForSvg) {
  // Opens with the eight-byte PNG signature. Stored under a .js key, it must still be typed as
  // image/png.
  const std::string png = "\x89PNG\r\n\x1a\n rest";
  add("/index.html", compress(kIndex));
  add("/picture.js", compress(png));
  // Opens with an XML declaration, so the type must come from the .svg extension and not from the
  // body's first bytes.
  add("/drawing.svg", compress("<?xml version=\"1.0\"?><svg/>"));
  EXPECT_EQ(serveEmbedded(table(), "pelmora://localhost/picture.js", kOrigin).contentType,
            "image/png");
  EXPECT_EQ(serveEmbedded(table(), "pelmora://localhost/drawing.svg", kOrigin).contentType,
            "image/svg+xml");
}

}  // namespace
}  // namespace pelmora::shell
