// The path bridge "path": joining, splitting and resolving paths in the host's own form.
#include <map>

#include "shell/native_text.h"
#include "shell/plugins/args.h"
#include "shell/plugins/bridges.h"
#include "shell/plugins/fs_scope.h"

namespace pelmora::bridges {
namespace {

using shell::Invocation;
using shell::Reply;
namespace fs = std::filesystem;

// Works on the text alone: lexically_normal never looks at the disk, so symbolic links are not
// followed and the path need not exist. Empty input becomes ".", so the result is never empty.
fs::path normalizedPath(const fs::path& path) {
  if (path.empty()) {
    return ".";
  }
  fs::path out = path.lexically_normal();
  // A trailing separator survives lexically_normal as an empty file name. Taking the parent drops
  // it: "a/b/../c/" becomes "a/c/" and then "a/c". A bare root such as "/" also has no file name,
  // but it must stay whole, hence the comparison with root_path().
  if (!out.has_filename() && out.has_parent_path() && out != out.root_path()) {
    out = out.parent_path();
  }
  return out.empty() ? "." : out;
}

// Page text in, page text out: UTF-8 on both sides, the platform's path rules between.
fs::path normalizedPath(const std::string& text) {
  return normalizedPath(shell::pathFromUtf8(text));
}

std::string normalized(const fs::path& path) {
  return shell::utf8FromPath(normalizedPath(path));
}

// Copies the list only as far as the first bad item, which fails the whole call. An empty list is
// valid and gives an empty vector.
Result<std::vector<std::string>> pathList(const Json& args) {
  auto list = requiredArray(args, "paths");
  if (!list) {
    return Failure{list.error()};
  }
  std::vector<std::string> out;
  for (const auto& item : **list) {
    if (!item.is_string()) {
      return Failure{"invalid argument `paths`: expected a list of strings"};
    }
    // get_ref is valid only on a string, so the type check above has to come first.
    if (hasNul(item.get_ref<const std::string&>())) {
      return Failure{"invalid argument `paths`: the text holds a NUL character"};
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Follows the rules of operator/=: on POSIX an absolute piece replaces everything before it, so
// "a", "/b", "c" gives "/b/c". An empty list gives ".".
Result<Json> joinPaths(const Json& args) {
  auto paths = pathList(args);
  if (!paths) {
    return Failure{paths.error()};
  }
  fs::path out;
  for (const auto& piece : *paths) {
    out /= shell::pathFromUtf8(piece);
  }
  return Json(normalized(out));
}

// Like joinPaths, but starting from the process's working folder: in /home/u, the pieces "a" and
// "../b" give /home/u/b. An empty list gives the working folder itself.
Result<Json> resolvePaths(const Json& args) {
  auto paths = pathList(args);
  if (!paths) {
    return Failure{paths.error()};
  }
  std::error_code error;
  fs::path out = fs::current_path(error);
  for (const auto& piece : *paths) {
    out /= shell::pathFromUtf8(piece);
  }
  return Json(normalized(out));
}

Result<Json> baseName(const Json& args) {
  auto path = requiredString(args, "path");
  auto ext = optionalString(args, "ext");
  // When both arguments are bad, the error for `path` is the one reported.
  if (!path || !ext) {
    return Failure{path ? ext.error() : path.error()};
  }
  std::string name = shell::utf8FromPath(normalizedPath(*path).filename());
  // A root leaves an empty file name, and an empty path has been turned into "." by
  // normalizedPath.
  if (name.empty() || name == "." || name == "..") {
    return Failure{"the path has no base name: " + *path};
  }
  // The suffix is compared byte by byte, case included, and needs no leading dot: "main.cpp" with
  // "cpp" leaves "main.". The name must be longer than the suffix, so ".txt" with ".txt" stays as
  // it is instead of becoming empty.
  if (ext->has_value() && name.size() > (*ext)->size() && name.ends_with(**ext)) {
    name.resize(name.size() - (*ext)->size());
  }
  return Json(name);
}

// Normalizing first makes "a/b/" and "a/b" both answer "a". A bare name such as "a" has no parent
// and fails, while "/" is its own parent and answers "/".
Result<Json> dirName(const Json& args) {
  auto path = requiredString(args, "path");
  if (!path) {
    return Failure{path.error()};
  }
  const fs::path parent = normalizedPath(*path).parent_path();
  if (parent.empty()) {
    return Failure{"the path has no parent folder: " + *path};
  }
  return Json(shell::utf8FromPath(parent));
}

Result<Json> extensionName(const Json& args) {
  auto path = requiredString(args, "path");
  if (!path) {
    return Failure{path.error()};
  }
  const std::string ext = shell::utf8FromPath(normalizedPath(*path).extension());
  // extension() keeps its dot: "x.tar.gz" gives ".gz", answered as "gz". The size test catches
  // both an empty result, as for ".profile", and the lone dot of "name.".
  if (ext.size() < 2) {
    return Failure{"the path has no extension: " + *path};
  }
  return Json(ext.substr(1));
}

// Tests the path as given, without normalizing. On Windows a path needs both a drive or share and
// a root folder to be absolute, so "/a" is not absolute there.
Result<Json> isAbsolutePath(const Json& args) {
  auto path = requiredString(args, "path");
  if (!path) {
    return Failure{path.error()};
  }
  return Json(shell::pathFromUtf8(*path).is_absolute());
}

Result<Json> normalizePath(const Json& args) {
  auto path = requiredString(args, "path");
  if (!path) {
    return Failure{path.error()};
  }
  return Json(normalized(shell::pathFromUtf8(*path)));
}

class PathPlugin final : public shell::Plugin {
 public:
  [[nodiscard]] std::string_view name() const override { return "path"; }

  // Has to run before "resolve_directory" is handled, since that command reads the folder kept
  // here.
  std::optional<std::string> setup(const shell::SetupContext& context) override {
    appData_ = context.roamingDataDir;
    return std::nullopt;
  }

  // Returns false, with the reply untouched, for a command it does not know. Otherwise it answers
  // the call before returning true, and exceptions from the handlers become rejections.
  bool handle(Invocation& call) override {
    using Handler = Result<Json> (*)(const Json&);
    static const std::map<std::string, Handler, std::less<>> pureHandlers = {
        {"join", &joinPaths},
        {"basename", &baseName},
        {"dirname", &dirName},
        {"extname", &extensionName},
        {"is_absolute", &isAbsolutePath},
        {"normalize", &normalizePath},
        {"resolve", &resolvePaths},
    };
    // The one command that needs this plugin's folders.
    const bool directory = call.command == "resolve_directory";
    const auto pure = pureHandlers.find(call.command);
    if (!directory && pure == pureHandlers.end()) {
      return false;
    }
    try {
      auto args = argumentObject(call.payload);
      // The order of the tests matters: `args` is dereferenced only when it holds a value, and
      // `pure` only when the command is not "resolve_directory", because it is then the map's end
      // iterator.
      auto answer = !args       ? Result<Json>(Failure{args.error()})
                    : directory ? resolveDirectory(**args)
                                : pure->second(**args);
      if (answer) {
        call.reply.resolve(std::move(*answer));
      } else {
        call.reply.reject(answer.error());
      }
    } catch (const std::exception& e) {
      call.reply.reject(std::string("path command failed: ") + e.what());
    }
    return true;
  }

 private:
  // The base folder a number names, with `path` below it when given.
  Result<Json> resolveDirectory(const Json& args) const {
    auto directory = requiredId(args, "directory");
    if (!directory) {
      return Failure{directory.error()};
    }
    auto path = optionalString(args, "path");
    if (!path) {
      return Failure{path.error()};
    }
    auto base = files::baseDirectory(static_cast<int>(*directory), appData_);
    if (!base) {
      return Failure{base.error()};
    }
    return Json(normalized(path->has_value() ? *base / shell::pathFromUtf8(**path) : *base));
  }

  fs::path appData_;
};

}  // namespace

std::unique_ptr<shell::Plugin> makePathPlugin() {
  return std::make_unique<PathPlugin>();
}

}  // namespace pelmora::bridges
