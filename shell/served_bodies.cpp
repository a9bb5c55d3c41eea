// Reply bodies read by the page from its own origin.
#include "shell/served_bodies.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "shell/text_codec.h"

namespace pelmora::shell {

void BodyStream::append(std::string_view bytes) {
  const std::lock_guard lock(mutex_);
  data_.append(bytes);
  // A character cut at the end of one part is checked again with the next.
  validText_ += validUtf8Length(std::string_view(data_).substr(validText_));
  if (wake_) {
    wake_(false);
  }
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
  if (offset >= data_.size()) {
    return 0;
  }
  const std::size_t n = std::min(size, data_.size() - offset);
  std::memcpy(into, data_.data() + offset, n);
  return n;
}

std::size_t BodyStream::size() const {
  const std::lock_guard lock(mutex_);
  return data_.size();
}

bool BodyStream::ended() const {
  const std::lock_guard lock(mutex_);
  return ended_;
}

bool BodyStream::readsAsText() const {
  const std::lock_guard lock(mutex_);
  return validText_ == data_.size() && !data_.starts_with("\xEF\xBB\xBF");
}

std::string BodyStream::bytes() const {
  const std::lock_guard lock(mutex_);
  return data_;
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
    for (int digit = 0; digit < 8; ++digit, bits >>= 4U) {
      token += kDigits[bits & 0xFU];
    }
  }
  return token;
}

}  // namespace pelmora::shell
