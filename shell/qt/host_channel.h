// The object the page's bridge script talks to over QWebChannel: every call is one method call
// whose answer is the method's own response, so each call costs one message each way.
#pragma once

#include <QFuture>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <functional>

#include "shell/permissions.h"
#include "shell/router.h"

namespace pelmora::shell {

class HostChannel : public QObject {
  Q_OBJECT

 public:
  HostChannel(CommandRouter& router, std::function<CallOrigin()> origin, QObject* parent);

  // The command name travels apart from the arguments, so that a call whose arguments cannot be
  // read is still answered. The answer is {"value": the JSON text of the value},
  // {"numberRuns": the JSON text of each column's runs} (a value of number rows, expanded by the
  // page), {"text"} (a bytes answer that is UTF-8 text), {"bytes": base64} or {"error"}.
  // `args`: the arguments as a value of the channel's own message.
  Q_INVOKABLE QFuture<QJsonObject> invoke(const QString& cmd, const QJsonValue& args);
  // `args`: the JSON text of arguments that the channel's JSON reader could not carry as they
  // are (nested too deep, or holding a lone surrogate); our reader refuses them with its reason.
  Q_INVOKABLE QFuture<QJsonObject> invokeText(const QString& cmd, const QString& args);
  // Raw form: `bytes` base64, `headers` the JSON text of an object of strings.
  Q_INVOKABLE QFuture<QJsonObject> invokeRaw(const QString& cmd, const QString& bytes,
                                             const QString& headers);

 private:
  CommandRouter& router_;
  std::function<CallOrigin()> origin_;
};

}  // namespace pelmora::shell
