// A running HTTP request of the HTTP bridge.
#include "shell/plugins/http_transfer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "shell/plugins/freed_memory.h"

namespace pelmora::bridges::http {
namespace {

using Clock = std::chrono::steady_clock;

// Received bytes kept before the transfer is paused until the page reads more.
constexpr std::size_t kBufferLimit = 1024U * 1024U;
// Pieces cross to the page as JSON; past this size each one costs more per byte, not less (an
// 11 MB body in pieces of 1 MiB took longer than in pieces of 64 KiB).
constexpr std::size_t kPieceSize = 64U * 1024U;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// The length of the next piece of `buffered`: at most `limit`, and, while more bytes follow,
// never ending inside a UTF-8 character, so that each piece of a text body is whole text and
// crosses to the page as a string. Pieces of other bodies just end a little earlier at times.
std::size_t pieceLength(std::string_view buffered, std::size_t limit, bool more) {
  const std::size_t n = std::min(buffered.size(), limit);
  if (n == buffered.size() && !more) {
    return n;
  }
  for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
    const auto byte = static_cast<unsigned char>(buffered[n - back]);
    if ((byte & 0xC0) == 0x80) {
      continue;
    }
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? n - back : n;
  }
  return n;
}

// curl answers a reply header line longer than it keeps with "Out of memory".
std::string failureText(CURLcode code, const char* errorText, bool headArrived) {
  if (code == CURLE_OUT_OF_MEMORY && !headArrived) {
    return "reply header too large: a header line is longer than " +
           std::to_string(CURL_MAX_HTTP_HEADER) + " bytes";
  }
  return errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
}

bool followed(long status, const std::vector<Header>& headers) {
  return isRedirect(status) && std::any_of(headers.begin(), headers.end(),
                                           [](const Header& h) { return h.first == "location"; });
}

// Protocols, certificate checks, the connect bound and proxy. Redirects are followed by the
// transfer itself, one hop at a time, so that it decides what each hop sends.
void setTransportOptions(CURL* easy, const RequestConfig& config) {
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (config.connectTimeoutMs) {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, *config.connectTimeoutMs);
  }
}

void setProxy(CURL* easy, const std::string& url) {
  const std::string scheme = lower(url.substr(0, url.find(':')));
  const auto proxy = proxyFromEnvironment(scheme, [](const char* name) { return getenv(name); });
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, proxy.noProxy.empty() ? nullptr : proxy.noProxy.c_str());
}

void setMethodAndBody(CURL* easy, const Hop& hop) {
  // The handle may carry the previous hop's method.
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
  if (hop.method == "GET" && !hop.body) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (hop.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    if (hop.method != "POST") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    }
    // Like a browser, a bodiless POST, PUT or PATCH says "Content-Length: 0".
    if (hop.body || hop.method == "POST" || hop.method == "PUT" || hop.method == "PATCH") {
      static const char nothing = 0;
      const bool any = hop.body && !hop.body->empty();
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(any ? hop.body->size() : 0));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                       any ? static_cast<const void*>(hop.body->data()) : &nothing);
    }
  }
}

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

HeaderList headerList(const std::vector<Header>& headers) {
  HeaderList list(nullptr, &curl_slist_free_all);
  const auto add = [&](const std::string& line) {
    list.reset(curl_slist_append(list.release(), line.c_str()));
  };
  for (const auto& [name, value] : headers) {
    std::string line = name;
    if (value.empty()) {
      line += ';';
    } else {
      line += ": ";
      line += value;
    }
    add(line);
  }
  add("Expect:");  // no 100-continue round trip before a body
  return list;
}

}  // namespace

Transfer::Transfer(RequestConfig config, std::vector<Header> headers, CookieJar& jar,
                   std::uint32_t rid, std::shared_ptr<shell::ServedBodies> served)
    : config_(std::move(config)),
      headers_(std::move(headers)),
      jar_(jar),
      rid_(rid),
      served_(std::move(served)) {}

Transfer::~Transfer() {
  cancel();
  if (thread_.joinable()) {
    thread_.join();
  }
}

bool Transfer::sent() {
  const std::lock_guard lock(mutex_);
  return thread_.joinable();
}

bool Transfer::finished() {
  const std::lock_guard lock(mutex_);
  return endHandedOut_ || failureHandedOut_;
}

void Transfer::send(shell::Reply reply) {
  const std::lock_guard lock(mutex_);
  if (thread_.joinable()) {
    reply.reject("request " + std::to_string(rid_) + " was already sent");
    return;
  }
  sendReply_ = std::move(reply);
  thread_ = std::thread([this] { run(); });
}

void Transfer::readBody(shell::Reply reply, bool whole) {
  std::unique_lock lock(mutex_);
  if (!headSent_) {
    reply.reject("the reply of request " + std::to_string(rid_) + " has not arrived yet");
    return;
  }
  if (whole && served_ && !stream_ && readReplies_.empty() && !endHandedOut_ &&
      !failureHandedOut_) {
    auto answer = wholeAnswer();
    lock.unlock();
    reply.send(std::move(answer));
    return;
  }
  readReplies_.push_back(std::move(reply));
  deliverPieces(lock);
}

// The answer to a whole read (called under the lock). A body that has all arrived within one
// piece goes as that piece, flagged whole: a stream costs more than one crossing.
shell::Answer Transfer::wholeAnswer() {
  const std::string_view rest = std::string_view(body_).substr(bodyRead_);
  if (error_) {
    failureHandedOut_ = true;
    return shell::Answer::ofError(*error_);
  }
  if (complete_ && rest.size() <= kPieceSize) {
    shell::Bytes piece(rest.begin(), rest.end());
    piece.push_back(2);
    endHandedOut_ = true;
    body_.clear();
    bodyRead_ = 0;
    return shell::Answer::ofBytes(std::move(piece));
  }
  stream_ = std::make_shared<shell::BodyStream>();
  stream_->append(rest);
  body_.clear();
  body_.shrink_to_fit();
  bodyRead_ = 0;
  if (complete_) {
    stream_->end();
  }
  resume();
  return shell::Answer::ofValue({{"url", served_->offer(stream_)}});
}

void Transfer::cancel() {
  std::optional<shell::Reply> waitingSend;
  std::deque<shell::Reply> waitingReads;
  {
    const std::lock_guard lock(mutex_);
    cancelled_ = true;
    waitingSend = std::exchange(sendReply_, std::nullopt);
    waitingReads.swap(readReplies_);
    if (multi_ != nullptr) {
      curl_multi_wakeup(multi_);
    }
    if (!error_ && !complete_) {
      error_ = "request cancelled";
    }
    endStream();
  }
  if (waitingSend) {
    waitingSend->reject("request cancelled");
  }
  for (const auto& read : waitingReads) {
    read.reject("request cancelled");
  }
}

// The next piece, the end marker or the failure; nothing while more bytes are on their way
// (called under the lock).
std::optional<shell::Answer> Transfer::nextAnswer() {
  // A stream that does not read as text as it is: its bytes follow again, in pieces.
  if (stream_ && complete_ && !error_ && !streamChecked_) {
    streamChecked_ = true;
    if (!stream_->readsAsText()) {
      body_ = stream_->bytes();
      bodyRead_ = 0;
    }
  }
  const std::string_view buffered = std::string_view(body_).substr(bodyRead_);
  const std::size_t n =
      buffered.empty() ? 0 : pieceLength(buffered, kPieceSize, !complete_ && !error_);
  if (n > 0) {
    shell::Bytes piece(n + 1, 0);
    std::memcpy(piece.data(), buffered.data(), n);
    bodyRead_ += n;
    if (bodyRead_ == body_.size()) {
      body_.clear();
      bodyRead_ = 0;
    }
    if (body_.size() - bodyRead_ < kBufferLimit / 2) {
      resume();
    }
    return shell::Answer::ofBytes(std::move(piece));
  }
  if (!buffered.empty()) {
    return std::nullopt;  // the rest of a character is still on its way
  }
  if (!error_ && !complete_) {
    return std::nullopt;
  }
  // The page has read the stream to its end: the body's memory can go back with the rest.
  stream_.reset();
  if (error_) {
    failureHandedOut_ = true;
    return shell::Answer::ofError(*error_);
  }
  endHandedOut_ = true;
  return shell::Answer::ofBytes({1});
}

// Tells the stream, if there is one, that nothing more will come (called under the lock).
void Transfer::endStream() {
  if (stream_) {
    stream_->end();
  }
}

// Lets a paused transfer go on (called under the lock).
void Transfer::resume() {
  if (paused_) {
    paused_ = false;
    resume_ = true;
    if (multi_ != nullptr) {
      curl_multi_wakeup(multi_);
    }
  }
}

// Answers the waiting reads in order while there is something to hand them (called under the
// lock).
void Transfer::deliverPieces(std::unique_lock<std::mutex>& lock) {
  while (!readReplies_.empty()) {
    const bool doneBefore = endHandedOut_ || failureHandedOut_;
    auto answer = nextAnswer();
    if (!answer) {
      return;
    }
    // The pieces of a large body have all been handed out: the memory that carried them goes
    // back.
    const bool largeBodyDone =
        !doneBefore && (endHandedOut_ || failureHandedOut_) && received_ >= kLargeCallBytes;
    const shell::Reply reply = std::move(readReplies_.front());
    readReplies_.pop_front();
    lock.unlock();
    reply.send(std::move(*answer));
    if (largeBodyDone) {
      returnFreedMemory();
    }
    lock.lock();
  }
}

void Transfer::run() {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(),
                                                              &curl_multi_cleanup);
  if (!easy || !multi) {
    fail("cannot start the HTTP client");
    return;
  }
  perform(easy.get(), multi.get());
}

void Transfer::perform(CURL* easy, CURLM* multi) {
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  setTransportOptions(easy, config_);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  jar_.attach(easy);

  const auto deadline =
      config_.timeoutMs
          ? std::optional(Clock::now() + std::chrono::milliseconds(*config_.timeoutMs))
          : std::nullopt;
  Hop hop{config_.method, config_.url, config_.body, headers_};
  std::optional<std::string> failure;
  for (int redirects = 0;; ++redirects) {
    curl_easy_setopt(easy, CURLOPT_URL, hop.url.c_str());
    setProxy(easy, hop.url);
    setMethodAndBody(easy, hop);
    const auto list = headerList(hop.headers);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list.get());
    if (deadline) {
      // The overall bound covers every hop together.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                       std::max<long>(1, static_cast<long>(left.count())));
    }
    {
      const std::lock_guard lock(mutex_);
      if (cancelled_) {
        return;
      }
      multi_ = multi;
      easy_ = easy;
    }
    curl_multi_add_handle(multi, easy);
    const std::optional<CURLcode> result = drive(easy, multi);
    {
      const std::lock_guard lock(mutex_);
      multi_ = nullptr;
    }
    curl_multi_remove_handle(multi, easy);
    if (!result) {
      jar_.save(easy);
      return;  // cancelled: cancel() has answered every waiting call
    }
    if (*result != CURLE_OK) {
      const std::lock_guard lock(mutex_);
      failure = failureText(*result, errorText, headSent_);
      break;
    }
    long status = 0;
    char* location = nullptr;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
    if (!isRedirect(status) || location == nullptr) {
      break;
    }
    if (redirects == kMaxRedirects) {
      failure = "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed";
      break;
    }
    hop = redirectedHop(hop, status, location);
    errorText[0] = '\0';
  }
  jar_.save(easy);
  if (tooLarge_) {
    fail("reply body too large: more than " + std::to_string(config_.maxBodySize) + " bytes from " +
         config_.url);
    return;
  }
  if (failure) {
    fail("error sending request for url (" + config_.url + "): " + *failure);
    return;
  }
  headReady(easy);
  std::unique_lock lock(mutex_);
  complete_ = true;
  endStream();
  deliverPieces(lock);
}

std::optional<CURLcode> Transfer::drive(CURL* easy, CURLM* multi) {
  std::optional<CURLcode> result;
  while (!result && !cancelled_) {
    if (resume_.exchange(false)) {
      curl_easy_pause(easy, CURLPAUSE_CONT);
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE) {
        result = message->data.result;
      }
    }
    if (!result && !cancelled_) {
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }
  return result;
}

void Transfer::headReady(CURL* easy) {
  std::optional<shell::Reply> reply;
  shell::Json head;
  {
    const std::lock_guard lock(mutex_);
    if (headSent_) {
      return;
    }
    headSent_ = true;
    reply = std::exchange(sendReply_, std::nullopt);
    char* url = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    shell::Json headers = shell::Json::array();
    for (const auto& [name, value] : responseHeaders_) {
      headers.push_back(shell::Json::array({name, value}));
    }
    head = {{"status", status_},
            {"statusText", statusText(status_)},
            {"url", url != nullptr ? url : config_.url},
            {"headers", std::move(headers)},
            {"rid", rid_}};
  }
  if (reply) {
    reply->resolve(std::move(head));
  }
}

void Transfer::fail(const std::string& text) {
  std::unique_lock lock(mutex_);
  error_ = text;
  endStream();
  if (!headSent_) {
    headSent_ = true;
    failureHandedOut_ = true;
    auto reply = std::exchange(sendReply_, std::nullopt);
    lock.unlock();
    if (reply) {
      reply->reject(text);
    }
    return;
  }
  deliverPieces(lock);
}

std::size_t Transfer::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  const std::string_view line(data, size * count);
  std::unique_lock lock(transfer.mutex_);
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or an interim 1xx): only the last one counts.
    transfer.responseHeaders_.clear();
    transfer.redirecting_ = false;
    const auto space = line.find(' ');
    transfer.status_ =
        space == std::string_view::npos
            ? 0
            : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
  } else if (trim(line).empty()) {
    const long status = transfer.status_;
    const bool final = status >= 200 && !followed(status, transfer.responseHeaders_);
    // The body of a redirect that is followed is not the page's.
    transfer.redirecting_ = status >= 200 && !final;
    lock.unlock();
    if (final) {
      transfer.headReady(transfer.easy_);
    }
    return size * count;
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    transfer.responseHeaders_.emplace_back(lower(trim(line.substr(0, colon))),
                                           trim(line.substr(colon + 1)));
  }
  return size * count;
}

std::size_t Transfer::onBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  if (transfer.cancelled_) {
    return 0;
  }
  std::unique_lock lock(transfer.mutex_);
  if (transfer.redirecting_) {
    return size * count;
  }
  if (!transfer.headSent_) {
    lock.unlock();
    transfer.headReady(transfer.easy_);
    lock.lock();
  }
  if (!transfer.stream_ && transfer.body_.size() - transfer.bodyRead_ >= kBufferLimit) {
    transfer.paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  // Past the limit the transfer stops: returning less than was given aborts it.
  if (size * count > transfer.config_.maxBodySize - transfer.received_) {
    transfer.tooLarge_ = true;
    return 0;
  }
  transfer.received_ += size * count;
  if (transfer.stream_) {
    transfer.stream_->append(std::string_view(data, size * count));
    return size * count;
  }
  // What was handed out is dropped from the front once it outweighs the rest, not per piece.
  if (transfer.bodyRead_ >= kBufferLimit / 2) {
    transfer.body_.erase(0, transfer.bodyRead_);
    transfer.bodyRead_ = 0;
  }
  transfer.body_.append(data, size * count);
  transfer.deliverPieces(lock);
  return size * count;
}

}  // namespace pelmora::bridges::http
