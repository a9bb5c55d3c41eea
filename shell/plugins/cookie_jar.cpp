// Cookie jar of the HTTP bridge, in curl's cookie file format.
#include "shell/plugins/cookie_jar.h"

#include <memory>
#include <string>

#include "shell/native_text.h"
#include "shell/plugins/file_replace.h"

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
    // curl takes file names as UTF-8 (on Windows it is built to).
    curl_easy_setopt(loader.get(), CURLOPT_COOKIEFILE, shell::utf8FromPath(file_).c_str());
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

  // Readable by the user alone, since cookies can hold session tokens.
  const std::lock_guard lock(saving_);
  if (auto saved = files::replaceFile(file_, text, files::Readers::OwnerOnly); !saved) {
    return Failure{"cannot write the cookie jar " + shell::utf8FromPath(file_) + ": " +
                   saved.error()};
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
