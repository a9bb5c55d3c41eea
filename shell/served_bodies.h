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
#include <vector>

namespace pelmora::shell {

// One body on its way: the transfer appends what arrives and ends it, the page's read takes what
// is there. Any thread may use it.
class BodyStream {
 public:
  static constexpr std::size_t kBlockSize = 1024U * 1024U;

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

  // Called after an append that follows a read which found nothing, and at the end (with true),
  // on the appending thread, with the stream's lock held: the reader it wakes must not call back
  // into the stream from it. Replaced, or cleared with nullptr, by the one reader.
  void onChange(std::function<void(bool ended)> wake);

 private:
  void checkText(std::string_view bytes);

  mutable std::mutex mutex_;
  // Filled one after the other, each full but the last: a body of megabytes grows without being
  // copied to a larger home, which held the reader and the transfer up for milliseconds each
  // time.
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t size_ = 0;
  // What the text check has found so far: an invalid sequence, or a character cut at the end of
  // the last part, whose bytes wait here for the rest.
  bool notText_ = false;
  std::string cut_;
  bool ended_ = false;
  // Set when a read finds nothing: only then does an append wake the reader, which otherwise
  // reads on by itself, and a wake for every part of a fast body kept its thread busy.
  mutable bool readerWaits_ = true;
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
