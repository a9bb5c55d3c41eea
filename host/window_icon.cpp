// A round amber badge on a transparent ground; the table is built by the compiler, so the
// icon is static data and nothing is drawn at run time.
#include "host/window_icon.h"

#include <array>
#include <cstdint>

namespace pelmora::host {
namespace {

constexpr int kSide = 32;

constexpr std::array<std::uint8_t, kSide * kSide * 4> makeIcon() {
  std::array<std::uint8_t, kSide * kSide * 4> pixels{};
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const int dx = 2 * x + 1 - kSide;
      const int dy = 2 * y + 1 - kSide;
      const int distance = dx * dx + dy * dy;  // in quarter-pixel units squared
      const auto at = static_cast<std::size_t>(y * kSide + x) * 4;
      const bool inside = distance <= 30 * 30;
      const bool ring = inside && distance >= 24 * 24;
      pixels[at + 0] = ring ? 0x7a : 0xf5;
      pixels[at + 1] = ring ? 0x3e : 0xa6;
      pixels[at + 2] = ring ? 0x0c : 0x23;
      pixels[at + 3] = inside ? 0xff : 0x00;
    }
  }
  return pixels;
}

constexpr auto kIcon = makeIcon();

}  // namespace

shell::WindowIcon defaultWindowIcon() {
  return {kIcon, kSide, kSide};
}

}  // namespace pelmora::host
