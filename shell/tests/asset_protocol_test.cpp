// The asset protocol against real files: served inside the scope folder, refused outside it.
#include "shell/asset_protocol.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "shell/log.h"
#include "shell/native_text.h"

namespace pelmora::shell {
namespace {

namespace fs = std::filesystem;

// Asks serveAsset for real files by URL and checks the status and, where it matters, the type,
// body or logged message. SetUp builds a fresh scope folder with a database file one level above
// it and sends the log to the fixture; TearDown undoes both. The tests build their URLs from
// absolute paths through url, except the one that tries a relative path.
constexpr std::size_t kLimit = 1024;

std::string encodeComponent(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a negative char is undefined for isalnum and would give a wrong index into
  // kHex. A slash becomes %2F, so a whole path travels as one component.
  for (unsigned char c : text) {
    if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

class AssetProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named after the test, so different tests running side by side do not delete each other's
    // files; what an aborted run left under the same name goes first.
    base_ = fs::temp_directory_path() /
            ("pelmora-asset-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    scope_ = base_ / "com.quorvel.pelmora" / "thumbnails";
    fs::create_directories(scope_ / "sub");
    write(scope_ / "item 7.png", "\x89PNG\r\n\x1a\nbody");
    write(scope_ / "sub" / "c.jpg", "\xff\xd8\xff\xe0jpeg");
    write(base_ / "com.quorvel.pelmora" / "kot.db", "SQLite format 3");
    setLogSink([this](LogLevel, std::string_view, std::string_view message) {
      const std::lock_guard lock(mutex_);
      logged_.emplace_back(message);
    });
  }
  void TearDown() override {
    // The sink captures this, so it has to go before the fixture does.
    setLogSink(nullptr);
    fs::remove_all(base_);
  }
  static void write(const fs::path& path, const std::string& bytes) {
    // Binary keeps Windows from writing a newline as two bytes, which would break the body
    // comparison; the stream closes at the end of the statement, so the file is complete on
    // return.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string url(const fs::path& path) {
    return "asset://localhost/" + encodeComponent(utf8FromPath(path));
  }
  std::vector<std::string> logged() {
    const std::lock_guard lock(mutex_);
    return logged_;
  }

  fs::path base_;
  fs::path scope_;
  std::mutex mutex_;
  std::vector<std::string> logged_;
};

TEST_F(AssetProtocolTest, ServesFilesInsideTheScopeWithTheirType) {
  ServedFile served = serveAsset(url(scope_ / "item 7.png"), scope_, kLimit);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.contentType, "image/png");
  EXPECT_EQ(std::string(served.body.begin(), served.body.end()), "\x89PNG\r\n\x1a\nbody");

  // The query is added after the encoding, so its question mark stays a separator and must not
  // count as part of the file name.
  served = serveAsset(url(scope_ / "sub" / "c.jpg") + "?t=1", scope_, kLimit);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.contentType, "image/jpeg");
}

TEST_F(AssetProtocolTest, RefusesTraversalAndPathsOutsideTheScope) {
  // The path leads to a file that exists, so 403 rather than 404 shows that its form is refused.
  const std::string traversal = (scope_ / ".." / "kot.db").string();
  EXPECT_EQ(serveAsset(url(traversal), scope_, kLimit).status, 403);
  EXPECT_EQ(logged().back(),
            "cannot traverse directory, rewrite the path without the use of `../`");

  const std::string outside = (base_ / "com.quorvel.pelmora" / "kot.db").string();
  EXPECT_EQ(serveAsset(url(outside), scope_, kLimit).status, 403);
  EXPECT_EQ(logged().back(), "asset protocol not configured to allow the path: " + outside);

  // A sibling whose name merely starts with the scope's name is outside it.
  fs::create_directories(scope_.string() + "-other");
  write(scope_.string() + "-other/x.png", "x");
  EXPECT_EQ(serveAsset(url(scope_.string() + "-other/x.png"), scope_, kLimit).status, 403);

  // The item exists under the scope's parent, yet a relative path is not completed from there.
  EXPECT_EQ(
      serveAsset("asset://localhost/" + encodeComponent("thumbnails/item 7.png"), scope_, kLimit)
          .status,
      403);
}

TEST_F(AssetProtocolTest, ServesAFileUnderAFolderWithNonAsciiLetters) {
  // Letters of no single Windows code page: only a UTF-16 path reaches this folder there.
  const fs::path scope = base_ / pathFromUtf8("Zoë Šťastná 日本") / "thumbnails";
  fs::create_directories(scope);
  write(scope / pathFromUtf8("dal ₹.png"), "\x89PNG\r\n\x1a\nbody");
  const auto served = serveAsset(url(scope / pathFromUtf8("dal ₹.png")), scope, kLimit);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.contentType, "image/png");
}

TEST_F(AssetProtocolTest, RefusesSymbolicLinksLeadingOut) {
#ifdef _WIN32
  GTEST_SKIP() << "a symbolic link needs a privilege on Windows that mingw's library cannot use";
#endif
  // The link itself lies inside the scope, so the refusal has to come from where it leads.
  fs::create_symlink(base_ / "com.quorvel.pelmora" / "kot.db", scope_ / "link.png");
  EXPECT_EQ(serveAsset(url(scope_ / "link.png"), scope_, kLimit).status, 403);
}

TEST_F(AssetProtocolTest, ServesAFileUpToTheLimitAndRefusesALargerOne) {
  // The limit is inclusive: 1024 bytes are served, 1025 are not.
  write(scope_ / "at.png", std::string(kLimit, 'a'));
  write(scope_ / "over.png", std::string(kLimit + 1, 'b'));
  EXPECT_EQ(serveAsset(url(scope_ / "at.png"), scope_, kLimit).body.size(), kLimit);
  const ServedFile over = serveAsset(url(scope_ / "over.png"), scope_, kLimit);
  EXPECT_EQ(over.status, 413);
  EXPECT_TRUE(over.body.empty());
  EXPECT_EQ(logged().back(), "asset protocol refused a file larger than 1024 bytes: " +
                                 utf8FromPath(scope_ / "over.png"));
}

// Both paths lie inside the scope, so 403 would be wrong here; a folder that exists answers like a
// missing file.
TEST_F(AssetProtocolTest, MissingFilesAndFoldersAreNotFound) {
  EXPECT_EQ(serveAsset(url(scope_ / "none.png"), scope_, kLimit).status, 404);
  EXPECT_EQ(serveAsset(url(scope_ / "sub"), scope_, kLimit).status, 404);
}

}  // namespace
}  // namespace pelmora::shell
