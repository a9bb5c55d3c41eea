// mark_bundle EXECUTABLE TYPE: writes TYPE into the bundle marker of an installed copy of the
// program, so that it reports the package it came from. Fails unless the marker is found once.
#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>

#include "host/bundle_marker.h"

int main(int argc, char** argv) {
  using pelmora::host::kBundleMarkerPrefix;
  using pelmora::host::kBundleTypeSize;
  if (argc != 3) {
    std::cerr << "usage: mark_bundle EXECUTABLE TYPE\n";
    return 2;
  }
  const std::string path = argv[1];  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
  const std::string type = argv[2];  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
  if (type.empty() || type.size() > kBundleTypeSize) {
    std::cerr << "mark_bundle: the type must have 1 to " << kBundleTypeSize << " bytes\n";
    return 2;
  }
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  const auto searcher =
      std::boyer_moore_horspool_searcher(kBundleMarkerPrefix.begin(), kBundleMarkerPrefix.end());
  const auto found = std::search(bytes.begin(), bytes.end(), searcher);
  if (!file || found == bytes.end() ||
      std::search(found + 1, bytes.end(), searcher) != bytes.end()) {
    std::cerr << "mark_bundle: " << path << " does not hold exactly one bundle marker\n";
    return 1;
  }
  std::string field = type;
  field.resize(kBundleTypeSize, '\0');
  file.clear();
  file.seekp(found - bytes.begin() + static_cast<std::streamoff>(kBundleMarkerPrefix.size()));
  file.write(field.data(), static_cast<std::streamsize>(field.size()));
  if (!file.flush()) {
    std::cerr << "mark_bundle: cannot write " << path << "\n";
    return 1;
  }
  return 0;
}
