// Decodes the page's calls into payloads and encodes answers back; the router does the rest.
#include "shell/qt/host_channel.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPromise>
#include <QStringDecoder>
#include <QUtf8StringView>
#include <memory>
#include <string>
#include <utility>

#include "shell/call_arguments.h"
#include "shell/number_rows.h"
#include "shell/qt/json_arguments.h"
#include "shell/result.h"

namespace pelmora::shell {
namespace {

QJsonObject encodeAnswer(const Answer& answer) {
  switch (answer.kind) {
    case Answer::Kind::Value:
      if (auto runs = asNumberRuns(answer.value)) {
        return {{QStringLiteral("numberRuns"), QString::fromStdString(runs->columns)}};
      }
      // The value stays JSON text: Qt's objects sort their keys, and a selected row's keys
      // must keep the order of the statement's columns. Invalid UTF-8 inside a value must not
      // make the reply itself fail.
      return {{QStringLiteral("value"), QString::fromStdString(answer.value.dump(
                                            -1, ' ', false, Json::error_handler_t::replace))}};
    case Answer::Kind::Bytes: {
      const QByteArrayView raw(answer.bytes.data(), static_cast<qsizetype>(answer.bytes.size()));
      // UTF-8 text travels as a string, which the page turns back into the same bytes at
      // native speed; anything else needs base64 to cross the channel's JSON.
      if (QUtf8StringView(raw).isValidUtf8()) {
        // QString::fromUtf8 drops a leading byte order mark, and with it three of the bytes.
        QStringDecoder toText(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                        QStringDecoder::Flag::ConvertInitialBom);
        return {{QStringLiteral("text"), QString(toText(raw))}};
      }
      return {{QStringLiteral("bytes"), QString::fromLatin1(raw.toByteArray().toBase64())}};
    }
    case Answer::Kind::Error:
      return {{QStringLiteral("error"), QString::fromStdString(answer.error)}};
  }
  return {};
}

// The reply whose answer completes the returned future, which the channel sends to the page as
// this call's response. The answer is encoded on the thread that gave it, but the future is
// finished on the main thread: the channel attaches its continuation there after the call
// returns, and Qt's futures can crash when a worker finishes one while a continuation is being
// attached.
std::pair<Reply, QFuture<QJsonObject>> replyWithFuture() {
  auto promise = std::make_shared<QPromise<QJsonObject>>();
  promise->start();
  QFuture<QJsonObject> future = promise->future();
  Reply reply([promise](const Answer& answer) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [promise, encoded = encodeAnswer(answer)]() mutable {
          promise->addResult(std::move(encoded));
          promise->finish();
        },
        Qt::QueuedConnection);
  });
  return {std::move(reply), std::move(future)};
}

// The raw form's payload, or the text to reject it with.
Result<Payload> rawPayload(const QString& bytes, const QString& headers) {
  Payload payload;
  const auto fields = parseArguments(headers.toStdString());
  const auto bad = [] { return Failure{"headers must be an object of strings"}; };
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
    return Failure{"bytes payload must be base64 text"};
  }
  payload.body = Bytes(decoded.decoded.begin(), decoded.decoded.end());
  return payload;
}

}  // namespace

HostChannel::HostChannel(CommandRouter& router, std::function<CallOrigin()> origin, QObject* parent)
    : QObject(parent), router_(router), origin_(std::move(origin)) {}

QFuture<QJsonObject> HostChannel::invoke(const QString& cmd, const QJsonValue& args) {
  auto [reply, future] = replyWithFuture();
  auto json = argumentsFromChannel(args);
  if (!json) {
    reply.reject(json.error());
    return future;
  }
  router_.dispatch(cmd.toStdString(), Payload{std::move(json.value()), {}}, origin_(),
                   std::move(reply));
  return future;
}

QFuture<QJsonObject> HostChannel::invokeText(const QString& cmd, const QString& args) {
  auto [reply, future] = replyWithFuture();
  auto json = parseArguments(args.toStdString());
  if (!json) {
    reply.reject(json.error());
    return future;
  }
  router_.dispatch(cmd.toStdString(), Payload{std::move(json.value()), {}}, origin_(),
                   std::move(reply));
  return future;
}

QFuture<QJsonObject> HostChannel::invokeRaw(const QString& cmd, const QString& bytes,
                                            const QString& headers) {
  auto [reply, future] = replyWithFuture();
  auto payload = rawPayload(bytes, headers);
  if (!payload) {
    reply.reject(payload.error());
    return future;
  }
  router_.dispatch(cmd.toStdString(), std::move(payload.value()), origin_(), std::move(reply));
  return future;
}

}  // namespace pelmora::shell
