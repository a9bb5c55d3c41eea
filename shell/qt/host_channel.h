// The object the page's bridge script talks to over QWebChannel: one call message in, one reply
// message out (posted on the main thread) for every call.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "shell/permissions.h"
#include "shell/qt/main_thread_post.h"
#include "shell/router.h"

namespace pelmora::shell {

class HostChannel : public QObject {
  Q_OBJECT

 public:
  HostChannel(CommandRouter& router, std::function<CallOrigin()> origin, QObject* parent);
  ~HostChannel() override;
  HostChannel(const HostChannel&) = delete;
  HostChannel& operator=(const HostChannel&) = delete;
  HostChannel(HostChannel&&) = delete;
  HostChannel& operator=(HostChannel&&) = delete;

  // The call id and the command name travel apart from the arguments, so that a call whose
  // arguments cannot be read is still answered.
  // `args`: the JSON text of the arguments.
  Q_INVOKABLE void invoke(const QString& id, const QString& cmd, const QString& args);
  // Raw form: `bytes` base64, `headers` the JSON text of an object of strings.
  Q_INVOKABLE void invokeRaw(const QString& id, const QString& cmd, const QString& bytes,
                             const QString& headers);

 signals:
  // {"id", "value"}, {"id", "bytes" (base64)} or {"id", "error"}.
  void reply(const QString& message);

 private:
  CommandRouter& router_;
  Reply replyTo(const QString& id);

  std::function<CallOrigin()> origin_;
  std::shared_ptr<MainThreadPost> post_;
};

}  // namespace pelmora::shell
