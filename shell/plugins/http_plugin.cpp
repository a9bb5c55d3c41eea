// The HTTP bridge "http": page requests over libcurl, one client and one thread per request,
// cookies in one jar kept in the local application data folder.
#include <curl/curl.h>

#include <map>
#include <memory>
#include <mutex>

#include "shell/native_text.h"
#include "shell/plugins/args.h"
#include "shell/plugins/bridges.h"
#include "shell/plugins/cookie_jar.h"
#include "shell/plugins/http_request.h"
#include "shell/plugins/http_transfer.h"
#include "shell/plugins/url_scope.h"

namespace pelmora::bridges {
namespace {

using shell::Invocation;
using shell::Reply;

// Runs page requests in steps joined by a number: fetch checks the configuration and the URL and
// stores a transfer under a new id, then send, readBody and cancel look that id up through find.
// setup must come before fetch, as each transfer is made with the cookie jar opened there.
// Transfers leave the map by cancel, by exit, or by dropFinished, which runs at the start of each
// known command. The map and the id counter have no lock here, so handle must not run on two
// threads at once.
class HttpPlugin final : public shell::Plugin {
 public:
  HttpPlugin() {
    // curl's global setup belongs to the process, not to one plugin object, so a second instance
    // does not repeat it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  [[nodiscard]] std::string_view name() const override { return "http"; }

  std::optional<std::string> setup(const shell::SetupContext& context) override {
    std::error_code error;
    std::filesystem::create_directories(context.localDataDir, error);
    // The jar's folder has to exist before the jar is made. An empty folder name is refused too,
    // since it would put ".cookies" in the working directory.
    if (error || context.localDataDir.empty()) {
      return "cannot create the folder of the cookie jar " +
             shell::utf8FromPath(context.localDataDir);
    }
    jar_ = std::make_unique<http::CookieJar>(context.localDataDir / ".cookies");
    origin_ = context.origin;
    served_ = context.servedBodies;
    return std::nullopt;
  }

  bool handle(Invocation& call) override {
    using Handler = void (HttpPlugin::*)(const Json&, const Reply&, const shell::Scope&);
    static const std::map<std::string, Handler, std::less<>> handlers = {
        {"fetch", &HttpPlugin::fetch},
        {"fetch_send", &HttpPlugin::send},
        {"fetch_read_body", &HttpPlugin::readBody},
        {"fetch_cancel", &HttpPlugin::cancel},
        {"fetch_cancel_body", &HttpPlugin::cancel},
    };
    const auto it = handlers.find(call.command);
    if (it == handlers.end()) {
      return false;
    }
    // After this a finished request's id is gone, so cancelling it answers "unknown request id".
    dropFinished();
    try {
      auto args = argumentObject(call.payload);
      if (!args) {
        call.reply.reject(args.error());
      } else {
        (this->*(it->second))(**args, call.reply, call.scope);
      }
    } catch (const std::exception& e) {
      call.reply.reject(std::string("invalid arguments: ") + e.what());
    }
    return true;
  }

  void exit() override { transfers_.clear(); }

 private:
  void fetch(const Json& args, const Reply& reply, const shell::Scope& scope) {
    if (!jar_) {
      return reply.reject("the HTTP bridge has not been set up");
    }
    auto config = http::parseClientConfig(args);
    if (!config) {
      return reply.reject(config.error());
    }
    if (auto allowed = http::checkUrlScope(scope, config->url); !allowed) {
      return reply.reject(allowed.error());
    }
    // Has to come before `config` is moved into the transfer below.
    auto headers = http::outgoingHeaders(config->headers, "pelmora-http/" PELMORA_VERSION, origin_);
    const std::uint32_t rid = nextRid_++;
    transfers_.emplace(rid, std::make_unique<http::Transfer>(std::move(*config), std::move(headers),
                                                             *jar_, rid, served_));
    reply.resolve(rid);
  }

  void send(const Json& args, const Reply& reply, const shell::Scope& /*scope*/) {
    if (auto* transfer = find(args, reply)) {
      transfer->send(reply);
    }
  }

  void readBody(const Json& args, const Reply& reply, const shell::Scope& /*scope*/) {
    if (auto* transfer = find(args, reply)) {
      if (!transfer->sent()) {
        return reply.reject("request " + args["rid"].dump() + " was not sent yet");
      }
      const auto whole = args.find("whole");
      if (whole != args.end() && !whole->is_boolean()) {
        return reply.reject("invalid argument `whole`: expected a boolean");
      }
      // `whole` counts as false when absent; a null was refused above.
      transfer->readBody(reply, whole != args.end() && whole->get<bool>());
    }
  }

  // Cancelling a request and cancelling its body read both end the transfer and free it.
  void cancel(const Json& args, const Reply& reply, const shell::Scope& /*scope*/) {
    if (find(args, reply) != nullptr) {
      transfers_.erase(args["rid"].get<std::uint32_t>());
      reply.resolve(nullptr);
    }
  }

  // On nullptr the reply has already been rejected, so a caller must not answer again.
  http::Transfer* find(const Json& args, const Reply& reply) {
    auto rid = requiredId(args, "rid");
    if (!rid) {
      reply.reject(rid.error());
      return nullptr;
    }
    const auto it = transfers_.find(*rid);
    if (it == transfers_.end()) {
      reply.reject("unknown request id " + std::to_string(*rid));
      return nullptr;
    }
    return it->second.get();
  }

  // A request whose body has been read to its end (or that failed) is let go.
  void dropFinished() {
    std::erase_if(transfers_, [](const auto& entry) { return entry.second->finished(); });
  }

  std::unique_ptr<http::CookieJar> jar_;
  std::string origin_;
  std::shared_ptr<shell::ServedBodies> served_;
  // Counts on and takes no id back when a transfer goes, so a late call for an old request does
  // not reach a newer one.
  std::uint32_t nextRid_ = 1;
  // Declared after jar_, so it is destroyed first and no transfer outlives the jar it was made
  // with.
  std::map<std::uint32_t, std::unique_ptr<http::Transfer>> transfers_;
};

}  // namespace

std::unique_ptr<shell::Plugin> makeHttpPlugin() {
  return std::make_unique<HttpPlugin>();
}

}  // namespace pelmora::bridges
