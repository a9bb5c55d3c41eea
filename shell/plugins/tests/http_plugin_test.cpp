// The HTTP bridge against a loopback server started by the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "shell/plugins/bridges.h"
#include "shell/plugins/http_request.h"
#include "shell/plugins/url_scope.h"
#include "shell/served_bodies.h"
#include "tests/plugin_harness.h"

namespace pelmora::bridges::testing {
namespace {

using namespace std::chrono_literals;

// Header lists built here so that brace lists of pairs stay lists (not JSON objects).
Json pairs(std::initializer_list<std::pair<const char*, const char*>> list) {
  // Each pair becomes a two-element array, so {{"X-A", "1"}} gives [["X-A","1"]], the shape that
  // fetch expects for `headers`.
  Json out = Json::array();
  for (const auto& [name, value] : list)
    out.push_back(Json::array({name, value}));
  return out;
}

// Allows any host and path over http and https and denies nothing. It is passed with `fetch`; the
// later calls on a request id work without it.
const shell::Scope kWebScope{{{{"url", "https://*/*"}}, {{"url", "http://*/*"}}}, {}};

// A listening socket that accepts connections into its backlog and never answers them.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at 0, so the system picks a free one and parallel test runs do not collide.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      return;  // port() stays 0, so nothing connects
    }
    // The kernel completes connections for the backlog without an accept(), so a client connects
    // and then waits for an answer.
    listen(fd_, 8);
    socklen_t length = sizeof address;
    // Reads back the port that the system chose, in network byte order.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  SilentListener(SilentListener&&) = delete;
  SilentListener& operator=(SilentListener&&) = delete;
  // Closing frees the port, which ARefusedConnectionFailsAtOnce uses to get an address where
  // nobody listens.
  ~SilentListener() { close(fd_); }
  [[nodiscard]] int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Each test gets its own server thread, temporary folder and bridge. Requests go through the
// bridge's commands to the server, whose routes each provoke one behaviour: size, timing,
// redirect, cookie or silence. `released`, guarded by slowMutex, is the one flag that teardown
// shares with a running handler.
class HttpBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Get("/echo",
               [](const httplib::Request& req, httplib::Response& res) { echo(req, res); });
    server.Post("/echo",
                [](const httplib::Request& req, httplib::Response& res) { echo(req, res); });
    server.Put("/echo",
               [](const httplib::Request& req, httplib::Response& res) { echo(req, res); });
    server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      // The length is no round multiple, and the pattern repeats every 251 bytes, a prime, so a
      // piece lost or misplaced at a power-of-two size shows up as wrong values.
      std::string body(3 * 1024 * 1024 + 17, '\0');
      for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i % 251);
      res.set_content(body, "application/octet-stream");
    });
    server.Get("/menu-text", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(menuText(), "application/json");
    });
    // "₹" arrives in two parts, a while apart.
    server.Get("/split-rupee", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
        // Four bytes of "Dal " and the first two of the three that make up "₹".
        sink.write("Dal \xE2\x82", 6);
        std::this_thread::sleep_for(300ms);
        // The literal is split because a hex escape takes every hex digit after it: written
        // together, \xB9120 would be one escape.
        sink.write(
            "\xB9"
            "120",
            4);
        sink.done();
        return true;
      });
    });
    // Ten bytes, then more than the limit the test sets, a while later.
    server.Get("/slow-too-large", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
        sink.write("0123456789", 10);
        std::this_thread::sleep_for(300ms);
        const std::string more(5000, 'x');
        // Brings the body to 5010 bytes, past the limit of 1000, when the first ten may already
        // have been read.
        sink.write(more.data(), more.size());
        sink.done();
        return true;
      });
    });
    server.Get("/long-header", [](const httplib::Request&, httplib::Response& res) {
      // 204800 characters in one header line, twice the client's limit of 102400 bytes.
      res.set_header("X-Long", std::string(200U * 1024U, 'a'));
      res.set_content("{}", "application/json");
    });
    server.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/echo?from=moved", 302);
    });
    server.Get("/login", [](const httplib::Request&, httplib::Response& res) {
      // Max-Age makes the cookie outlive the session, so it may be kept for another bridge
      // instance.
      res.set_header("Set-Cookie", "session=abc123; Path=/; Max-Age=3600");
      res.set_content("{}", "application/json");
    });
    server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(slowMutex);
      // Teardown wakes this early. The 15 s bound only keeps a handler from waiting for good.
      slowRelease.wait_for(lock, 15s, [this] { return released; });
      res.set_content("late", "text/plain");
    });
    // An exception in a handler is recorded as a test failure, where it would otherwise look like
    // a mere status 500.
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, const std::exception_ptr& failure) {
          try {
            std::rethrow_exception(failure);
          } catch (const std::exception& e) {
            ADD_FAILURE() << "test server: " << e.what();
          }
          res.status = 500;
        });
    // Binding comes before the thread starts, so the port is known when url() is first used.
    port = server.bind_to_any_port("127.0.0.1");
    serverThread = std::thread([this] { server.listen_after_bind(); });
    // Waits at most 200 times 10 ms, two seconds, for the server to come up.
    for (int i = 0; i < 200 && !server.is_running(); ++i)
      std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(server.is_running());
    plugin = makePlugin();
  }

  // The order matters: the bridge ends its transfers first, then a waiting /slow handler is
  // released, and only then is the server stopped and its thread joined. Without the release the
  // join could take up to 15 seconds.
  void TearDown() override {
    plugin->exit();
    {
      // Changing the flag under the lock keeps the wake-up from falling between a handler's check
      // of it and its sleep.
      const std::lock_guard lock(slowMutex);
      released = true;
    }
    slowRelease.notify_all();
    server.stop();
    serverThread.join();
  }

  // Without `served` the bridge has nowhere to offer whole bodies and answers in pieces.
  std::unique_ptr<shell::Plugin> makePlugin(std::shared_ptr<shell::ServedBodies> served = nullptr) {
    auto made = makeHttpPlugin();
    shell::SetupContext context;
    // The same folder for each instance in a test, so a second bridge finds the cookies of the
    // first.
    context.localDataDir = dir.path() / "local";
    context.origin = "pelmora://localhost";
    context.servedBodies = std::move(served);
    // setup answers a value only when it failed.
    EXPECT_FALSE(made->setup(context).has_value());
    return made;
  }

  // Sends back what the server really received, so tests can check the request as it went over the
  // wire. Status 201 and X-Reply are there to be recognised in the head.
  static void echo(const httplib::Request& req, httplib::Response& res) {
    Json headers = Json::object();
    // A header that comes twice keeps its last value here.
    for (const auto& [name, value] : req.headers)
      headers[name] = value;
    res.status = 201;
    res.set_header("X-Reply", "yes");
    res.set_content(Json{{"method", req.method},
                         {"headers", headers},
                         {"body", req.body},
                         {"query", req.get_param_value("from")}}
                        .dump(),
                    "application/json");
  }

  // Characters of two, three and four bytes, so that some fall across every piece boundary.
  static std::string menuText() {
    std::string text;
    // Fills at least one MiB, always ending on a whole record and so on a whole character.
    while (text.size() < 1024U * 1024U) {
      text += "{\"name\":\"Crème brûlée\",\"price\":\"₹120\",\"tag\":\"🍛\"},";
    }
    return text;
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }

  // Json's default constructor is noexcept; the throw the check follows lies on a branch a null
  // value never takes.
  // NOLINTNEXTLINE(bugprone-exception-escape)
  struct Reply {
    Json head;
    std::string body;
    int pieces = 0;
  };

  // fetch, fetch_send and fetch_read_body until the end marker, checking the flag bytes.
  static Reply request(shell::Plugin& bridge, Json config) {
    Reply out;
    // fetch only registers the request and answers its id; nothing is sent before fetch_send.
    const Json rid = value(call(bridge, "fetch", {{"clientConfig", std::move(config)}}, kWebScope));
    // The head carries an id of its own, and the body must be read with that one.
    out.head = value(call(bridge, "fetch_send", {{"rid", rid}}));
    // Bounds the loop, so a bridge that never ends a body fails the test and does not hang it.
    for (int i = 0; i < 10000; ++i) {
      const Answer piece = call(bridge, "fetch_read_body", {{"rid", out.head["rid"]}});
      EXPECT_EQ(piece.kind, Answer::Kind::Bytes) << piece.error;
      // Leaves early on an error or an empty answer, before back() would touch an empty list; the
      // failure below then reports it.
      if (piece.kind != Answer::Kind::Bytes || piece.bytes.empty())
        break;
      // The end is the lone byte 1. A piece has a 0 after its data, so a body of one byte 1
      // arrives as {1, 0} and is not mistaken for it.
      if (piece.bytes == shell::Bytes{1})
        return out;
      EXPECT_EQ(piece.bytes.back(), 0);
      out.body.append(piece.bytes.begin(), piece.bytes.end() - 1);
      ++out.pieces;
    }
    ADD_FAILURE() << "no end marker";
    return out;
  }

  // Declared before the plugin, so the folder is still there when the plugin is destroyed.
  TempDir dir;
  httplib::Server server;
  std::thread serverThread;
  int port = 0;
  std::mutex slowMutex;
  std::condition_variable slowRelease;
  bool released = false;
  std::unique_ptr<shell::Plugin> plugin;
};

TEST_F(HttpBridge, SendsMethodHeadersAndBodyAndAnswersTheHead) {
  const std::string text = "{\"a\":1}";
  // Four of these headers are not the page's to set: Cookie, Host, Origin and Sec-Fetch-Mode. The
  // checks below want each either replaced or left out.
  const Reply reply = request(*plugin, {{"method", "POST"},
                                        {"url", url("/echo")},
                                        {"headers", pairs({{"Content-Type", "application/json"},
                                                           {"X-API-Key", "k"},
                                                           {"Cookie", "stolen=1"},
                                                           {"Host", "evil.test"},
                                                           {"Origin", "https://evil.test"},
                                                           {"Sec-Fetch-Mode", "cors"}})},
                                        {"data", Json(shell::Bytes(text.begin(), text.end()))},
                                        {"connectTimeout", 15000}});
  EXPECT_EQ(reply.head["status"], 201);
  EXPECT_EQ(reply.head["statusText"], "Created");
  EXPECT_EQ(reply.head["url"], url("/echo"));
  // The server sent "X-Reply"; the head lists names in lower case.
  EXPECT_NE(std::find(reply.head["headers"].begin(), reply.head["headers"].end(),
                      Json::array({"x-reply", "yes"})),
            reply.head["headers"].end());
  const Json echoed = Json::parse(reply.body);
  EXPECT_EQ(echoed["method"], "POST");
  EXPECT_EQ(echoed["body"], text);
  const Json& seen = echoed["headers"];
  EXPECT_EQ(seen["Content-Type"], "application/json");
  EXPECT_EQ(seen["X-API-Key"], "k");
  // Origin comes from the setup context and Host from the URL, whatever the page gave.
  EXPECT_EQ(seen["Origin"], "pelmora://localhost");
  EXPECT_EQ(seen["Host"], "127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(seen["User-Agent"], "pelmora-http/" PELMORA_VERSION);
  EXPECT_FALSE(seen.contains("Cookie"));
  EXPECT_FALSE(seen.contains("Sec-Fetch-Mode"));

  // A null `data` means no body. The page may name its own User-Agent, which then replaces the
  // default one.
  const Reply put = request(*plugin, {{"method", "PUT"},
                                      {"url", url("/echo")},
                                      {"headers", pairs({{"User-Agent", "mine"}})},
                                      {"data", nullptr}});
  EXPECT_EQ(Json::parse(put.body)["method"], "PUT");
  EXPECT_EQ(Json::parse(put.body)["headers"]["User-Agent"], "mine");
}

TEST_F(HttpBridge, ReadsALargeBodyInPiecesAndEmptyBodiesAtOnce) {
  const Reply big = request(*plugin, {{"method", "GET"}, {"url", url("/big")}});
  // An assertion, since the loop below indexes up to this size.
  ASSERT_EQ(big.body.size(), 3U * 1024 * 1024 + 17);
  EXPECT_GT(big.pieces, 1);
  // Samples some 768 places. 4099 leaves remainder 83 when divided by 251, so neighbouring samples
  // expect different values.
  for (std::size_t i = 0; i < big.body.size(); i += 4099) {
    ASSERT_EQ(static_cast<unsigned char>(big.body[i]), i % 251) << i;
  }
  const Reply empty = request(*plugin, {{"method", "GET"}, {"url", url("/empty")}});
  EXPECT_EQ(empty.head["status"], 204);
  EXPECT_EQ(empty.head["statusText"], "No Content");
  // With no body the first read already answers the end.
  EXPECT_EQ(empty.pieces, 0);
}

TEST_F(HttpBridge, PiecesOfATextBodyEndOnWholeCharacters) {
  // Like request(), but keeps the pieces apart so that each can be checked alone.
  const auto pieces = [this](const std::string& path) {
    const Json rid =
        value(call(*plugin, "fetch", {{"clientConfig", {{"url", url(path)}}}}, kWebScope));
    const Json head = value(call(*plugin, "fetch_send", {{"rid", rid}}));
    std::vector<std::string> out;
    for (int i = 0; i < 10000; ++i) {
      const Answer piece = call(*plugin, "fetch_read_body", {{"rid", head["rid"]}});
      EXPECT_EQ(piece.kind, Answer::Kind::Bytes) << piece.error;
      if (piece.kind != Answer::Kind::Bytes || piece.bytes == shell::Bytes{1})
        break;
      out.emplace_back(piece.bytes.begin(), piece.bytes.end() - 1);
    }
    return out;
  };
  // The first body is long enough to be cut by the bridge's own piece size. The second is cut by
  // the server inside "₹", so the bridge must hold back E2 82 until B9 arrives.
  for (const auto& [path, text] :
       {std::pair{"/menu-text", menuText()}, std::pair{"/split-rupee", std::string("Dal ₹120")}}) {
    std::string body;
    for (const auto& piece : pieces(path)) {
      // Serialising refuses a string that is not whole UTF-8.
      EXPECT_NO_THROW((void)Json(piece).dump()) << path;
      body += piece;
    }
    // The pieces joined must give the whole text, which shows that bytes held back are neither
    // lost nor repeated.
    EXPECT_EQ(body, text) << path;
  }
}

TEST_F(HttpBridge, AnswersReadsWaitingTogetherInOrderAndThosePastTheEndAsTheEnd) {
  // Five reads wait from the start; the body comes in two parts a while apart.
  const auto readsWaitingTogether = [this](const Json& config) {
    const Json rid = value(call(*plugin, "fetch", {{"clientConfig", config}}, kWebScope));
    const Json head = value(call(*plugin, "fetch_send", {{"rid", rid}}));
    // The reads are started without waiting, so several are pending on one body at the same time.
    std::vector<PendingAnswer> reads(5);
    for (auto& read : reads)
      read = start(*plugin, "fetch_read_body", shell::Payload{Json{{"rid", head["rid"]}}, {}});
    // Prefilled so that a read without an answer shows as this error.
    std::vector<Answer> answers(reads.size(), Answer::ofError("no answer in time"));
    for (std::size_t i = 0; i < reads.size(); ++i)
      answers[i] = reads[i].wait().value_or(answers[i]);
    return answers;
  };
  const std::string tooLarge =
      "reply body too large: more than 1000 bytes from " + url("/slow-too-large");
  // One body ends normally and one fails on its limit. Either way, each read left over must get
  // the same closing answer.
  for (const auto& [config, body, end] :
       {std::tuple{Json{{"url", url("/split-rupee")}}, std::string("Dal ₹120"),
                   Answer::ofBytes({1})},
        std::tuple{Json{{"url", url("/slow-too-large")}, {"maxBodySize", 1000}},
                   std::string("0123456789"), Answer::ofError(tooLarge)}}) {
    const std::vector<Answer> answers = readsWaitingTogether(config);
    std::string read;
    std::size_t i = 0;
    // Collects the leading pieces in the order the reads were started; the text comes out right
    // only if answers are given in that order.
    for (; i < answers.size() && answers[i].kind == Answer::Kind::Bytes &&
           answers[i].bytes != shell::Bytes{1};
         ++i) {
      EXPECT_EQ(answers[i].bytes.back(), 0);
      read.append(answers[i].bytes.begin(), answers[i].bytes.end() - 1);
    }
    EXPECT_EQ(read, body) << config.dump();
    // Index i is the first closing answer, so this asks for at least one more read after it;
    // otherwise nothing would have been tested past the end.
    ASSERT_LT(i + 1, answers.size()) << "no read waited past the end";
    for (; i < answers.size(); ++i) {
      EXPECT_EQ(answers[i].kind, end.kind) << config.dump();
      EXPECT_EQ(answers[i].bytes, end.bytes) << config.dump();
      EXPECT_EQ(answers[i].error, end.error) << config.dump();
    }
  }
}

TEST_F(HttpBridge, StopsReadingPastTheBodyLimit) {
  // The exact length of /big. A limit equal to it must pass, and one byte less must fail.
  const std::size_t size = 3U * 1024 * 1024 + 17;
  EXPECT_EQ(request(*plugin, {{"url", url("/big")}, {"maxBodySize", size}}).body.size(), size);

  const Json rid =
      value(call(*plugin, "fetch",
                 {{"clientConfig", {{"url", url("/big")}, {"maxBodySize", size - 1}}}}, kWebScope));
  const Json head = value(call(*plugin, "fetch_send", {{"rid", rid}}));
  std::size_t read = 0;
  Answer piece = Answer::ofError("nothing read");
  // Pieces are as small as what has arrived when the read comes, so a fast reader takes many.
  for (int i = 0; i < 100000; ++i) {
    piece = call(*plugin, "fetch_read_body", {{"rid", head["rid"]}});
    if (piece.kind != Answer::Kind::Bytes || piece.bytes == shell::Bytes{1})
      break;
    // The flag byte at the end of each piece does not count as body.
    read += piece.bytes.size() - 1;
  }
  EXPECT_EQ(error(piece), "reply body too large: more than " + std::to_string(size - 1) +
                              " bytes from " + url("/big"));
  // The reader must not have been handed the whole body before the failure.
  EXPECT_LT(read, size);

  // The limit passed while nobody was reading: the failure waits for the next read.
  const Json small =
      value(call(*plugin, "fetch",
                 {{"clientConfig", {{"url", url("/big")}, {"maxBodySize", 1000}}}}, kWebScope));
  const Json smallHead = value(call(*plugin, "fetch_send", {{"rid", small}}));
  // Gives the transfer time to pass its limit with no read pending.
  std::this_thread::sleep_for(300ms);
  // Bytes within the limit may be answered first, so a few reads are allowed before the error has
  // to appear.
  for (int i = 0; i < 10; ++i) {
    piece = call(*plugin, "fetch_read_body", {{"rid", smallHead["rid"]}});
    if (piece.kind != Answer::Kind::Bytes)
      break;
  }
  EXPECT_EQ(error(piece), "reply body too large: more than 1000 bytes from " + url("/big"));

  // 64e6 is above the highest limit a page may ask for, 32 MiB or 33554432 bytes, and fetch
  // refuses it before any request exists.
  EXPECT_EQ(
      error(call(*plugin, "fetch",
                 {{"clientConfig", {{"url", url("/big")}, {"maxBodySize", 64e6}}}}, kWebScope)),
      "invalid argument `maxBodySize`: expected a whole number of bytes up to 33554432");
}

TEST_F(HttpBridge, AWholeReadStreamsTheBodyAndTheNextReadTellsHowItWent) {
  // Shared between test and bridge: the bridge offers a body under an address, and the test takes
  // it as the page's loader would.
  const auto served = std::make_shared<shell::ServedBodies>("pelmora://localhost", 1min);
  const auto bridge = makePlugin(served);
  struct Outcome {
    std::string streamed;
    Answer after;       // the read after the stream
    std::string again;  // the pieces that followed it
  };
  // Runs one whole read: gets the address, takes the stream, then uses ordinary reads to learn how
  // the transfer ended.
  const auto streamed = [&](const Json& config) {
    const Json rid = value(call(*bridge, "fetch", {{"clientConfig", config}}, kWebScope));
    const Json head = value(call(*bridge, "fetch_send", {{"rid", rid}}));
    const std::string address =
        value(call(*bridge, "fetch_read_body", {{"rid", head["rid"]}, {"whole", true}}))["url"];
    const std::string origin = "pelmora://localhost";
    EXPECT_TRUE(address.starts_with(origin + "/.reply-bodies/")) << address;
    // take() expects the path alone, so the origin is cut off the front of the address.
    const auto stream = served->take(address.substr(origin.size()));
    // An address works once; a second take must find nothing.
    EXPECT_EQ(served->take(address.substr(origin.size())), nullptr) << "taken twice";
    // This read is answered only after the stream has finished, which is why ended() can be
    // checked without waiting.
    const Answer after = call(*bridge, "fetch_read_body", {{"rid", head["rid"]}});
    if (stream == nullptr)
      return Outcome{"", after, ""};
    EXPECT_TRUE(stream->ended());
    std::string again;
    Answer piece = after;
    // Starts from the answer already in hand. After a text body that is the end marker, so nothing
    // is gathered; after a binary one it is the first of the repeated pieces.
    for (int i = 0;
         i < 10000 && piece.kind == Answer::Kind::Bytes && piece.bytes != shell::Bytes{1}; ++i) {
      again.append(piece.bytes.begin(), piece.bytes.end() - 1);
      piece = call(*bridge, "fetch_read_body", {{"rid", head["rid"]}});
    }
    EXPECT_TRUE(piece.kind != Answer::Kind::Bytes || piece.bytes == shell::Bytes{1});
    return Outcome{stream->bytes(), after, again};
  };
  // Rebuilds the body of /big with the same formula as its handler.
  std::string big(3U * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i % 251);

  // More than the transfer keeps for a reader that does not read, so it must not pause. Its
  // bytes are not text: they follow again in pieces.
  const Outcome binary = streamed({{"url", url("/big")}});
  EXPECT_EQ(binary.streamed, big);
  EXPECT_EQ(binary.again, big);

  const Outcome text = streamed({{"url", url("/split-rupee")}});
  EXPECT_EQ(text.streamed, "Dal ₹120");
  EXPECT_EQ(text.after.bytes, shell::Bytes{1}) << text.after.error;
  EXPECT_EQ(text.again, "");

  // The ten bytes within the limit were already streamed when the rest arrived, so the stream
  // alone looks complete; only the read after it tells of the failure.
  const Outcome tooLarge = streamed({{"url", url("/slow-too-large")}, {"maxBodySize", 1000}});
  EXPECT_EQ(tooLarge.streamed, "0123456789");
  EXPECT_EQ(error(tooLarge.after),
            "reply body too large: more than 1000 bytes from " + url("/slow-too-large"));

  // A body that has all arrived within one piece comes at once, flagged whole.
  const Json small =
      value(call(*bridge, "fetch", {{"clientConfig", {{"url", url("/echo")}}}}, kWebScope));
  const Json smallHead = value(call(*bridge, "fetch_send", {{"rid", small}}));
  // Lets the small body arrive in full, which is the condition for getting it in one answer.
  std::this_thread::sleep_for(300ms);
  const Answer whole =
      call(*bridge, "fetch_read_body", {{"rid", smallHead["rid"]}, {"whole", true}});
  ASSERT_EQ(whole.kind, Answer::Kind::Bytes) << whole.error;
  // The flag 2 means that this piece is the entire body, where 0 announces further reads.
  EXPECT_EQ(whole.bytes.back(), 2);
  EXPECT_EQ(Json::parse(std::string(whole.bytes.begin(), whole.bytes.end() - 1))["method"], "GET");

  // A bridge with nowhere to offer bodies answers a whole read with the first piece.
  const Json rid =
      value(call(*plugin, "fetch", {{"clientConfig", {{"url", url("/split-rupee")}}}}, kWebScope));
  const Json head = value(call(*plugin, "fetch_send", {{"rid", rid}}));
  const Answer piece = call(*plugin, "fetch_read_body", {{"rid", head["rid"]}, {"whole", true}});
  EXPECT_EQ(piece.kind, Answer::Kind::Bytes);
  EXPECT_EQ(piece.bytes.back(), 0);
}

TEST_F(HttpBridge, FollowsRedirects) {
  // The head must describe where the redirect led: the status 201 of /echo and its URL, not the
  // 302.
  const Reply reply = request(*plugin, {{"method", "GET"}, {"url", url("/moved")}});
  EXPECT_EQ(reply.head["status"], 201);
  EXPECT_EQ(reply.head["url"], url("/echo?from=moved"));
  EXPECT_EQ(Json::parse(reply.body)["query"], "moved");
}

TEST_F(HttpBridge, CredentialsStayWithTheOriginTheyWereGivenFor) {
  // A second loopback server: another origin by its port.
  httplib::Server other;
  other.Get("/echo", [](const httplib::Request& req, httplib::Response& res) { echo(req, res); });
  other.Post("/echo", [](const httplib::Request& req, httplib::Response& res) { echo(req, res); });
  // Leads from this server to the fixture's, which changes the origin.
  other.Get("/to-first", [this](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(url("/echo?from=other"), 302);
  });
  // A 307 repeats the request with its method and body.
  other.Post("/again", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/echo?from=again", 307);
  });
  // A 303 turns the POST into a GET without a body.
  other.Post("/seen", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/echo?from=seen", 303);
  });
  const int otherPort = other.bind_to_any_port("127.0.0.1");
  std::thread otherThread([&] { other.listen_after_bind(); });
  for (int i = 0; i < 200 && !other.is_running(); ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(other.is_running());
  const auto at = [&](const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(otherPort) + path;
  };
  const Json credentials = pairs({{"Authorization", "Bearer t0k"}, {"X-API-Key", "t0k"}});
  const std::string text = "{\"a\":1}";
  const Json body(shell::Bytes(text.begin(), text.end()));
  struct Case {
    const char* method;
    std::string url;
    bool withBody;
    const char* landedMethod;
    const char* landedBody;
    bool credentialsKept;
  };
  // Only /to-first crosses to another origin, so only there must the credentials vanish. The two
  // POST cases stay on the second server and differ in method and body alone, and /moved stays on
  // the first.
  const Case cases[] = {
      {"GET", url("/moved"), false, "GET", "", true},
      {"GET", at("/to-first"), false, "GET", "", false},
      {"POST", at("/again"), true, "POST", "{\"a\":1}", true},
      {"POST", at("/seen"), true, "GET", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const Reply reply = request(*plugin, {{"method", c.method},
                                          {"url", c.url},
                                          {"headers", credentials},
                                          {"data", c.withBody ? body : Json(nullptr)}});
    ASSERT_EQ(reply.head["status"], 201);
    const Json echoed = Json::parse(reply.body);
    EXPECT_EQ(echoed["method"], c.landedMethod);
    EXPECT_EQ(echoed["body"], c.landedBody);
    // X-API-Key is treated as a credential just like the standard Authorization header.
    EXPECT_EQ(echoed["headers"].contains("Authorization"), c.credentialsKept);
    EXPECT_EQ(echoed["headers"].contains("X-API-Key"), c.credentialsKept);
  }
  // stop() makes listen_after_bind return; without it the join would wait for good.
  other.stop();
  otherThread.join();
}

TEST_F(HttpBridge, ARefusedConnectionFailsAtOnce) {
  int closedPort = 0;
  {
    // Lives only to the end of this block, leaving a port that was free a moment ago and has no
    // listener.
    SilentListener gone;
    closedPort = gone.port();
  }
  const auto started = std::chrono::steady_clock::now();
  const Json rid = value(call(*plugin, "fetch",
                              {{"clientConfig",
                                {{"method", "GET"},
                                 {"url", "http://127.0.0.1:" + std::to_string(closedPort) + "/"},
                                 {"connectTimeout", 15000}}}},
                              kWebScope));
  const std::string text = error(call(*plugin, "fetch_send", {{"rid", rid}}));
  // Only the fixed start of the message is compared, as the rest is the reason for the refusal.
  EXPECT_NE(text.find("error sending request for url"), std::string::npos) << text;
  // Far below the connect timeout of 15 s, so the failure comes from the refusal and not from
  // waiting.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(HttpBridge, AHeaderLinePastTheClientsLimitIsNamedAsSuch) {
  const Json rid =
      value(call(*plugin, "fetch", {{"clientConfig", {{"url", url("/long-header")}}}}, kWebScope));
  // The message must name the cause and the limit, so that a header too long is not taken for a
  // broken connection.
  EXPECT_EQ(error(call(*plugin, "fetch_send", {{"rid", rid}})),
            "error sending request for url (" + url("/long-header") +
                "): reply header too large: a header line is longer than 102400 bytes");
}

TEST_F(HttpBridge, TheOverallBoundCutsAServerThatNeverAnswers) {
  // The connection itself succeeds through the backlog, so connectTimeout cannot end this request;
  // only the overall `timeout` of 700 ms can.
  SilentListener silent;
  const auto started = std::chrono::steady_clock::now();
  const Json rid =
      value(call(*plugin, "fetch",
                 {{"clientConfig",
                   {{"url", "http://127.0.0.1:" + std::to_string(silent.port()) + "/api/x"},
                    {"connectTimeout", 15000},
                    {"timeout", 700}}}},
                 kWebScope));
  const std::string text = error(call(*plugin, "fetch_send", {{"rid", rid}}));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_NE(text.find("timed out"), std::string::npos) << text;
  // Allows 50 ms below the 700 for differences between timers, while still showing that the
  // request really waited.
  EXPECT_GE(waited, 650ms);
  EXPECT_LT(waited, 3s);
}

TEST_F(HttpBridge, CancelStopsAWaitingRequestAtOnce) {
  const Json rid =
      value(call(*plugin, "fetch", {{"clientConfig", {{"url", url("/slow")}}}}, kWebScope));
  // Started without waiting, so the cancel can be sent while the answer is pending.
  auto pending = start(*plugin, "fetch_send", shell::Payload{Json{{"rid", rid}}, {}});
  // Time for the request to reach the handler, which then holds it.
  std::this_thread::sleep_for(200ms);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(value(call(*plugin, "fetch_cancel", {{"rid", rid}})).is_null());
  const auto answer = pending.wait(3s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(error(*answer), "request cancelled");
  // The handler would hold its reply for up to 15 s, so a quick answer can only come from the
  // cancel.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  // Cancelling also forgets the id, so a later read finds no such request.
  EXPECT_EQ(error(call(*plugin, "fetch_read_body", {{"rid", rid}})),
            "unknown request id " + rid.dump());
}

TEST_F(HttpBridge, CookiesAreSharedAndKeptAcrossBridgeInstances) {
  request(*plugin, {{"url", url("/login")}});
  // No cookie is given here; it comes from the jar that the login filled.
  EXPECT_EQ(Json::parse(request(*plugin, {{"url", url("/echo")}}).body)["headers"]["Cookie"],
            "session=abc123");
  // The bridge is shut down and destroyed before the file is looked at, so the jar has been
  // written by then.
  plugin->exit();
  plugin.reset();
  const auto jar = dir.path() / "local" / ".cookies";
  ASSERT_TRUE(std::filesystem::exists(jar));
  // A session cookie lets its holder act as the user, so the group must not be able to read the
  // file.
  EXPECT_EQ(std::filesystem::status(jar).permissions() & std::filesystem::perms::group_read,
            std::filesystem::perms::none);

  // A new instance on the same folder has to load the jar. It also gives TearDown a plugin to
  // exit.
  plugin = makePlugin();
  EXPECT_EQ(Json::parse(request(*plugin, {{"url", url("/echo")}}).body)["headers"]["Cookie"],
            "session=abc123");
}

TEST_F(HttpBridge, RefusesUrlsOutsideTheScopeAndMalformedCalls) {
  EXPECT_EQ(
      error(call(*plugin, "fetch", {{"clientConfig", {{"url", "file:///etc/passwd"}}}}, kWebScope)),
      "url not allowed on the configured scope: file:///etc/passwd");
  // The same URL is refused when no scope is given: nothing is allowed by default.
  EXPECT_EQ(error(call(*plugin, "fetch", {{"clientConfig", {{"url", url("/echo")}}}})),
            "url not allowed on the configured scope: " + url("/echo"));
  // Keeps the full allow list and denies loopback on any port: a deny entry wins over a matching
  // allow.
  const shell::Scope denyLocal{kWebScope.allow, {{{"url", "http://127.0.0.1:*/*"}}}};
  EXPECT_EQ(error(call(*plugin, "fetch", {{"clientConfig", {{"url", url("/echo")}}}}, denyLocal)),
            "url not allowed on the configured scope: " + url("/echo"));

  struct Case {
    const char* command;
    Json args;
    const char* expected;
  };
  // Among the cases, 300 does not fit in a byte, a CR LF in a value would start a further header
  // line, and a space in the method would change the request line. An id must be a whole number,
  // so 1.5 is refused as well as "a".
  const Case cases[] = {
      {"fetch", Json::object(), "missing argument `clientConfig`"},
      {"fetch", {{"clientConfig", {{"url", 3}}}}, "invalid argument `url`: expected a string"},
      {"fetch",
       {{"clientConfig", {{"url", "http://x/"}, {"data", {1, 300}}}}},
       "invalid argument `data`: expected a list of byte values or null"},
      {"fetch",
       {{"clientConfig", {{"url", "http://x/"}, {"headers", Json::array({Json::array({"a"})})}}}},
       "invalid argument `headers`: expected a list of [name, value] pairs"},
      {"fetch",
       {{"clientConfig", {{"url", "http://x/"}, {"headers", pairs({{"X-A", "1\r\nX-B: 2"}})}}}},
       "invalid value of header X-A"},
      {"fetch",
       {{"clientConfig", {{"url", "http://x/"}, {"method", "GET /x"}}}},
       "invalid method: GET /x"},
      {"fetch",
       {{"clientConfig", {{"url", "http://x/"}, {"timeout", -1}}}},
       "invalid argument `timeout`: expected milliseconds from 0 to one day"},
      {"fetch_send", {{"rid", 999}}, "unknown request id 999"},
      {"fetch_send", {{"rid", "a"}}, "invalid argument `rid`: expected a number"},
      {"fetch_read_body", Json::object(), "missing argument `rid`"},
      {"fetch_cancel_body", {{"rid", 1.5}}, "invalid argument `rid`: expected a whole number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    // The calls carry the full scope, so a refusal comes from the argument and not from the URL.
    EXPECT_EQ(error(call(*plugin, c.command, c.args, kWebScope)), c.expected);
  }
  // Filled in place and moved in: the four million values are built once and never copied.
  Json huge = {{"clientConfig", {{"url", url("/echo")}, {"data", Json::array()}}}};
  // One byte value more than allowed: 4194304 + 1.
  huge["clientConfig"]["data"].get_ref<Json::array_t&>().resize(http::kMaxRequestBody + 1, 7);
  EXPECT_EQ(error(call(*plugin, "fetch", std::move(huge), kWebScope)),
            "request body too large: 4194305 bytes (at most 4194304)");
  // Registered but not sent, so a read has nothing to wait for and must say so. Once sent, the
  // body's id is used to try a `whole` of the wrong type.
  const Json rid =
      value(call(*plugin, "fetch", {{"clientConfig", {{"url", url("/echo")}}}}, kWebScope));
  EXPECT_EQ(error(call(*plugin, "fetch_read_body", {{"rid", rid}})),
            "request " + rid.dump() + " was not sent yet");
  const Json sent = value(call(*plugin, "fetch_send", {{"rid", rid}}))["rid"];
  EXPECT_EQ(error(call(*plugin, "fetch_read_body", {{"rid", sent}, {"whole", "yes"}})),
            "invalid argument `whole`: expected a boolean");
}

// A loopback stand-in for a proxy: answers the first request and keeps its request line.
TEST_F(HttpBridge, HonoursHttpProxyFromTheEnvironment) {
  std::string requestLine;
  int proxyFd = -1;
  {
    proxyFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(proxyFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    listen(proxyFd, 1);
    socklen_t length = sizeof address;
    getsockname(proxyFd, reinterpret_cast<sockaddr*>(&address), &length);
    // The port is known only after bind, so the variable is set here, before the bridge makes its
    // request. The 1 replaces a value that the environment may already hold.
    setenv("HTTP_PROXY", ("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port))).c_str(),
           1);
  }
  // Runs on its own thread, because the request below blocks until this side has answered.
  std::thread answering([&] {
    const int client = accept(proxyFd, nullptr, nullptr);
    char buffer[4096];
    const auto n = recv(client, buffer, sizeof buffer, 0);
    requestLine.assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    // Keeps only what stands before the first line break.
    requestLine = requestLine.substr(0, requestLine.find("\r\n"));
    // Content-Length 7 is the length of "proxied".
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nproxied";
    send(client, reply.data(), reply.size(), 0);
    close(client);
  });
  const Reply reply = request(*plugin, {{"url", "http://pelmora-billing.example/api/ping"}});
  // requestLine is written by the thread, so it may be read only after this join.
  answering.join();
  // The variable belongs to the whole process; left set, it would send later tests to a closed
  // proxy.
  unsetenv("HTTP_PROXY");
  close(proxyFd);
  EXPECT_EQ(reply.body, "proxied");
  // A proxy gets the full URL in the request line, where a server asked directly would see only
  // the path. The host name is never looked up here.
  EXPECT_EQ(requestLine, "GET http://pelmora-billing.example/api/ping HTTP/1.1");
}

TEST(HttpRules, UrlPatternsAndForbiddenHeaders) {
  // The "*" in the host place also covers a port, and the one in the path covers a query. The
  // scheme must match exactly, and text that is no URL matches nothing.
  EXPECT_TRUE(http::urlMatchesPattern("http://localhost:8000/api/x?y=1", "http://*/*"));
  EXPECT_TRUE(http::urlMatchesPattern("https://a.b.example/", "https://*/*"));
  EXPECT_FALSE(http::urlMatchesPattern("https://a.example/", "http://*/*"));
  EXPECT_FALSE(http::urlMatchesPattern("ftp://a.example/", "http://*/*"));
  EXPECT_FALSE(http::urlMatchesPattern("not a url", "http://*/*"));
  EXPECT_TRUE(http::urlMatchesPattern("https://api.example.com/v1", "https://*.example.com/*"));
  EXPECT_FALSE(http::urlMatchesPattern("https://example.org/v1", "https://*.example.com/*"));

  // Names are compared without regard to case, as "host" and "Content-Length" show.
  for (const char* name : {"Content-Length", "host", "Proxy-Authorization", "sec-ch-ua", "Cookie",
                           "Connection", "Origin", "Referer"}) {
    EXPECT_TRUE(http::isForbiddenRequestHeader(name, "x")) << name;
  }
  // Here the value decides: the list holds "trace", a method a page may not smuggle in, while
  // PATCH is harmless.
  EXPECT_TRUE(http::isForbiddenRequestHeader("X-HTTP-Method-Override", "GET, trace"));
  EXPECT_FALSE(http::isForbiddenRequestHeader("X-HTTP-Method-Override", "PATCH"));
  for (const char* name : {"Accept", "Content-Type", "Authorization", "X-API-Key", "User-Agent"}) {
    EXPECT_FALSE(http::isForbiddenRequestHeader(name, "x")) << name;
  }
  // Takes the place of the real environment, so the test leaves the process untouched. The map
  // dies with each call, but the pointers it returns are to string literals and stay valid.
  const auto env = [](const char* name) -> const char* {
    const std::map<std::string, const char*> values = {
        {"HTTPS_PROXY", "http://p:1"}, {"all_proxy", "socks5://q:2"}, {"NO_PROXY", "localhost"}};
    const auto it = values.find(name);
    return it == values.end() ? nullptr : it->second;
  };
  EXPECT_EQ(http::proxyFromEnvironment("https", env).proxy, "http://p:1");
  // There is no HTTP_PROXY in this environment, so http falls back to all_proxy, while https finds
  // its own variable first.
  EXPECT_EQ(http::proxyFromEnvironment("http", env).proxy, "socks5://q:2");
  EXPECT_EQ(http::proxyFromEnvironment("http", env).noProxy, "localhost");
}

}  // namespace
}  // namespace pelmora::bridges::testing
