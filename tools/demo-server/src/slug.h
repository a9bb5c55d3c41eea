// URL-friendly names for categories and picture files: lower-case letters and digits joined by "-".
#pragma once

#include <cctype>
#include <string>

namespace pelmora::demo {

inline std::string slugOf(const std::string& name) {
  std::string slug;
  for (unsigned char c : name) {
    if (std::isalnum(c)) {
      slug.push_back(static_cast<char>(std::tolower(c)));
    } else if (!slug.empty() && slug.back() != '-') {
      slug.push_back('-');
    }
  }
  while (!slug.empty() && slug.back() == '-')
    slug.pop_back();
  return slug;
}

}  // namespace pelmora::demo
