// Reply bodies of the HTTP bridge that the page reads from its own origin as they arrive: the
// web view reads such a body at its own speed, where the channel would carry it in messages that
// the page must each turn into a string and parse again.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

namespace pelmora::shell {

// One body on its way: the transfer appends what arrives and ends it, the page's read takes what
// is there. Any thread may use it.
class BodyStream {
 public:
  void append(std::string_view bytes);
  // Nothing more will come: the body is whole, or its transfer ended early.
  void end();

  // Copies up to `size` bytes from `offset` into `into`; how many.
  std::size_t read(std::size_t offset, char* into, std::size_t size) const;
  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] bool ended() const;
  // The page reads the body as text, which the web view decodes: that text is the body exactly
  // when the body is whole UTF-8 and does not start with a byte order mark (which the decoder
  // drops).
  [[nodiscard]] bool readsAsText() const;
  [[nodiscard]] std::string bytes() const;

  // Called after each append and at the end (with true), on the appending thread, with the
  // stream's lock held: the reader it wakes must not call back into the stream from it. Replaced,
  // or cleared with nullptr, by the one reader.
  void onChange(std::function<void(bool ended)> wake);

 private:
  mutable std::mutex mutex_;
  std::string data_;
  std::size_t validText_ = 0;  // the front of data_ that is whole UTF-8
  bool ended_ = false;
  std::function<void(bool ended)> wake_;
};

// The streams offered to the page, each under an address of its own, until the page takes it.
class ServedBodies {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::string_view kPathPrefix = "/.reply-bodies/";

  // `origin` is the page's own; a stream the page has not taken `keepFor` after it was offered
  // is let go (the page that asked for it has gone).
  ServedBodies(std::string origin, Clock::duration keepFor);

  static bool isBodyPath(std::string_view path) { return path.starts_with(kPathPrefix); }

  // The address the page reads `stream` from, once. It is not to be guessed: it is all that
  // stands between the body and another reader of the origin.
  std::string offer(std::shared_ptr<BodyStream> stream);
  // The stream at `path` (an address's path), taken out; null when there is none.
  std::shared_ptr<BodyStream> take(std::string_view path);

 private:
  struct Entry {
    std::shared_ptr<BodyStream> stream;
    Clock::time_point offered;
  };

  std::string randomToken();

  const std::string origin_;
  const Clock::duration keepFor_;
  std::mutex mutex_;
  std::random_device random_;
  std::map<std::string, Entry, std::less<>> streams_;
};

}  // namespace pelmora::shell
