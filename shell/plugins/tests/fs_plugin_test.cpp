// The file-system and path bridges on a real folder tree with the thumbnails scope we ship.
#include <gtest/gtest.h>

#include <fstream>

#include "shell/plugins/bridges.h"
#include "shell/plugins/fs_scope.h"
#include "tests/plugin_harness.h"

namespace pelmora::bridges::testing {
namespace {

namespace fs = std::filesystem;

const shell::Scope kThumbnails{
    {{{"path", "$APPDATA/thumbnails"}}, {{"path", "$APPDATA/thumbnails/**"}}}, {}};
const Json kAppData = {{"baseDir", 14}};

class FsBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    appData = dir.path() / "com.quorvel.pelmora";
    fs::create_directories(appData);
    shell::SetupContext context;
    context.roamingDataDir = appData;
    fsPlugin->setup(context);
    pathPlugin->setup(context);
  }

  Answer fsCall(const std::string& command, Json args) {
    return call(*fsPlugin, command, std::move(args), kThumbnails);
  }

  Answer writeFile(const std::string& encodedPath, const std::string& content,
                   const std::string& options = R"({"baseDir":14})") {
    shell::Payload payload{shell::Bytes(content.begin(), content.end()),
                           {{"path", encodedPath}, {"options", options}}};
    return start(*fsPlugin, "write_file", std::move(payload), kThumbnails).wait().value();
  }

  static std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  TempDir dir;
  fs::path appData;
  std::unique_ptr<shell::Plugin> fsPlugin = makeFsPlugin();
  std::unique_ptr<shell::Plugin> pathPlugin = makePathPlugin();
};

TEST_F(FsBridge, TheThumbnailCacheRoundTrip) {
  EXPECT_EQ(value(fsCall("exists", {{"path", "thumbnails"}, {"options", kAppData}})), false);
  EXPECT_TRUE(value(fsCall("mkdir", {{"path", "thumbnails"},
                                     {"options", {{"baseDir", 14}, {"recursive", true}}}}))
                  .is_null());
  EXPECT_EQ(value(fsCall("exists", {{"path", "thumbnails"}, {"options", kAppData}})), true);

  const Json joined =
      value(call(*pathPlugin, "join", {{"paths", {"thumbnails", "7-dal makhani.png"}}}));
  EXPECT_EQ(joined, "thumbnails/7-dal makhani.png");
  EXPECT_TRUE(value(writeFile("thumbnails%2F7-dal%20makhani.png", "PNG\x01\x02")).is_null());
  EXPECT_EQ(slurp(appData / "thumbnails" / "7-dal makhani.png"), "PNG\x01\x02");
  EXPECT_TRUE(value(writeFile("thumbnails%2F7-dal%20makhani.png", "new")).is_null());
  EXPECT_EQ(slurp(appData / "thumbnails" / "7-dal makhani.png"), "new");
  EXPECT_EQ(value(fsCall("exists", {{"path", joined}, {"options", kAppData}})), true);

  const Answer bytes = fsCall("read_file", {{"path", joined}, {"options", kAppData}});
  EXPECT_EQ(bytes.kind, Answer::Kind::Bytes);
  EXPECT_EQ(std::string(bytes.bytes.begin(), bytes.bytes.end()), "new");
  EXPECT_EQ(value(fsCall("read_text_file", {{"path", joined}, {"options", kAppData}})), "new");
  EXPECT_EQ(value(fsCall("read_dir", {{"path", "thumbnails"}, {"options", kAppData}})),
            Json::parse(R"([{"name":"7-dal makhani.png","isDirectory":false,"isFile":true,)"
                        R"("isSymlink":false}])"));
  // No partial files are left beside the written one.
  EXPECT_EQ(std::distance(fs::directory_iterator(appData / "thumbnails"), fs::directory_iterator()),
            1);

  EXPECT_EQ(value(call(*pathPlugin, "resolve_directory", {{"directory", 14}, {"path", joined}})),
            (appData / "thumbnails" / "7-dal makhani.png").string());
}

TEST_F(FsBridge, RefusesEverythingOutsideTheThumbnailsFolder) {
  fs::create_directories(appData / "thumbnails");
  fs::create_directories(dir.path() / "outside");
  fs::create_symlink(dir.path() / "outside", appData / "thumbnails" / "escape");
  const std::string forbidden = "forbidden path: ";
  struct Case {
    Json path;
    Json options;
    std::string expected;
  };
  const Case cases[] = {
      {"kot.db", kAppData, forbidden + (appData / "kot.db").string()},
      {"thumbnails/../kot.db", kAppData, forbidden + (appData / "thumbnails/../kot.db").string()},
      {"thumbnailsX", kAppData, forbidden + (appData / "thumbnailsX").string()},
      {"/etc/passwd", kAppData, forbidden + "/etc/passwd"},
      {"/etc/passwd", Json::object(), forbidden + "/etc/passwd"},
      {"thumbnails/escape/x.png", kAppData,
       forbidden + (appData / "thumbnails/escape/x.png").string()},
      {"thumbnails", {{"baseDir", 3}}, "unsupported base directory: 3"},
      {"thumbnails", Json::object(),
       "path must be absolute when no base directory is given: thumbnails"},
      {5, kAppData, "invalid argument `path`: expected a string"},
      {"thumbnails", "x", "invalid argument `options`: expected an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.dump() + " " + c.options.dump());
    EXPECT_EQ(error(fsCall("exists", {{"path", c.path}, {"options", c.options}})), c.expected);
  }
  EXPECT_EQ(error(call(*fsPlugin, "exists", {{"path", "thumbnails"}, {"options", kAppData}})),
            forbidden + (appData / "thumbnails").string());
  EXPECT_EQ(error(writeFile("thumbnails%2Fescape%2Fx.png", "x")),
            forbidden + (appData / "thumbnails/escape/x.png").string());
  EXPECT_EQ(error(writeFile("thumbnails%2F..%2Fkot.db", "x")),
            forbidden + (appData / "thumbnails/../kot.db").string());
  EXPECT_EQ(error(writeFile("thumbnails%2Fa%ZZ", "x")),
            "malformed percent-encoding in thumbnails%2Fa%ZZ");
  EXPECT_EQ(error(writeFile("thumbnails%2Fa.png", "x", "{")),
            "invalid header `options`: expected a JSON object");
  EXPECT_EQ(error(fsCall("write_file", {{"path", "thumbnails/a.png"}})),
            "write_file expects the file's bytes as a raw body");
  EXPECT_TRUE(fs::is_empty(dir.path() / "outside"));
  EXPECT_FALSE(fs::exists(appData / "kot.db"));
}

TEST(PathBridge, Commands) {
  auto plugin = makePathPlugin();
  shell::SetupContext context;
  context.roamingDataDir = "/data/com.quorvel.pelmora";
  plugin->setup(context);
  struct Case {
    const char* command;
    Json args;
    Json expected;
  };
  const Case cases[] = {
      {"join", {{"paths", {"thumbnails", "1-a.png"}}}, "thumbnails/1-a.png"},
      {"join", {{"paths", {"a/", "./b", "../c"}}}, "a/c"},
      {"basename", {{"path", "/x/y/photo.png"}}, "photo.png"},
      {"basename", {{"path", "/x/y/photo.png"}, {"ext", ".png"}}, "photo"},
      {"dirname", {{"path", "/x/y/photo.png"}}, "/x/y"},
      {"extname", {{"path", "photo.tar.gz"}}, "gz"},
      {"is_absolute", {{"path", "/x"}}, true},
      {"is_absolute", {{"path", "x"}}, false},
      {"normalize", {{"path", "/a/./b/../c/"}}, "/a/c"},
      {"resolve", {{"paths", {"/a", "b", "../c"}}}, "/a/c"},
      {"resolve_directory", {{"directory", 14}}, "/data/com.quorvel.pelmora"},
      {"resolve_directory",
       {{"directory", 14}, {"path", "thumbnails"}},
       "/data/com.quorvel.pelmora/thumbnails"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(value(call(*plugin, c.command, c.args)), c.expected);
  }
  EXPECT_EQ(error(call(*plugin, "join", {{"paths", {1}}})),
            "invalid argument `paths`: expected a list of strings");
  EXPECT_EQ(error(call(*plugin, "join", {{"paths", {"thumbnails", std::string("a\0/../b", 7)}}})),
            "invalid argument `paths`: the text holds a NUL character");
  EXPECT_EQ(error(call(*plugin, "extname", {{"path", "README"}})),
            "the path has no extension: README");
  EXPECT_EQ(error(call(*plugin, "resolve_directory", {{"directory", 2}})),
            "unsupported base directory: 2");
}

TEST(PathScope, PatternSegments) {
  const fs::path app = "/home/u/.local/share/com.quorvel.pelmora";
  EXPECT_TRUE(files::pathMatchesPattern(app / "thumbnails", "$APPDATA/thumbnails", app));
  EXPECT_FALSE(files::pathMatchesPattern(app / "thumbnails/a", "$APPDATA/thumbnails", app));
  EXPECT_TRUE(files::pathMatchesPattern(app / "thumbnails/a/b.png", "$APPDATA/thumbnails/**", app));
  EXPECT_TRUE(
      files::pathMatchesPattern(app / "thumbnails/a.png", "$APPDATA/thumbnails/*.png", app));
  EXPECT_FALSE(
      files::pathMatchesPattern(app / "thumbnails/a/b.png", "$APPDATA/thumbnails/*.png", app));
  EXPECT_FALSE(files::pathMatchesPattern(app / "kot.db", "$APPDATA/thumbnails/**", app));
}

}  // namespace
}  // namespace pelmora::bridges::testing
