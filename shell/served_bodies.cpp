// Reply bodies read by the page from its own origin.
#include "shell/served_bodies.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "shell/text_codec.h"

namespace pelmora::shell {

// Gathers a reply body in fixed blocks while it arrives, and hands it to whoever presents its
// address. The transfer calls append and at last end; the reader sets its wake through onChange,
// reads by offset and, after a read that found nothing, waits to be woken. ServedBodies keeps the
// streams under random tokens with a lock of its own, and take removes the entry, so an address
// works once.
void BodyStream::append(std::string_view bytes) {
  const std::lock_guard lock(mutex_);
  checkText(bytes);
  while (!bytes.empty()) {
    const std::size_t used = size_ % kBlockSize;
    // Zero means that there is no block yet or that the last one is full. At 1048570 bytes, a part
    // of 10 puts 6 in the current block and 4 in a new one.
    if (used == 0) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
    }
    const std::size_t n = std::min(bytes.size(), kBlockSize - used);
    std::memcpy(blocks_.back().get() + used, bytes.data(), n);
    size_ += n;
    bytes.remove_prefix(n);
  }
  if (wake_ && readerWaits_) {
    readerWaits_ = false;
    wake_(false);
  }
}

// A cut character has at most three of its bytes in one part: more left unchecked is invalid.
void BodyStream::checkText(std::string_view bytes) {
  constexpr std::size_t kLongestCut = 3;
  if (notText_) {
    return;
  }
  if (!cut_.empty()) {
    // If the last part ended in E2 and this one starts with 82 AC 41, joined is E2 82 AC 41 and
    // whole is 4, so 3 bytes of the new part are already checked.
    const std::string joined = cut_ + std::string(bytes.substr(0, kLongestCut));
    const std::size_t whole = validUtf8Length(joined);
    if (whole == 0) {
      // cut_ held at least one byte, so a joined text of up to three includes the whole new part
      // and can wait; four bytes without a character cannot become one.
      notText_ = joined.size() > kLongestCut;
      cut_ = joined;
      return;
    }
    bytes.remove_prefix(whole - cut_.size());
    cut_.clear();
  }
  const std::size_t whole = validUtf8Length(bytes);
  notText_ = bytes.size() - whole > kLongestCut;
  cut_ = notText_ ? std::string_view() : bytes.substr(whole);
}

void BodyStream::end() {
  const std::lock_guard lock(mutex_);
  ended_ = true;
  if (wake_) {
    wake_(true);
  }
}

std::size_t BodyStream::read(std::size_t offset, char* into, std::size_t size) const {
  const std::lock_guard lock(mutex_);
  if (offset >= size_) {
    // Set under the lock that append takes, so bytes cannot slip in between the empty read and the
    // request for a wake.
    readerWaits_ = true;
    return 0;
  }
  const std::size_t n = std::min(size, size_ - offset);
  for (std::size_t copied = 0; copied < n;) {
    const std::size_t at = offset + copied;
    const std::size_t part = std::min(n - copied, kBlockSize - at % kBlockSize);
    std::memcpy(into + copied, blocks_[at / kBlockSize].get() + at % kBlockSize, part);
    copied += part;
  }
  return n;
}

std::size_t BodyStream::size() const {
  const std::lock_guard lock(mutex_);
  return size_;
}

bool BodyStream::ended() const {
  const std::lock_guard lock(mutex_);
  return ended_;
}

bool BodyStream::readsAsText() const {
  const std::lock_guard lock(mutex_);
  // Bytes still in cut_ are an unfinished character or a short invalid tail, so they count as not
  // text.
  return !notText_ && cut_.empty() &&
         !(size_ >= 3 && std::string_view(blocks_.front().get(), 3) == "\xEF\xBB\xBF");
}

std::string BodyStream::bytes() const {
  const std::lock_guard lock(mutex_);
  std::string bytes;
  bytes.reserve(size_);
  for (std::size_t at = 0; at < size_; at += kBlockSize) {
    bytes.append(blocks_[at / kBlockSize].get(), std::min(kBlockSize, size_ - at));
  }
  return bytes;
}

void BodyStream::onChange(std::function<void(bool ended)> wake) {
  const std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

ServedBodies::ServedBodies(std::string origin, Clock::duration keepFor)
    : origin_(std::move(origin)), keepFor_(keepFor) {}

std::string ServedBodies::offer(std::shared_ptr<BodyStream> stream) {
  const std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  std::erase_if(streams_, [&](const auto& entry) { return now - entry.second.offered > keepFor_; });
  std::string token;
  do {
    token = randomToken();
  } while (streams_.contains(token));
  streams_.emplace(token, Entry{std::move(stream), now});
  return origin_ + std::string(kPathPrefix) + token;
}

std::shared_ptr<BodyStream> ServedBodies::take(std::string_view path) {
  // Also keeps the substr below in range, which throws when the path is shorter than the prefix.
  if (!isBodyPath(path)) {
    return nullptr;
  }
  const std::lock_guard lock(mutex_);
  const auto it = streams_.find(path.substr(kPathPrefix.size()));
  if (it == streams_.end()) {
    return nullptr;
  }
  auto stream = std::move(it->second.stream);
  streams_.erase(it);
  return stream;
}

// 128 random bits as hex (called under the lock).
std::string ServedBodies::randomToken() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (int word = 0; word < 4; ++word) {
    std::uint32_t bits = random_();
    // Lowest digit first: 0x1A gives "a1000000".
    for (int digit = 0; digit < 8; ++digit, bits >>= 4U) {
      token += kDigits[bits & 0xFU];
    }
  }
  return token;
}

}  // namespace pelmora::shell
