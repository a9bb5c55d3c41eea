// Percent-decoding, UTF-8 repair and the UTF-8 check.
#include "shell/text_codec.h"

#include <cstdint>
#include <cstring>

namespace pelmora::shell {
namespace {

// Turns percent-escaped text into valid UTF-8 and measures how much of a byte string is valid
// already. Decoding first yields raw bytes, which then go through the repair; the repair and the
// measuring share one sequence check, so they agree on what counts as valid. The functions keep no
// state.
int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Length of the valid UTF-8 sequence starting at `i`, or 0 when it is not valid.
std::size_t validSequenceLength(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  if (b0 < 0x80) {
    return 1;
  }
  std::size_t len = 0;
  // These bounds apply to the second byte only. After E0 or F0 a higher minimum rejects overlong
  // forms, after ED a lower maximum rejects surrogates, and after F4 it rejects values above
  // U+10FFFF.
  std::uint8_t lo = 0x80;
  std::uint8_t hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    lo = b0 == 0xE0 ? 0xA0 : 0x80;
    hi = b0 == 0xED ? 0x9F : 0xBF;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    lo = b0 == 0xF0 ? 0x90 : 0x80;
    hi = b0 == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (i + len > s.size()) {
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<std::uint8_t>(s[i + k]);
    const std::uint8_t min = k == 1 ? lo : 0x80;
    const std::uint8_t max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      return 0;
    }
  }
  return len;
}

}  // namespace

std::string percentDecodeLossy(std::string_view text) {
  std::string raw;
  raw.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two more characters, so "100%" and "%2" at the end stay as they are, as does
    // "%zz".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hexValue(text[i + 1]);
      const int lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        raw.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    raw.push_back(text[i]);
  }
  // Repair waits until all escapes are decoded, because one character may span several: %E2%82%B9
  // is valid only as three bytes together.
  return repairUtf8(raw);
}

std::string repairUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = validSequenceLength(bytes, i);
    if (len == 0) {
      // One U+FFFD for each byte that starts no valid sequence: a cut-off E2 82 gives two.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

// Returns the length of the valid prefix, which equals the input's size only when all of it is
// valid. "Dal " followed by a cut-off E2 82 gives 4.
std::size_t validUtf8Length(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Bodies are mostly ASCII: eight bytes at a time while none has its top bit set.
    std::uint64_t word = 0;
    if (i + sizeof word <= bytes.size()) {
      // Copied because the position may not be aligned for a 64-bit read.
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += sizeof word;
        continue;
      }
    }
    const std::size_t len = validSequenceLength(bytes, i);
    if (len == 0) {
      return i;
    }
    i += len;
  }
  return i;
}

}  // namespace pelmora::shell
