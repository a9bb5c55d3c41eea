// Decodes the page's calls into payloads and encodes answers back; the router does the rest.
#include "shell/qt/host_channel.h"

#include <QByteArray>
#include <string>

#include "shell/call_arguments.h"
#include "shell/result.h"

namespace pelmora::shell {
namespace {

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

// The raw form's payload, or the text to reject it with.
Result<Payload> rawPayload(const QString& bytes, const QString& headers) {
  Payload payload;
  const auto fields = parseArguments(headers.toStdString());
  const auto bad = [] { return Result<Payload>::failure("headers must be an object of strings"); };
  if (!fields || !fields.value().is_object()) {
    return bad();
  }
  for (const auto& [name, value] : fields.value().items()) {
    if (!value.is_string()) {
      return bad();
    }
    payload.headers[name] = value.get<std::string>();
  }
  const auto decoded =
      QByteArray::fromBase64Encoding(bytes.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) {
    return Result<Payload>::failure("bytes payload must be base64 text");
  }
  payload.body = Bytes(decoded.decoded.begin(), decoded.decoded.end());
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

Reply HostChannel::replyTo(const QString& id) {
  return Reply([post = post_, id = Json(id.toStdString()), self = this](const Answer& answer) {
    post->post([self, text = QString::fromStdString(encodeAnswer(id, answer))] {
      emit self->reply(text);
    });
  });
}

void HostChannel::invoke(const QString& id, const QString& cmd, const QString& args) {
  Reply reply = replyTo(id);
  auto json = parseArguments(args.toStdString());
  if (!json) {
    reply.reject(json.error());
    return;
  }
  router_.dispatch(cmd.toStdString(), Payload{std::move(json.value()), {}}, origin_(),
                   std::move(reply));
}

void HostChannel::invokeRaw(const QString& id, const QString& cmd, const QString& bytes,
                            const QString& headers) {
  Reply reply = replyTo(id);
  auto payload = rawPayload(bytes, headers);
  if (!payload) {
    reply.reject(payload.error());
    return;
  }
  router_.dispatch(cmd.toStdString(), std::move(payload.value()), origin_(), std::move(reply));
}

}  // namespace pelmora::shell
