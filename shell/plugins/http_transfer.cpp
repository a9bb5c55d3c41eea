// A running HTTP request of the HTTP bridge.
#include "shell/plugins/http_transfer.h"

#include <algorithm>
#include <memory>

namespace pelmora::bridges::http {
namespace {

// Received bytes kept before the transfer is paused until the page reads more.
constexpr std::size_t kBufferLimit = 1024U * 1024U;
constexpr std::size_t kPieceSize = 256U * 1024U;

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

bool followedByCurl(long status, const std::vector<Header>& headers) {
  const bool redirect =
      status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  return redirect && std::any_of(headers.begin(), headers.end(),
                                 [](const Header& h) { return h.first == "location"; });
}

// URL, protocols, redirects, certificate checks, time limits and proxy.
void setTransportOptions(CURL* easy, const RequestConfig& config) {
  curl_easy_setopt(easy, CURLOPT_URL, config.url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (config.connectTimeoutMs) {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, *config.connectTimeoutMs);
  }
  if (config.timeoutMs) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, *config.timeoutMs);
  }
  const std::string scheme = lower(config.url.substr(0, config.url.find(':')));
  const auto proxy = proxyFromEnvironment(scheme, [](const char* name) { return getenv(name); });
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.proxy.c_str());
  if (!proxy.noProxy.empty()) {
    curl_easy_setopt(easy, CURLOPT_NOPROXY, proxy.noProxy.c_str());
  }
}

void setMethodAndBody(CURL* easy, const RequestConfig& config) {
  if (config.method == "GET" && !config.body) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (config.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    // POST keeps curl's redirect handling (303 and friends become GET); other methods are sent
    // by name.
    if (config.method != "POST") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, config.method.c_str());
    }
    // Like a browser, a bodiless POST, PUT or PATCH says "Content-Length: 0".
    if (config.body || config.method == "POST" || config.method == "PUT" ||
        config.method == "PATCH") {
      static const char nothing = 0;
      const bool any = config.body && !config.body->empty();
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(any ? config.body->size() : 0));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                       any ? static_cast<const void*>(config.body->data()) : &nothing);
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
                   std::uint32_t rid)
    : config_(std::move(config)), headers_(std::move(headers)), jar_(jar), rid_(rid) {}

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
  return endHandedOut_ || (headSent_ && error_.has_value() && !readReply_);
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

void Transfer::readBody(shell::Reply reply) {
  std::unique_lock lock(mutex_);
  if (!headSent_) {
    reply.reject("the reply of request " + std::to_string(rid_) + " has not arrived yet");
    return;
  }
  if (readReply_) {
    reply.reject("a body read of request " + std::to_string(rid_) + " is already waiting");
    return;
  }
  readReply_ = std::move(reply);
  deliverPiece(lock);
}

void Transfer::cancel() {
  std::optional<shell::Reply> waitingSend;
  std::optional<shell::Reply> waitingRead;
  {
    const std::lock_guard lock(mutex_);
    cancelled_ = true;
    waitingSend = std::exchange(sendReply_, std::nullopt);
    waitingRead = std::exchange(readReply_, std::nullopt);
    if (multi_ != nullptr) {
      curl_multi_wakeup(multi_);
    }
    if (!error_ && !complete_) {
      error_ = "request cancelled";
    }
  }
  if (waitingSend) {
    waitingSend->reject("request cancelled");
  }
  if (waitingRead) {
    waitingRead->reject("request cancelled");
  }
}

// Hands the waiting read the next piece, the end marker or the failure (called under the lock).
void Transfer::deliverPiece(std::unique_lock<std::mutex>& lock) {
  if (!readReply_) {
    return;
  }
  std::optional<shell::Answer> answer;
  if (!body_.empty()) {
    const std::size_t n = std::min(body_.size(), kPieceSize);
    shell::Bytes piece(body_.begin(), body_.begin() + static_cast<std::ptrdiff_t>(n));
    piece.push_back(0);
    body_.erase(0, n);
    answer = shell::Answer::ofBytes(std::move(piece));
    if (paused_ && body_.size() < kBufferLimit / 2) {
      paused_ = false;
      resume_ = true;
      if (multi_ != nullptr) {
        curl_multi_wakeup(multi_);
      }
    }
  } else if (error_) {
    answer = shell::Answer::ofError(*error_);
  } else if (complete_) {
    endHandedOut_ = true;
    answer = shell::Answer::ofBytes({1});
  }
  if (answer) {
    auto reply = std::exchange(readReply_, std::nullopt);
    lock.unlock();
    reply->send(std::move(*answer));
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
  setMethodAndBody(easy, config_);
  const auto list = headerList(headers_);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  jar_.attach(easy);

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
  jar_.save(easy);
  if (!result) {
    return;  // cancelled: cancel() has answered every waiting call
  }
  if (*result != CURLE_OK) {
    const std::string detail = errorText[0] != '\0' ? errorText : curl_easy_strerror(*result);
    fail("error sending request for url (" + config_.url + "): " + detail);
    return;
  }
  headReady(easy);
  std::unique_lock lock(mutex_);
  complete_ = true;
  deliverPiece(lock);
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
  if (!headSent_) {
    headSent_ = true;
    auto reply = std::exchange(sendReply_, std::nullopt);
    lock.unlock();
    if (reply) {
      reply->reject(text);
    }
    return;
  }
  deliverPiece(lock);
}

std::size_t Transfer::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  const std::string_view line(data, size * count);
  std::unique_lock lock(transfer.mutex_);
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or an interim 1xx): only the last one counts.
    transfer.responseHeaders_.clear();
    const auto space = line.find(' ');
    transfer.status_ =
        space == std::string_view::npos
            ? 0
            : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
  } else if (trim(line).empty()) {
    const long status = transfer.status_;
    const bool final = status >= 200 && !followedByCurl(status, transfer.responseHeaders_);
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
  if (!transfer.headSent_) {
    lock.unlock();
    transfer.headReady(transfer.easy_);
    lock.lock();
  }
  if (transfer.body_.size() >= kBufferLimit) {
    transfer.paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  transfer.body_.append(data, size * count);
  transfer.deliverPiece(lock);
  return size * count;
}

}  // namespace pelmora::bridges::http
