// Decodes the page's call messages into payloads and encodes answers back; the router does the
// rest.
#include "shell/qt/host_channel.h"

#include <QByteArray>
#include <string>

#include "shell/log.h"
#include "shell/result.h"

namespace pelmora::shell {
namespace {

QByteArray toQBytes(const std::string& text) {
  return {text.data(), static_cast<qsizetype>(text.size())};
}

std::string encodeAnswer(const Json& id, const Answer& answer) {
  Json message = {{"id", id}};
  switch (answer.kind) {
    case Answer::Kind::Value:
      message["value"] = answer.value;
      break;
    case Answer::Kind::Bytes: {
      const QByteArray raw(reinterpret_cast<const char*>(answer.bytes.data()),
                           static_cast<qsizetype>(answer.bytes.size()));
      message["bytes"] = raw.toBase64().toStdString();
      break;
    }
    case Answer::Kind::Error:
      message["error"] = answer.error;
      break;
  }
  // Invalid UTF-8 inside a value must not make the reply itself fail.
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The payload of a call message, or the text to reject it with.
Result<Payload> decodePayload(const Json& message) {
  Payload payload;
  if (message.contains("headers")) {
    const Json& headers = message.at("headers");
    if (!headers.is_object()) {
      return Result<Payload>::failure("headers must be an object of strings");
    }
    for (const auto& [name, value] : headers.items()) {
      if (!value.is_string()) {
        return Result<Payload>::failure("headers must be an object of strings");
      }
      payload.headers[name] = value.get<std::string>();
    }
  }
  if (message.contains("bytes")) {
    if (!message.at("bytes").is_string()) {
      return Result<Payload>::failure("bytes payload must be base64 text");
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        toQBytes(message.at("bytes").get<std::string>()), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
      return Result<Payload>::failure("bytes payload must be base64 text");
    }
    payload.body = Bytes(decoded.decoded.begin(), decoded.decoded.end());
  } else {
    payload.body = message.value("json", Json::object());
  }
  return payload;
}

}  // namespace

HostChannel::HostChannel(CommandRouter& router, std::function<CallOrigin()> origin, QObject* parent)
    : QObject(parent),
      router_(router),
      origin_(std::move(origin)),
      post_(std::make_shared<MainThreadPost>(this)) {}

HostChannel::~HostChannel() {
  post_->close();
}

void HostChannel::invoke(const QString& message) {
  const Json call = Json::parse(message.toStdString(), nullptr, false);
  if (call.is_discarded() || !call.is_object() || !call.contains("id")) {
    logRecord(LogLevel::Warn, "shell", "dropped a bridge message without a call id");
    return;
  }
  const Json& id = call.at("id");
  Reply reply([post = post_, id, self = this](const Answer& answer) {
    post->post([self, text = QString::fromStdString(encodeAnswer(id, answer))] {
      emit self->reply(text);
    });
  });
  if (!call.contains("cmd") || !call.at("cmd").is_string()) {
    reply.reject("the command name must be a string");
    return;
  }
  auto payload = decodePayload(call);
  if (!payload) {
    reply.reject(payload.error());
    return;
  }
  router_.dispatch(call.at("cmd").get<std::string>(), std::move(payload.value()), origin_(),
                   std::move(reply));
}

}  // namespace pelmora::shell
