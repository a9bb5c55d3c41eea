// A call answered on a worker thread is finished on the main thread, where the channel attaches
// its continuation: finishing a future on one thread while a continuation is attached on another
// crashed the program.
#include "shell/qt/host_channel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonObject>
#include <QThread>
#include <thread>
#include <vector>

namespace pelmora::shell {
namespace {

TEST(HostChannel, AnAnswerFromAWorkerFinishesTheCallOnTheMainThread) {
  int argc = 0;
  const QCoreApplication app(argc, nullptr);
  std::vector<std::thread> workers;
  CommandRouter router(
      {},
      [&workers](const std::string&, const Payload&, Reply& reply) {
        workers.emplace_back([reply] { reply.resolve(42); });
        return true;
      },
      PermissionTable{});
  HostChannel channel(
      router,
      [] {
        return CallOrigin{"main", true};
      },
      nullptr);

  QFuture<QJsonObject> call = channel.invoke("answer_later", QJsonValue(QJsonObject{}));
  for (auto& worker : workers) {
    worker.join();
  }
  // The worker has answered; the call waits for the main thread all the same.
  EXPECT_FALSE(call.isFinished());
  QThread* finishedOn = nullptr;
  QFuture<QJsonObject> taken =
      call.then(QtFuture::Launch::Sync, [&finishedOn](const QJsonObject& answer) {
        finishedOn = QThread::currentThread();
        return answer;
      });
  for (int spins = 0; !taken.isFinished() && spins < 1000; ++spins) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  ASSERT_TRUE(taken.isFinished());
  EXPECT_EQ(finishedOn, app.thread());
  EXPECT_EQ(taken.result().value("value").toString(), "42");
}

}  // namespace
}  // namespace pelmora::shell
