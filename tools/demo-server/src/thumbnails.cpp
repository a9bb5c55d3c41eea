// Menu pictures drawn by the server itself.
#include "thumbnails.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "slug.h"

namespace pelmora::demo {
namespace {

// A name of no letters or digits still gives a usable file name.
std::string pictureSlug(const std::string& name) {
  std::string slug = slugOf(name);
  return slug.empty() ? "item" : slug;
}

// Takes the first character of up to two words, where anything but a letter or digit ends a word:
// "Paneer Butter Masala" gives "PB", and "Chef's Special" gives "CS" because of the apostrophe.
// The bytes are read as unsigned because isalnum is undefined for negative values.
std::string initialsOf(const std::string& name) {
  std::string initials;
  bool atWordStart = true;
  for (unsigned char c : name) {
    if (std::isalnum(c)) {
      if (atWordStart && initials.size() < 2)
        initials.push_back(static_cast<char>(std::toupper(c)));
      atWordStart = false;
    } else {
      atWordStart = true;
    }
  }
  return initials.empty() ? "?" : initials;
}

}  // namespace

// Item 7 named "Paneer Tikka" gives "/media/items/7/paneer-tikka-thumb.svg" for the thumbnail. The
// id keeps two dishes with the same name apart.
std::string itemPicturePath(int64_t itemId, const std::string& itemName, bool thumbnail) {
  return "/media/items/" + std::to_string(itemId) + "/" + pictureSlug(itemName) +
         (thumbnail ? "-thumb.svg" : "-image.svg");
}

std::string pictureSvg(const std::string& itemName, bool thumbnail) {
  // The colour depends only on the bytes of the name, so both sizes of a picture match and it
  // stays the same after a restart. Unsigned overflow wraps by definition.
  uint32_t hash = 2166136261u;
  for (unsigned char c : itemName)
    hash = (hash ^ c) * 16777619u;
  const int hue = static_cast<int>(hash % 360);
  // The other measures derive from these two: a 128 by 128 tile gets a corner radius of 12, a
  // circle of radius 42 at (96, 32) and a font size of 42.
  const int width = thumbnail ? 128 : 480;
  const int height = thumbnail ? 128 : 360;
  // The filled template must stay under 1024 bytes, or snprintf cuts off its end and the SVG is no
  // longer valid.
  char svg[1024];
  // Initials are letters and digits only, so nothing in them needs escaping.
  std::snprintf(svg, sizeof svg,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                "viewBox=\"0 0 %d %d\"><rect width=\"%d\" height=\"%d\" rx=\"%d\" "
                "fill=\"hsl(%d,55%%,42%%)\"/><circle cx=\"%d\" cy=\"%d\" r=\"%d\" "
                "fill=\"hsl(%d,60%%,88%%)\" opacity=\"0.25\"/><text x=\"50%%\" y=\"54%%\" "
                "font-family=\"sans-serif\" font-size=\"%d\" font-weight=\"700\" "
                "fill=\"#fff\" text-anchor=\"middle\" dominant-baseline=\"middle\">%s</text>"
                "</svg>",
                width, height, width, height, width, height, width / 10, hue, width * 3 / 4,
                height / 4, height / 3, hue, height / 3, initialsOf(itemName).c_str());
  return svg;
}

}  // namespace pelmora::demo
