// The compiled-in configuration and its version parsing.
#include "host/app_context.h"

#include <gtest/gtest.h>

namespace pelmora::host {
namespace {

// Checks the context that buildAppContext returns for an empty argument, then parseSemanticVersion
// on well-formed and malformed text. The ASSERT lines guard what follows them: the context is
// dereferenced only once ok() holds, and windows[0] is read only once the count is known to be 1.
TEST(AppContextTest, HoldsTheProgramsIdentityWindowAndSettings) {
  const auto context = buildAppContext({});
  ASSERT_TRUE(context.ok());
  EXPECT_EQ(context->identifier, "com.quorvel.pelmora");
  EXPECT_EQ(context->productName, "pelmora");
  // Only the packaging step marks an executable with the package it goes into.
  EXPECT_EQ(context->bundleType, std::nullopt);
  EXPECT_EQ(context->version, (shell::SemanticVersion{0, 1, 0}));
  ASSERT_EQ(context->windows.size(), 1U);
  const auto& window = context->windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "Pelmora Till");
  EXPECT_EQ(window.width, 800);
  EXPECT_EQ(window.height, 600);
  EXPECT_TRUE(window.create && window.resizable && window.decorations);
  EXPECT_EQ(context->assetScopeFolder, "thumbnails");
  EXPECT_EQ(context->assetMaxBytes, 5U * 1024U * 1024U);
  EXPECT_EQ(context->pluginConfig, (shell::Json{{"sql", shell::Json::object()}}));
  // Four bytes per pixel make 4096 bytes 1024 pixels. Checking the dimensions and the buffer
  // separately catches a size that disagrees with the data.
  EXPECT_EQ(context->icon.width * context->icon.height * 4, 4096);
  EXPECT_EQ(context->icon.rgba.size(), 4096U);
}

TEST(AppContextTest, SemanticVersionParsing) {
  EXPECT_EQ(parseSemanticVersion("0.1.0").value(), (shell::SemanticVersion{0, 1, 0}));
  EXPECT_EQ(parseSemanticVersion("12.30.4").value(), (shell::SemanticVersion{12, 30, 4}));
  // Covers too few and too many parts, a leading zero, letters, an empty middle part and a
  // trailing hyphen.
  for (const char* bad : {"", "0.1", "0.1.0.1", "01.1.0", "0.1.x", "a.b.c", "0..1", "0.1.0-"}) {
    EXPECT_FALSE(parseSemanticVersion(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace pelmora::host
