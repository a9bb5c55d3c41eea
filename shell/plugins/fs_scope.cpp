// Path resolution and path scope of the file-system bridge.
#include "shell/plugins/fs_scope.h"

#include <algorithm>
#include <vector>

#include "shell/native_text.h"
#include "shell/plugins/glob.h"

namespace pelmora::bridges::files {
namespace {

// Decides whether a path may be touched by cutting path and pattern into segments and matching
// them one by one. A caller passes its path to resolvePath for an absolute, normalised form and
// gives that to checkPathScope, which asks `allowed` about the path as written and with its links
// resolved. Nothing is kept between calls; the application data folder is passed in each time.
std::vector<std::string> segments(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path) {
    // The root folder is no segment; a drive ("C:") is one.
    const bool rootFolder =
        part.has_root_directory() && !part.has_root_name() && !part.has_relative_path();
    const std::string text = shell::utf8FromPath(part);
    // A trailing separator leaves an empty last part: "/a/b/" gives just "a" and "b".
    if (!text.empty() && !rootFolder) {
      out.push_back(text);
    }
  }
  return out;
}

bool matchSegments(const std::vector<std::string>& path, std::size_t p,
                   const std::vector<std::string>& pattern, std::size_t q) {
  if (q == pattern.size()) {
    return p == path.size();
  }
  if (pattern[q] == "**") {
    for (std::size_t skip = p; skip <= path.size(); ++skip) {
      if (matchSegments(path, skip, pattern, q + 1)) {
        return true;
      }
    }
    return false;
  }
  return p < path.size() && globMatches(path[p], pattern[q]) &&
         matchSegments(path, p + 1, pattern, q + 1);
}

fs::path withoutTrailingSeparator(fs::path path) {
  path = path.lexically_normal();
  // Normalising keeps a final separator, so "/a/b/" is cut to "/a/b" here; the root stays as it
  // is.
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) {
    path = path.parent_path();
  }
  return path;
}

bool allowed(const shell::Scope& scope, const fs::path& path, const fs::path& appData) {
  const auto matches = [&](const shell::Json& entry) {
    const auto it = entry.find("path");
    return it != entry.end() && it->is_string() &&
           pathMatchesPattern(path, it->get<std::string>(), appData);
  };
  // Deny wins over allow, and an empty allow list refuses every path.
  return std::none_of(scope.deny.begin(), scope.deny.end(), matches) &&
         std::any_of(scope.allow.begin(), scope.allow.end(), matches);
}

}  // namespace

Result<fs::path> baseDirectory(int number, const fs::path& appData) {
  if (number != kAppDataDirectory) {
    return Failure{"unsupported base directory: " + std::to_string(number)};
  }
  if (appData.empty()) {
    return Failure{"the application data folder is not known"};
  }
  return appData;
}

Result<fs::path> resolvePath(const std::string& path, std::optional<int> baseDir,
                             const fs::path& appData) {
  // System calls end a name at the first NUL, so the file opened would not be the path tested.
  if (path.find('\0') != std::string::npos) {
    return Failure{"invalid path: it holds a NUL character"};
  }
  fs::path joined = shell::pathFromUtf8(path);
  if (baseDir) {
    auto base = baseDirectory(*baseDir, appData);
    if (!base) {
      return Failure{base.error()};
    }
    joined = *base / shell::pathFromUtf8(path);
  } else if (!joined.is_absolute()) {
    return Failure{"path must be absolute when no base directory is given: " + path};
  }
  // Looks at the path as given, because normalising would fold "a/../b" to "b" and hide the "..".
  // Whole segments are compared, so "a..b" passes.
  const auto parts = segments(shell::pathFromUtf8(path));
  if (std::find(parts.begin(), parts.end(), "..") != parts.end()) {
    return Failure{"forbidden path: " + shell::utf8FromPath(joined)};
  }
  return withoutTrailingSeparator(joined);
}

bool pathMatchesPattern(const fs::path& path, const std::string& pattern, const fs::path& appData) {
  std::string expanded = pattern;
  constexpr std::string_view variable = "$APPDATA";
  if (expanded.starts_with(variable)) {
    expanded = shell::utf8FromPath(appData) + expanded.substr(variable.size());
  }
  const fs::path patternPath = shell::pathFromUtf8(expanded);
  if (!patternPath.is_absolute() || !path.is_absolute()) {
    return false;
  }
  return matchSegments(segments(withoutTrailingSeparator(path)), 0,
                       segments(withoutTrailingSeparator(patternPath)), 0);
}

Result<Done> checkPathScope(const shell::Scope& scope, const fs::path& path,
                            const fs::path& appData) {
  std::error_code error;
  // weakly_canonical resolves the part that exists and keeps the rest, so a file about to be
  // created can be tested too.
  const fs::path real = fs::weakly_canonical(path, error);
  // The folder is resolved as well; if it were itself reached by a link, $APPDATA patterns would
  // no longer match the resolved path.
  const fs::path realAppData = fs::weakly_canonical(appData, error);
  if (error || !allowed(scope, path, appData) || !allowed(scope, real, realAppData)) {
    return Failure{"forbidden path: " + shell::utf8FromPath(path)};
  }
  return Done{};
}

Result<std::string> percentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    const auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9')
        return c - '0';
      if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
      if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
      return -1;
    };
    // -1 stands for a missing digit too, so text ending in "%4" is refused without reading past
    // its end.
    const int high = i + 1 < text.size() ? hex(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hex(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      return Failure{"malformed percent-encoding in " + text};
    }
    // "%2F" gives 2 * 16 + 15 = 47, a slash. Decoding is a single pass: "%252F" ends as "%2F".
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

}  // namespace pelmora::bridges::files
