// Reads the compiled Windows resources (windres's .res form) back: the icon group and its six
// 32-bit images, the version block's numbers and strings, the common-controls manifest.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kIcon = 3;
constexpr std::uint16_t kVersion = 16;
constexpr std::uint16_t kGroupIcon = 14;
constexpr std::uint16_t kManifest = 24;

std::uint16_t u16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
std::uint32_t u32(const Bytes& b, std::size_t at) {
  return u16(b, at) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b.at(at)) << 24 | b.at(at + 1) << 16 | b.at(at + 2) << 8 |
         b.at(at + 3);
}
std::size_t align4(std::size_t at) {
  return (at + 3) & ~std::size_t{3};
}

// Resources by type and numeric name. Each entry: sizes, type and name (0xFFFF and a number, or
// a UTF-16 text), then fixed fields; data follows the header, both padded to four bytes.
std::map<std::pair<std::uint16_t, std::uint16_t>, Bytes> readResources(const Bytes& file) {
  std::map<std::pair<std::uint16_t, std::uint16_t>, Bytes> out;
  std::size_t at = 0;
  while (at + 8 <= file.size()) {
    const std::uint32_t dataSize = u32(file, at);
    const std::uint32_t headerSize = u32(file, at + 4);
    const auto id = [&](std::size_t pos) -> std::uint16_t {
      EXPECT_EQ(u16(file, pos), 0xFFFF) << "named resources are not used";
      return u16(file, pos + 2);
    };
    const std::uint16_t type = id(at + 8);
    const std::uint16_t name = id(at + 12);
    const std::size_t data = at + headerSize;
    if (type != 0) {
      out[{type, name}] = Bytes(file.begin() + static_cast<std::ptrdiff_t>(data),
                                file.begin() + static_cast<std::ptrdiff_t>(data + dataSize));
    }
    at = align4(data + dataSize);
  }
  return out;
}

std::string utf16z(const Bytes& b, std::size_t& at) {
  std::string text;
  for (std::uint16_t c = u16(b, at); c != 0; c = u16(b, at)) {
    text.push_back(static_cast<char>(c));  // the keys and values here are ASCII
    at += 2;
  }
  at += 2;
  return text;
}

// Walks a version block node: length, value length, type, key, then the value and the children.
void readVersionNode(const Bytes& b, std::size_t at, const std::string& path,
                     std::map<std::string, std::string>& strings, Bytes& fixed) {
  const std::size_t end = at + u16(b, at);
  const std::uint16_t valueLength = u16(b, at + 2);
  const bool text = u16(b, at + 4) == 1;
  std::size_t pos = at + 6;
  const std::string key = utf16z(b, pos);
  pos = align4(pos);
  if (text && valueLength > 0) {
    std::size_t valueAt = pos;
    strings[path + key] = utf16z(b, valueAt);
    pos = align4(pos + valueLength * 2U);
  } else if (valueLength > 0) {
    if (key == "VS_VERSION_INFO") {
      fixed.assign(b.begin() + static_cast<std::ptrdiff_t>(pos),
                   b.begin() + static_cast<std::ptrdiff_t>(pos + valueLength));
    }
    pos = align4(pos + valueLength);
  }
  while (pos < end) {
    readVersionNode(b, pos, path + key + "/", strings, fixed);
    pos = align4(pos + u16(b, pos));
  }
}

class WindowsResources : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream in(PELMORA_RES, std::ios::binary);
    ASSERT_TRUE(in) << "cannot open " << PELMORA_RES;
    resources = readResources(Bytes(std::istreambuf_iterator<char>(in), {}));
  }
  std::map<std::pair<std::uint16_t, std::uint16_t>, Bytes> resources;
};

TEST_F(WindowsResources, AnIconGroupOfSixSizesAt32BitsPerPixel) {
  ASSERT_TRUE(resources.contains({kGroupIcon, 1}));
  const Bytes& group = resources.at({kGroupIcon, 1});
  ASSERT_EQ(u16(group, 2), 1);  // icons, not cursors
  const std::uint16_t count = u16(group, 4);
  ASSERT_EQ(count, 6);
  std::set<int> sides;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + i * 14;
    const int side = group.at(entry) == 0 ? 256 : group.at(entry);
    SCOPED_TRACE(side);
    EXPECT_EQ(group.at(entry + 1) == 0 ? 256 : group.at(entry + 1), side);
    EXPECT_EQ(u16(group, entry + 6), 32);
    const std::uint16_t id = u16(group, entry + 12);
    ASSERT_TRUE(resources.contains({kIcon, id}));
    const Bytes& image = resources.at({kIcon, id});
    EXPECT_EQ(u32(group, entry + 8), image.size());
    if (image.at(0) == 0x89 && image.at(1) == 'P') {
      // PNG: the header chunk's width and height, 8 bits per channel, RGBA.
      EXPECT_EQ(be32(image, 16), static_cast<std::uint32_t>(side));
      EXPECT_EQ(be32(image, 20), static_cast<std::uint32_t>(side));
      EXPECT_EQ(image.at(24), 8);
      EXPECT_EQ(image.at(25), 6);
    } else {
      // Bitmap: the info header holds the image and its mask, hence twice the height.
      EXPECT_EQ(u32(image, 0), 40U);
      EXPECT_EQ(u32(image, 4), static_cast<std::uint32_t>(side));
      EXPECT_EQ(u32(image, 8), static_cast<std::uint32_t>(2 * side));
      EXPECT_EQ(u16(image, 14), 32);
    }
    sides.insert(side);
  }
  EXPECT_EQ(sides, (std::set<int>{16, 24, 32, 48, 64, 256}));
}

TEST_F(WindowsResources, AVersionBlockNamingTheProduct) {
  ASSERT_TRUE(resources.contains({kVersion, 1}));
  std::map<std::string, std::string> strings;
  Bytes fixed;
  readVersionNode(resources.at({kVersion, 1}), 0, "", strings, fixed);
  ASSERT_GE(fixed.size(), 52U);
  EXPECT_EQ(u32(fixed, 0), 0xFEEF04BDU);
  // 0.1.0.0 as two 32-bit halves, for the file and for the product.
  EXPECT_EQ(u32(fixed, 8), 0x00000001U);
  EXPECT_EQ(u32(fixed, 12), 0x00000000U);
  EXPECT_EQ(u32(fixed, 16), 0x00000001U);
  EXPECT_EQ(u32(fixed, 20), 0x00000000U);
  const std::string table = "VS_VERSION_INFO/StringFileInfo/040904b0/";
  const std::map<std::string, std::string> expected = {
      {table + "CompanyName", "quorvel"},          {table + "FileDescription", "pelmora"},
      {table + "FileVersion", PELMORA_VERSION},    {table + "ProductName", "pelmora"},
      {table + "ProductVersion", PELMORA_VERSION},
  };
  EXPECT_EQ(strings, expected);
  EXPECT_EQ(std::string(PELMORA_VERSION), "0.1.0");
}

TEST_F(WindowsResources, AManifestAskingForCommonControlsSix) {
  ASSERT_TRUE(resources.contains({kManifest, 1}));
  const Bytes& manifest = resources.at({kManifest, 1});
  const std::string text(manifest.begin(), manifest.end());
  EXPECT_NE(text.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"),
            std::string::npos)
      << text;
}

}  // namespace
