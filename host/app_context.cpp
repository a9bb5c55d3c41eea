// The configuration values themselves: identity, the one window, security, bridge settings.
#include "host/app_context.h"

#include <array>
#include <charconv>

#include "host/bundle_marker.h"
#include "host/grants.h"
#include "host/window_icon.h"

namespace pelmora::host {

using shell::SemanticVersion;

Result<SemanticVersion> parseSemanticVersion(std::string_view text) {
  auto fail = [&] { return Failure{"not a semantic version: " + std::string(text)}; };
  std::array<int, 3> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t end = i + 1 < parts.size() ? text.find('.') : text.size();
    if (end == std::string_view::npos) {
      return fail();
    }
    const std::string_view digits = text.substr(0, end);
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) {
      return fail();
    }
    const auto [rest, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), parts[i]);
    if (error != std::errc() || rest != digits.data() + digits.size()) {
      return fail();
    }
    text.remove_prefix(end == text.size() ? end : end + 1);
  }
  return SemanticVersion{parts[0], parts[1], parts[2]};
}

Result<shell::AppContext> buildAppContext(shell::EmbeddedTable files) {
  shell::AppContext context;
  context.identifier = kIdentifier;
  context.productName = kProductName;
  context.bundleType = installedBundleType();
  context.windows.push_back(shell::WindowConfig{
      .label = "main",
      .url = "index.html",
      .title = "Pelmora Till",
      .width = 800,
      .height = 600,
      .create = true,
      .resizable = true,
      .decorations = true,
      .focus = true,
      .visible = true,
  });
  // No content-security policy is set for the page; the asset protocol serves only the
  // thumbnail cache's folder.
  context.assetScopeFolder = "thumbnails";
  context.assetMaxBytes = PELMORA_MAX_PICTURE_BYTES;
  // The SQL bridge loads no database at start-up: the page loads kot.db on first use.
  context.pluginConfig = {{"sql", shell::Json::object()}};
  auto version = parseSemanticVersion(kVersionText);
  if (!version) {
    return Failure{version.error()};
  }
  context.version = version.value();
  context.permissions = mainWindowPermissions();
  context.icon = defaultWindowIcon();
  context.files = files;
  return context;
}

}  // namespace pelmora::host
