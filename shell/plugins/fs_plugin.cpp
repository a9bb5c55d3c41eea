// The file-system bridge "fs": tests, folders, reads (whole or line by line) and whole-file
// writes, each path resolved against its base folder and checked against the call's path scope.
#include <algorithm>
#include <fstream>
#include <map>

#include "shell/native_text.h"
#include "shell/plugins/args.h"
#include "shell/plugins/bridges.h"
#include "shell/plugins/file_replace.h"
#include "shell/plugins/fs_scope.h"
#include "shell/plugins/line_reader.h"
#include "shell/plugins/sql_statement.h"

namespace pelmora::bridges {
namespace {

using shell::Invocation;
using shell::Reply;
namespace fs = std::filesystem;

// Serves the page's file commands: handle picks a member by command name, and the member answers
// through call.reply. JSON commands that name a path get it from target, write_file builds its own
// from headers, and both meet in scoped, which resolves the path and then tests it. Reading by
// lines takes two commands joined by a resource id. setup has to run first, since it supplies the
// application data folder and the resource table. The limit here, 64 * 1024 * 1024 = 67108864
// bytes, is used for whole reads, the line reader and writes.
constexpr std::uintmax_t kMaxFileSize = 64U * 1024U * 1024U;

struct Target {
  fs::path path;
  Json options;
};

Result<std::optional<int>> baseDirOption(const Json& options) {
  auto base = optionalNumber(options, "baseDir");
  if (!base) {
    return Failure{base.error()};
  }
  if (!base->has_value()) {
    return std::optional<int>{};
  }
  // The range is tested before the cast, as converting a double too large for int is undefined.
  // 14.5 casts to 14, differs from the given number and is refused.
  if (**base < 0 || **base > 1000 || static_cast<int>(**base) != **base) {
    return Failure{"invalid argument `baseDir`: expected a base directory number"};
  }
  return std::optional<int>{static_cast<int>(**base)};
}

Result<shell::Bytes> readFileBytes(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (error) {
    return Failure{"cannot read " + shell::utf8FromPath(path) + ": " + error.message()};
  }
  // Tested before the buffer is allocated, so a huge file costs no memory. A file of exactly the
  // limit is still read.
  if (size > kMaxFileSize) {
    return Failure{"cannot read " + shell::utf8FromPath(path) + ": larger than " +
                   std::to_string(kMaxFileSize) + " bytes"};
  }
  std::ifstream in(path, std::ios::binary);
  shell::Bytes out(size);
  // A failed open leaves the stream failed, so this test covers opening and reading. It also fails
  // when the file has shrunk since its size was taken.
  if (!in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size))) {
    return Failure{"cannot read " + shell::utf8FromPath(path)};
  }
  return out;
}

class FsPlugin final : public shell::Plugin {
 public:
  [[nodiscard]] std::string_view name() const override { return "fs"; }

  std::optional<std::string> setup(const shell::SetupContext& context) override {
    appData_ = context.roamingDataDir;
    resources_ = context.resources;
    return std::nullopt;
  }

  // False means the command is not known here and nothing was replied; true means it was taken,
  // even if rejected.
  bool handle(Invocation& call) override {
    using Handler = void (FsPlugin::*)(Invocation&);
    static const std::map<std::string, Handler, std::less<>> handlers = {
        {"exists", &FsPlugin::exists},
        {"mkdir", &FsPlugin::mkdir},
        {"read_file", &FsPlugin::readFile},
        {"read_text_file", &FsPlugin::readTextFile},
        {"read_dir", &FsPlugin::readDir},
        {"write_file", &FsPlugin::writeFile},
        {"read_text_file_lines", &FsPlugin::readTextFileLines},
        {"read_text_file_lines_next", &FsPlugin::readTextFileLinesNext},
    };
    const auto it = handlers.find(call.command);
    if (it == handlers.end()) {
      return false;
    }
    // Some calls below throw instead of filling an error code, such as the one-argument
    // fs::is_directory in mkdir; the catch turns that into a rejection.
    try {
      (this->*(it->second))(call);
    } catch (const std::exception& e) {
      call.reply.reject(std::string("file-system command failed: ") + e.what());
    }
    return true;
  }

 private:
  // The path of a JSON call, resolved and inside the scope.
  Result<fs::path> target(const Invocation& call, const Json** options = nullptr) {
    auto args = argumentObject(call.payload);
    if (!args) {
      return Failure{args.error()};
    }
    auto path = requiredString(**args, "path");
    if (!path) {
      return Failure{path.error()};
    }
    // Static because callers read the options through the returned pointer after this method has
    // ended.
    static const Json none = Json::object();
    const auto it = (*args)->find("options");
    const Json& opts = it == (*args)->end() || it->is_null() ? none : *it;
    if (!opts.is_object()) {
      return Failure{"invalid argument `options`: expected an object"};
    }
    if (options != nullptr) {
      *options = &opts;
    }
    return scoped(*path, opts, call.scope);
  }

  // Resolves first and tests second, as scope patterns match absolute paths only. `options` must
  // be an object, which both callers make sure of.
  Result<fs::path> scoped(const std::string& path, const Json& options, const shell::Scope& scope) {
    auto base = baseDirOption(options);
    if (!base) {
      return Failure{base.error()};
    }
    auto resolved = files::resolvePath(path, *base, appData_);
    if (!resolved) {
      return Failure{resolved.error()};
    }
    if (auto ok = files::checkPathScope(scope, *resolved, appData_); !ok) {
      return Failure{ok.error()};
    }
    return *resolved;
  }

  void exists(Invocation& call) {
    auto path = target(call);
    if (!path) {
      return call.reply.reject(path.error());
    }
    std::error_code error;
    // With an error code given, a failed lookup answers false instead of throwing. A path outside
    // the scope was already rejected above.
    call.reply.resolve(fs::exists(*path, error));
  }

  void mkdir(Invocation& call) {
    const Json* options = nullptr;
    auto path = target(call, &options);
    if (!path) {
      return call.reply.reject(path.error());
    }
    const auto recursive = options->find("recursive");
    if (recursive != options->end() && !recursive->is_boolean() && !recursive->is_null()) {
      return call.reply.reject("invalid argument `recursive`: expected true or false");
    }
    std::error_code error;
    bool created = false;
    if (recursive != options->end() && recursive->is_boolean() && recursive->get<bool>()) {
      // create_directories returns false without an error when the folder is already there, so the
      // second test makes a repeated recursive call succeed.
      created = fs::create_directories(*path, error) || fs::is_directory(*path);
    } else {
      created = fs::create_directory(*path, error);
      // create_directory also returns false without an error for an existing folder. Without
      // `recursive` that is a failure, and this code gives the message its reason.
      if (!created && !error) {
        error = std::make_error_code(std::errc::file_exists);
      }
    }
    if (error || !created) {
      return call.reply.reject("cannot create the folder " + path->string() + ": " +
                               error.message());
    }
    call.reply.resolve(nullptr);
  }

  void readFile(Invocation& call) {
    auto path = target(call);
    if (!path) {
      return call.reply.reject(path.error());
    }
    auto bytes = readFileBytes(*path);
    if (!bytes) {
      return call.reply.reject(bytes.error());
    }
    call.reply.resolveBytes(std::move(*bytes));
  }

  void readTextFile(Invocation& call) {
    auto path = target(call);
    if (!path) {
      return call.reply.reject(path.error());
    }
    auto bytes = readFileBytes(*path);
    if (!bytes) {
      return call.reply.reject(bytes.error());
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // Text that validUtf8 would change is refused, so the page gets the file's exact text or an
    // error.
    if (sql::validUtf8(text) != text) {
      return call.reply.reject("cannot read " + path->string() + " as text: it is not UTF-8");
    }
    call.reply.resolve(std::string(text));
  }

  // Opens the file (the scope is checked here, once) and answers the reader's resource id.
  void readTextFileLines(Invocation& call) {
    auto path = target(call);
    if (!path) {
      return call.reply.reject(path.error());
    }
    if (!resources_) {
      return call.reply.reject("the line reader needs the shell's resource table");
    }
    auto reader = files::LineReader::open(*path, kMaxFileSize);
    if (!reader) {
      return call.reply.reject(reader.error());
    }
    call.reply.resolve(resources_->add(std::move(*reader)));
  }

  // One line per call as bytes: the line's UTF-8 followed by 0, or the single byte 1 once the
  // file has no more lines. The reader is released at the end and on a failure.
  void readTextFileLinesNext(Invocation& call) {
    auto args = argumentObject(call.payload);
    if (!args) {
      return call.reply.reject(args.error());
    }
    auto rid = requiredId(**args, "rid");
    if (!rid) {
      return call.reply.reject(rid.error());
    }
    auto reader = resources_ ? resources_->find<files::LineReader>(*rid) : nullptr;
    if (!reader) {
      return call.reply.reject("resource id " + std::to_string(*rid) + " is invalid");
    }
    auto line = reader->next();
    // Failure and end of file both close the id before the reply goes out, so the page has nothing
    // left to release.
    if (!line || !line->has_value()) {
      resources_->close(*rid);
    }
    if (!line) {
      return call.reply.reject(line.error());
    }
    // The last byte is the marker: the line "ab" is sent as 97 98 0, an empty line as a lone 0 and
    // the end as a lone 1.
    shell::Bytes out;
    if (line->has_value()) {
      out.assign((*line)->begin(), (*line)->end());
      out.push_back(0);
    } else {
      out.push_back(1);
    }
    call.reply.resolveBytes(std::move(out));
  }

  void readDir(Invocation& call) {
    auto path = target(call);
    if (!path) {
      return call.reply.reject(path.error());
    }
    std::error_code error;
    Json entries = Json::array();
    // If the folder cannot be opened or a step fails, the iterator becomes the end and `error`
    // stays set, so the loop stops and the test after it drops the partial list.
    for (fs::directory_iterator it(*path, error), end; !error && it != end; it.increment(error)) {
      // Kept apart from `error`, so an entry that vanishes during the listing does not end it. The
      // first two tests follow links, so a link to a folder has both isDirectory and isSymlink
      // true.
      std::error_code ignored;
      entries.push_back({{"name", sql::validUtf8(shell::utf8FromPath(it->path().filename()))},
                         {"isDirectory", it->is_directory(ignored)},
                         {"isFile", it->is_regular_file(ignored)},
                         {"isSymlink", it->is_symlink(ignored)}});
    }
    if (error) {
      return call.reply.reject("cannot read the folder " + path->string() + ": " + error.message());
    }
    call.reply.resolve(std::move(entries));
  }

  // Raw form: the body is the file's bytes, the `path` header its percent-encoded path and the
  // `options` header the JSON text of its options.
  void writeFile(Invocation& call) {
    if (call.payload.isJson()) {
      return call.reply.reject("write_file expects the file's bytes as a raw body");
    }
    // Only the header's side is lowered, so `name` must be given in lower case. The first match
    // wins.
    const auto header = [&](std::string_view name) -> std::optional<std::string> {
      for (const auto& [key, value] : call.payload.headers) {
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
              return std::tolower(static_cast<unsigned char>(a)) == b;
            })) {
          return value;
        }
      }
      return std::nullopt;
    };
    const auto encodedPath = header("path");
    if (!encodedPath) {
      return call.reply.reject("missing header `path`");
    }
    // Decoding comes before scoped, so that a ".." written as "%2E%2E" is seen by the component
    // test in resolvePath.
    auto path = files::percentDecode(*encodedPath);
    if (!path) {
      return call.reply.reject(path.error());
    }
    Json options = Json::object();
    if (const auto text = header("options")) {
      // With exceptions off, malformed text parses to a discarded value, which is no object and so
      // meets the same rejection as a list or a number.
      options = Json::parse(*text, nullptr, false);
      if (!options.is_object()) {
        return call.reply.reject("invalid header `options`: expected a JSON object");
      }
    }
    const auto& bytes = call.payload.bytes();
    if (bytes.size() > kMaxFileSize) {
      return call.reply.reject("file too large: " + std::to_string(bytes.size()) +
                               " bytes (at most " + std::to_string(kMaxFileSize) + ")");
    }
    auto resolved = scoped(*path, options, call.scope);
    if (!resolved) {
      return call.reply.reject(resolved.error());
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto written = files::replaceFile(*resolved, text, files::Readers::Everyone); !written) {
      return call.reply.reject("cannot write " + shell::utf8FromPath(*resolved) + ": " +
                               written.error());
    }
    call.reply.resolve(nullptr);
  }

  // Set by setup. Serves both as the base folder and as the value of $APPDATA in scope patterns.
  fs::path appData_;
  std::shared_ptr<shell::ResourceTable> resources_;
};

}  // namespace

std::unique_ptr<shell::Plugin> makeFsPlugin() {
  return std::make_unique<FsPlugin>();
}

}  // namespace pelmora::bridges
