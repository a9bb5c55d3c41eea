// Cookie jar of the HTTP bridge, in curl's cookie file format.
#include "shell/plugins/cookie_jar.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

namespace pelmora::bridges::http {

CookieJar::CookieJar(std::filesystem::path file)
    : file_(std::move(file)), share_(curl_share_init()) {
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CookieJar::lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CookieJar::unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  std::error_code error;
  if (std::filesystem::exists(file_, error)) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> loader(curl_easy_init(),
                                                               &curl_easy_cleanup);
    attach(loader.get());
    curl_easy_setopt(loader.get(), CURLOPT_COOKIEFILE, file_.c_str());
    curl_easy_setopt(loader.get(), CURLOPT_COOKIELIST, "RELOAD");
  }
}

CookieJar::~CookieJar() {
  curl_share_cleanup(share_);
}

void CookieJar::attach(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_SHARE, share_);
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // turns the cookie engine on, reads no file
}

Result<Done> CookieJar::save(CURL* attachedEasy) {
  curl_slist* cookies = nullptr;
  if (curl_easy_getinfo(attachedEasy, CURLINFO_COOKIELIST, &cookies) != CURLE_OK) {
    return Failure{"cannot read the cookie jar"};
  }
  std::string text = "# Netscape HTTP Cookie File\n";
  for (const curl_slist* line = cookies; line != nullptr; line = line->next) {
    text.append(line->data).push_back('\n');
  }
  curl_slist_free_all(cookies);

  // Written beside the jar and renamed over it, so a crash never leaves half a jar; readable
  // by the user alone, since cookies can hold session tokens.
  const std::lock_guard lock(saving_);
  const auto temporary = file_.string() + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    return Failure{"cannot write the cookie jar " + temporary};
  }
  std::size_t written = 0;
  while (written < text.size()) {
    const auto n = ::write(fd, text.data() + written, text.size() - written);
    if (n <= 0) {
      ::close(fd);
      return Failure{"cannot write the cookie jar " + temporary};
    }
    written += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  if (std::rename(temporary.c_str(), file_.c_str()) != 0) {
    return Failure{"cannot replace the cookie jar " + file_.string()};
  }
  return Done{};
}

void CookieJar::lock(CURL* /*handle*/, curl_lock_data data, curl_lock_access /*access*/,
                     void* self) {
  static_cast<CookieJar*>(self)->locks_.at(data).lock();
}

void CookieJar::unlock(CURL* /*handle*/, curl_lock_data data, void* self) {
  static_cast<CookieJar*>(self)->locks_.at(data).unlock();
}

}  // namespace pelmora::bridges::http
