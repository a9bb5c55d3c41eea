// One HTTP request of the page, run by libcurl on a thread of its own: the reply head is handed
// over as soon as the final response's headers are in, the body in pieces as it arrives.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/plugin.h"
#include "shell/plugins/cookie_jar.h"
#include "shell/plugins/http_request.h"
#include "shell/served_bodies.h"

namespace pelmora::bridges::http {

class Transfer {
 public:
  // `served` may be null: whole reads are then read as the others are.
  Transfer(RequestConfig config, std::vector<Header> headers, CookieJar& jar, std::uint32_t rid,
           std::shared_ptr<shell::ServedBodies> served);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  Transfer(Transfer&&) = delete;
  Transfer& operator=(Transfer&&) = delete;
  // Stops the transfer if it still runs.
  ~Transfer();

  // Starts it; `reply` gets {status, statusText, url, headers, rid} or the failure.
  void send(shell::Reply reply);
  // The next body piece followed by the flag byte 0, or the single byte 1 at the end. Reads may
  // wait together: they are answered in the order they came, and those past the end get the end
  // marker (or the failure) again.
  // A `whole` read, with no other read waiting, is answered at once: with the rest of the body
  // and the flag byte 2 when it has all arrived within one piece, with the failure, or else with
  // {"url"}, where the rest streams as it arrives, for the page to read once. The next read then
  // answers when the transfer has ended: the end marker when the stream read as text is the body,
  // else the whole body again in pieces; or the failure.
  void readBody(shell::Reply reply, bool whole);
  // Stops the transfer at once; waiting calls are rejected.
  void cancel();

  [[nodiscard]] bool sent();
  // True once the end marker or the failure has been handed out: a failure is kept until the
  // page's read has received it.
  [[nodiscard]] bool finished();

 private:
  void run();
  void perform(CURL* easy, CURLM* multi);
  // Runs the transfer until it ends; nothing when it was cancelled.
  std::optional<CURLcode> drive(CURL* easy, CURLM* multi);
  void headReady(CURL* easy);
  void fail(const std::string& text);
  void resume();
  void deliverPieces(std::unique_lock<std::mutex>& lock);
  std::optional<shell::Answer> nextAnswer();
  shell::Answer wholeAnswer();
  void endStream();
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);

  const RequestConfig config_;
  const std::vector<Header> headers_;
  CookieJar& jar_;
  const std::uint32_t rid_;
  const std::shared_ptr<shell::ServedBodies> served_;

  std::mutex mutex_;
  std::thread thread_;
  CURLM* multi_ = nullptr;  // set while the transfer runs, for waking it up
  CURL* easy_ = nullptr;
  std::optional<shell::Reply> sendReply_;
  std::deque<shell::Reply> readReplies_;
  // Where the body goes once a whole read asked for it; it is then not paused.
  std::shared_ptr<shell::BodyStream> stream_;
  bool streamChecked_ = false;  // the read after the stream has been told how it went
  long status_ = 0;
  std::vector<Header> responseHeaders_;
  bool headSent_ = false;
  bool complete_ = false;  // the whole body has arrived
  bool endHandedOut_ = false;
  bool failureHandedOut_ = false;
  std::optional<std::string> error_;
  std::string body_;
  std::size_t bodyRead_ = 0;  // bytes at the front of body_ already handed out
  bool redirecting_ = false;  // the current response is a redirect about to be followed
  std::size_t received_ = 0;  // body bytes of the final response so far
  bool tooLarge_ = false;
  bool paused_ = false;
  std::atomic<bool> resume_{false};
  std::atomic<bool> cancelled_{false};
};

}  // namespace pelmora::bridges::http
