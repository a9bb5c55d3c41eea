// The HTTP bridge's one cookie jar: shared by every request in this run and kept in a file
// between runs.
#pragma once

#include <curl/curl.h>

#include <array>
#include <filesystem>
#include <mutex>

#include "shell/result.h"

namespace pelmora::bridges::http {

class CookieJar {
 public:
  // Loads the cookies kept in the file, when there is one.
  explicit CookieJar(std::filesystem::path file);
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;
  CookieJar(CookieJar&&) = delete;
  CookieJar& operator=(CookieJar&&) = delete;
  ~CookieJar();

  // Makes a transfer read and set cookies in this jar.
  void attach(CURL* easy);
  // Writes every cookie of the jar to the file (through a transfer attached to the jar).
  Result<Done> save(CURL* attachedEasy);

 private:
  static void lock(CURL* /*handle*/, curl_lock_data data, curl_lock_access /*access*/, void* self);
  static void unlock(CURL* /*handle*/, curl_lock_data data, void* self);

  std::filesystem::path file_;
  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  std::mutex saving_;
};

}  // namespace pelmora::bridges::http
