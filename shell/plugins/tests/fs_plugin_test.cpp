// The file-system and path bridges on a real folder tree with the thumbnails scope we ship.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "shell/native_text.h"
#include "shell/plugins/bridges.h"
#include "shell/plugins/fs_scope.h"
#include "tests/plugin_harness.h"

namespace pelmora::bridges::testing {
namespace {

namespace fs = std::filesystem;

// The first pattern covers the folder itself, the second what lies below it; PatternSegments shows
// that the plain pattern does not match a child. The deny list is empty.
const shell::Scope kThumbnails{
    {{{"path", "$APPDATA/thumbnails"}}, {{"path", "$APPDATA/thumbnails/**"}}}, {}};
// With base directory 14 a relative path is resolved against the folder given as roamingDataDir,
// as the resolve_directory checks show.
const Json kAppData = {{"baseDir", 14}};

// A path of these tests, written the POSIX way, in the platform's own form: on Windows on drive
// C: and with backslashes.
std::string platformPath(std::string path) {
#ifdef _WIN32
  // Only an absolute path gets a drive; "thumbnails/a" just has its slashes turned.
  if (path.starts_with('/')) {
    path = "C:" + path;
  }
  std::replace(path.begin(), path.end(), '/', '\\');
#endif
  return path;
}

// Error texts name paths in UTF-8, so expected messages are built through the same conversion as
// the shell's.
std::string text(const fs::path& path) {
  return shell::utf8FromPath(path);
}

// An absolute path outside the application's folder.
const std::string kOutside = platformPath("/etc/passwd");

// Runs both bridges on a fresh temporary folder per test. fsCall sends ordinary JSON arguments
// under the thumbnails scope and writeFile sends raw bytes with headers, while slurp looks at the
// disk directly, so a write is not judged only by the bridge that made it.
class FsBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    appData = dir.path() / "com.quorvel.pelmora";
    // Only the application's folder is made. The thumbnails folder is left to each test, since the
    // round trip needs it missing at first.
    fs::create_directories(appData);
    shell::SetupContext context;
    context.roamingDataDir = appData;
    // The fixture keeps its own reference to the table, so a test can check whether a line reader
    // was released.
    context.resources = resources;
    fsPlugin->setup(context);
    pathPlugin->setup(context);
  }

  Answer fsCall(const std::string& command, Json args) {
    return call(*fsPlugin, command, std::move(args), kThumbnails);
  }

  // write_file takes the content as the raw body, so path and options travel as headers: the path
  // percent-encoded, the options as JSON text. Both can be passed malformed on purpose.
  Answer writeFile(const std::string& encodedPath, const std::string& content,
                   const std::string& options = R"({"baseDir":14})") {
    shell::Payload payload{shell::Bytes(content.begin(), content.end()),
                           {{"path", encodedPath}, {"options", options}}};
    return start(*fsPlugin, "write_file", std::move(payload), kThumbnails).wait().value();
  }

  // Binary mode keeps line endings untranslated. A file that cannot be opened reads as an empty
  // string.
  static std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // One line per answer: the line's bytes and 0, or the single byte 1 at the end.
  std::string nextLine(const Json& rid) {
    const Answer answer = fsCall("read_text_file_lines_next", {{"rid", rid}});
    EXPECT_EQ(answer.kind, Answer::Kind::Bytes) << answer.error;
    // A line always carries a trailing 0, so a line holding just the byte 1 arrives as {1, 0} and
    // is not taken for the end. An empty line arrives as {0}.
    if (answer.bytes == shell::Bytes{1}) {
      return "<end>";
    }
    EXPECT_EQ(answer.bytes.back(), 0);
    return {answer.bytes.begin(), answer.bytes.end() - 1};
  }

  Json openLines(const std::string& path) {
    return value(fsCall("read_text_file_lines", {{"path", path}, {"options", kAppData}}));
  }

  // Declared first and so destroyed last, after the plugins that work inside the folder.
  TempDir dir;
  fs::path appData;
  std::shared_ptr<shell::ResourceTable> resources = std::make_shared<shell::ResourceTable>();
  std::unique_ptr<shell::Plugin> fsPlugin = makeFsPlugin();
  std::unique_ptr<shell::Plugin> pathPlugin = makePathPlugin();
};

// The steps build on each other: the first exists needs the folder missing, mkdir makes room for
// the write, and the later reads use the path that join answered.
TEST_F(FsBridge, TheThumbnailCacheRoundTrip) {
  EXPECT_EQ(value(fsCall("exists", {{"path", "thumbnails"}, {"options", kAppData}})), false);
  EXPECT_TRUE(value(fsCall("mkdir", {{"path", "thumbnails"},
                                     {"options", {{"baseDir", 14}, {"recursive", true}}}}))
                  .is_null());
  EXPECT_EQ(value(fsCall("exists", {{"path", "thumbnails"}, {"options", kAppData}})), true);

  const Json joined =
      value(call(*pathPlugin, "join", {{"paths", {"thumbnails", "7-dal makhani.png"}}}));
  // join answers in the platform's own form, and the fs commands below must accept that form as a
  // path.
  EXPECT_EQ(joined, platformPath("thumbnails/7-dal makhani.png"));
  // %2F and %20 decode to a slash and a space, so this writes the very file that `joined` names.
  EXPECT_TRUE(value(writeFile("thumbnails%2F7-dal%20makhani.png", "PNG\x01\x02")).is_null());
  EXPECT_EQ(slurp(appData / "thumbnails" / "7-dal makhani.png"), "PNG\x01\x02");
  // Three bytes go over five. If the old content were not replaced as a whole, the file would read
  // "new\x01\x02".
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
            text(appData / "thumbnails" / "7-dal makhani.png"));
}

// The name mixes three-byte Devanagari letters with a two-byte é. The second write matters, as it
// has to replace a file that already has such a name.
TEST_F(FsBridge, SavesOverAFileWhoseNameHasNonAsciiLetters) {
  fs::create_directories(appData / "thumbnails");
  const std::string encoded = "thumbnails%2F8-%E0%A4%A6%E0%A4%BE%E0%A4%B2%20%C3%A9.png";
  const Json path = "thumbnails/8-दाल é.png";
  EXPECT_TRUE(value(writeFile(encoded, "first")).is_null());
  EXPECT_TRUE(value(writeFile(encoded, "second")).is_null());
  // The name goes through pathFromUtf8 because on Windows a path built from a narrow string would
  // be read in the system's code page.
  EXPECT_EQ(slurp(appData / "thumbnails" / shell::pathFromUtf8("8-दाल é.png")), "second");
  EXPECT_EQ(value(fsCall("read_text_file", {{"path", path}, {"options", kAppData}})), "second");
  EXPECT_EQ(value(fsCall("read_dir", {{"path", "thumbnails"}, {"options", kAppData}})),
            Json::parse(R"([{"name":"8-दाल é.png","isDirectory":false,"isFile":true,)"
                        R"("isSymlink":false}])"));
}

TEST_F(FsBridge, RefusesEverythingOutsideTheThumbnailsFolder) {
  fs::create_directories(appData / "thumbnails");
  const std::string forbidden = "forbidden path: ";
  // Path and options are Json and not strings, so that values of the wrong type can be passed too.
  struct Case {
    Json path;
    Json options;
    std::string expected;
  };
  // "thumbnailsX" shares the folder's prefix without lying in it, and the ".." case starts inside
  // the scope and leaves it. The message keeps the path as asked, with the ".." still in it. An
  // absolute path is reported as it stands, even when a base directory is given.
  const Case cases[] = {
      {"kot.db", kAppData, forbidden + text(appData / "kot.db")},
      {"thumbnails/../kot.db", kAppData, forbidden + text(appData / "thumbnails/../kot.db")},
      {"thumbnailsX", kAppData, forbidden + text(appData / "thumbnailsX")},
      {kOutside, kAppData, forbidden + kOutside},
      {kOutside, Json::object(), forbidden + kOutside},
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
  // Without a scope even the thumbnails folder is refused: nothing is allowed by default.
  EXPECT_EQ(error(call(*fsPlugin, "exists", {{"path", "thumbnails"}, {"options", kAppData}})),
            forbidden + text(appData / "thumbnails"));
  // The header is decoded before the scope check, so an encoded slash cannot hide the "..".
  EXPECT_EQ(error(writeFile("thumbnails%2F..%2Fkot.db", "x")),
            forbidden + text(appData / "thumbnails/../kot.db"));
  EXPECT_EQ(error(writeFile("thumbnails%2Fa%ZZ", "x")),
            "malformed percent-encoding in thumbnails%2Fa%ZZ");
  EXPECT_EQ(error(writeFile("thumbnails%2Fa.png", "x", "{")),
            "invalid header `options`: expected a JSON object");
  // Sent with ordinary JSON arguments, the command has no body to write.
  EXPECT_EQ(error(fsCall("write_file", {{"path", "thumbnails/a.png"}})),
            "write_file expects the file's bytes as a raw body");
  // The refused writes must also have left nothing behind.
  EXPECT_FALSE(fs::exists(appData / "kot.db"));
}

TEST_F(FsBridge, RefusesASymbolicLinkLeadingOutOfTheScope) {
#ifdef _WIN32
  GTEST_SKIP() << "a symbolic link needs a privilege on Windows that mingw's library cannot use";
#endif
  fs::create_directories(appData / "thumbnails");
  fs::create_directories(dir.path() / "outside");
  // The link's own path matches the thumbnails patterns, so comparing names would let it pass; it
  // must be refused for where it leads. The error names the path as asked, not the link's target.
  fs::create_symlink(dir.path() / "outside", appData / "thumbnails" / "escape");
  const std::string expected = "forbidden path: " + text(appData / "thumbnails/escape/x.png");
  EXPECT_EQ(error(fsCall("exists", {{"path", "thumbnails/escape/x.png"}, {"options", kAppData}})),
            expected);
  // x.png does not exist on the far side, so the refusal must hold for a file yet to be created.
  EXPECT_EQ(error(writeFile("thumbnails%2Fescape%2Fx.png", "x")), expected);
  EXPECT_TRUE(fs::is_empty(dir.path() / "outside"));
}

TEST_F(FsBridge, ReadsATextFileLineByLineToAClearEnd) {
  fs::create_directories(appData / "thumbnails");
  // Binary mode writes the CR and LF bytes exactly as given on every platform.
  const auto put = [&](const std::string& name, const std::string& text) {
    std::ofstream(appData / "thumbnails" / name, std::ios::binary) << text;
  };
  // Covers a CRLF ending, a plain LF, two empty lines in a row and a last line without an ending.
  // The three line feeds after "Naan" end that line and make two empty ones.
  put("menu.txt", "Dal ₹120\r\nNaan\n\n\nlast without a line feed");
  put("empty.txt", "");
  put("one.txt", "only\n");
  // The invalid bytes stand on the second line, so the first must still be read: the text is
  // checked as it is reached, not when the file is opened.
  put("bad.txt", "fine\n\xff\xfe\nnever read\n");

  const Json rid = openLines("thumbnails/menu.txt");
  for (const char* expected : {"Dal ₹120", "Naan", "", "", "last without a line feed", "<end>"}) {
    EXPECT_EQ(nextLine(rid), expected);
  }
  // The end released the reader.
  EXPECT_EQ(error(fsCall("read_text_file_lines_next", {{"rid", rid}})),
            "resource id " + rid.dump() + " is invalid");

  // An empty file has no lines, which differs from having one empty line.
  EXPECT_EQ(nextLine(openLines("thumbnails/empty.txt")), "<end>");
  // The final line feed ends "only" and does not begin another, empty line.
  const Json one = openLines("thumbnails/one.txt");
  EXPECT_EQ(nextLine(one), "only");
  EXPECT_EQ(nextLine(one), "<end>");

  const Json bad = openLines("thumbnails/bad.txt");
  EXPECT_EQ(nextLine(bad), "fine");
  EXPECT_EQ(
      error(fsCall("read_text_file_lines_next", {{"rid", bad}})),
      "cannot read " + text(appData / "thumbnails" / "bad.txt") + " as text: it is not UTF-8");
  // A failed read releases the reader just as the end does.
  EXPECT_FALSE(resources->find<shell::Resource>(bad.get<shell::ResourceTable::Id>()));

  // Two readers of one file keep their own places.
  const Json first = openLines("thumbnails/menu.txt");
  const Json second = openLines("thumbnails/menu.txt");
  EXPECT_EQ(nextLine(first), "Dal ₹120");
  EXPECT_EQ(nextLine(first), "Naan");
  EXPECT_EQ(nextLine(second), "Dal ₹120");
}

TEST_F(FsBridge, TheLineReaderStaysInsideTheScope) {
  fs::create_directories(appData / "thumbnails" / "folder");
  // The file must exist, so that the refusals below cannot come from a missing file.
  std::ofstream(appData / "kot.db") << "secret\n";
  const std::string forbidden = "forbidden path: ";
  struct Case {
    Json args;
    std::string expected;
  };
  // The first three fail on the scope. The last two lie inside it and fail on opening, a folder
  // for not being a regular file, so their messages give the system's reason or the file's kind.
  const Case cases[] = {
      {{{"path", "kot.db"}, {"options", kAppData}}, forbidden + text(appData / "kot.db")},
      {{{"path", "thumbnails/../kot.db"}, {"options", kAppData}},
       forbidden + text(appData / "thumbnails/../kot.db")},
      {{{"path", kOutside}}, forbidden + kOutside},
      {{{"path", "thumbnails/folder"}, {"options", kAppData}},
       "cannot read " + text(appData / "thumbnails" / "folder") + ": not a regular file"},
      {{{"path", "thumbnails/none.txt"}, {"options", kAppData}},
       "cannot read " + text(appData / "thumbnails" / "none.txt") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(error(fsCall("read_text_file_lines", c.args)), c.expected);
  }
  // An unknown, a negative and a non-numeric id must each fail; the wording is left open.
  for (const Json& rid : {Json(77), Json(-1), Json("1")}) {
    SCOPED_TRACE(rid.dump());
    EXPECT_FALSE(error(fsCall("read_text_file_lines_next", {{"rid", rid}})).empty());
  }
}

// Needs no files on disk: apart from resolve_directory, which uses the data folder set here, the
// commands only work on the text of a path.
TEST(PathBridge, Commands) {
  auto plugin = makePathPlugin();
  shell::SetupContext context;
  context.roamingDataDir = platformPath("/data/com.quorvel.pelmora");
  plugin->setup(context);
  struct Case {
    const char* command;
    Json args;
    Json expected;
  };
  // Joining "a/", "./b" and "../c" passes through a/b, which ".." leaves again, and ends at a/c.
  // extname takes only what follows the last dot, so photo.tar.gz gives "gz", and normalize drops
  // a trailing slash.
  const Case cases[] = {
      {"join", {{"paths", {"thumbnails", "1-a.png"}}}, platformPath("thumbnails/1-a.png")},
      {"join", {{"paths", {"a/", "./b", "../c"}}}, platformPath("a/c")},
      {"join", {{"paths", {"Zoë", "दाल.png"}}}, platformPath("Zoë/दाल.png")},
      {"basename", {{"path", platformPath("/x/y/photo.png")}}, "photo.png"},
      {"basename", {{"path", platformPath("/x/y/photo.png")}, {"ext", ".png"}}, "photo"},
      {"basename", {{"path", platformPath("/x/Zoë/दाल.png")}}, "दाल.png"},
      {"dirname", {{"path", platformPath("/x/y/photo.png")}}, platformPath("/x/y")},
      {"extname", {{"path", "photo.tar.gz"}}, "gz"},
      {"is_absolute", {{"path", platformPath("/x")}}, true},
      {"is_absolute", {{"path", "x"}}, false},
      {"normalize", {{"path", platformPath("/a/./b/../c/")}}, platformPath("/a/c")},
      {"resolve", {{"paths", {platformPath("/a"), "b", "../c"}}}, platformPath("/a/c")},
      {"resolve_directory", {{"directory", 14}}, platformPath("/data/com.quorvel.pelmora")},
      {"resolve_directory",
       {{"directory", 14}, {"path", "thumbnails"}},
       platformPath("/data/com.quorvel.pelmora/thumbnails")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(value(call(*plugin, c.command, c.args)), c.expected);
  }
  EXPECT_EQ(error(call(*plugin, "join", {{"paths", {1}}})),
            "invalid argument `paths`: expected a list of strings");
  // The explicit length 7 keeps the NUL and what follows it; built from the literal alone, the
  // string would end after "a".
  EXPECT_EQ(error(call(*plugin, "join", {{"paths", {"thumbnails", std::string("a\0/../b", 7)}}})),
            "invalid argument `paths`: the text holds a NUL character");
  // A missing extension is an error and not an empty answer.
  EXPECT_EQ(error(call(*plugin, "extname", {{"path", "README"}})),
            "the path has no extension: README");
  EXPECT_EQ(error(call(*plugin, "resolve_directory", {{"directory", 2}})),
            "unsupported base directory: 2");
}

TEST(PathScope, PatternSegments) {
  const fs::path app = platformPath("/home/u/.local/share/com.quorvel.pelmora");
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
