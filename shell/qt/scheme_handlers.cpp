// Qt side of the schemes: the serving rules live in the Qt-free core; this only moves bytes.
#include "shell/qt/scheme_handlers.h"

#include <QBuffer>
#include <QIODevice>
#include <QPointer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <memory>
#include <utility>

#include "shell/asset_protocol.h"

namespace pelmora::shell {
namespace {

void registerScheme(const char* name) {
  QWebEngineUrlScheme scheme(name);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                  QWebEngineUrlScheme::LocalAccessAllowed | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void answer(QWebEngineUrlRequestJob* job, ServedFile served) {
  switch (served.status) {
    case 200: {
      auto* buffer = new QBuffer(job);
      buffer->setData(QByteArray(reinterpret_cast<const char*>(served.body.data()),
                                 static_cast<qsizetype>(served.body.size())));
      job->reply(QByteArray::fromStdString(served.contentType), buffer);
      return;
    }
    case 403:
      job->fail(QWebEngineUrlRequestJob::RequestDenied);
      return;
    case 404:
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    default:
      job->fail(QWebEngineUrlRequestJob::RequestFailed);
  }
}

// The page's read of a body stream, as the body arrives. Read on the web view's own thread.
class StreamDevice : public QIODevice {
 public:
  StreamDevice(std::shared_ptr<BodyStream> stream, QObject* parent)
      : QIODevice(parent), stream_(std::move(stream)) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // Emitting from the transfer's thread only posts to the readers, which live elsewhere.
    stream_->onChange([this](bool ended) {
      emit readyRead();
      if (ended) {
        emit readChannelFinished();
      }
    });
  }
  StreamDevice(const StreamDevice&) = delete;
  StreamDevice& operator=(const StreamDevice&) = delete;
  StreamDevice(StreamDevice&&) = delete;
  StreamDevice& operator=(StreamDevice&&) = delete;
  ~StreamDevice() override { letGo(); }

  [[nodiscard]] bool isSequential() const override { return true; }
  [[nodiscard]] qint64 bytesAvailable() const override {
    const std::size_t unread = stream_ ? stream_->size() - offset_ : 0;
    return static_cast<qint64>(unread) + QIODevice::bytesAvailable();
  }
  [[nodiscard]] bool atEnd() const override {
    return !stream_ || (stream_->ended() && offset_ == stream_->size());
  }

 protected:
  // The end is -1: the web view takes 0 from a sequential device as "nothing yet".
  qint64 readData(char* data, qint64 maxSize) override {
    if (!stream_) {
      return -1;
    }
    const std::size_t n = stream_->read(offset_, data, static_cast<std::size_t>(maxSize));
    offset_ += n;
    if (n == 0 && stream_->ended() && offset_ == stream_->size()) {
      // Read to its end: the body need not wait for the web view to let the device go.
      letGo();
      return -1;
    }
    return static_cast<qint64>(n);
  }
  qint64 writeData(const char* /*data*/, qint64 /*size*/) override { return -1; }

 private:
  void letGo() {
    if (stream_) {
      stream_->onChange(nullptr);
      stream_.reset();
    }
  }

  std::shared_ptr<BodyStream> stream_;
  std::size_t offset_ = 0;
};

// A body goes to the page's own reads only: a request from anywhere else, even one that knows
// the address, is refused and leaves the body for the page.
void answerBody(QWebEngineUrlRequestJob* job, ServedBodies& bodies) {
  const bool fromPage =
      job->requestMethod() == "GET" &&
      job->initiator() == QUrl(QString::fromUtf8(kLocalOrigin.data(), kLocalOrigin.size()));
  if (!fromPage) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  auto stream = bodies.take(job->requestUrl().path(QUrl::FullyEncoded).toStdString());
  if (!stream) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  job->reply(QByteArrayLiteral("text/plain; charset=utf-8"),
             new StreamDevice(std::move(stream), job));
}

std::string addressOf(const QWebEngineUrlRequestJob* job) {
  return job->requestUrl().toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace

void registerSchemes() {
  registerScheme(kPageScheme);
  registerScheme(kAssetScheme);
}

PageSchemeHandler::PageSchemeHandler(EmbeddedTable files, std::shared_ptr<ServedBodies> bodies,
                                     QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), files_(files), bodies_(std::move(bodies)) {}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  if (ServedBodies::isBodyPath(job->requestUrl().path(QUrl::FullyEncoded).toStdString())) {
    answerBody(job, *bodies_);
    return;
  }
  answer(job, serveEmbedded(files_, addressOf(job), kLocalOrigin));
}

AssetSchemeHandler::AssetSchemeHandler(std::filesystem::path scopeRoot, std::size_t maxBytes,
                                       QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), scopeRoot_(std::move(scopeRoot)), maxBytes_(maxBytes) {}

AssetSchemeHandler::~AssetSchemeHandler() {
  readers_.waitForDone();
}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  // The job lives on the window thread and is deleted there when the page cancels the request,
  // so it is answered there, and only while it still exists.
  QPointer<QWebEngineUrlRequestJob> pending(job);
  readers_.start([this, pending, address = addressOf(job)] {
    auto served = std::make_shared<ServedFile>(serveAsset(address, scopeRoot_, maxBytes_));
    QMetaObject::invokeMethod(
        this,
        [pending, served] {
          if (pending) {
            answer(pending, std::move(*served));
          }
        },
        Qt::QueuedConnection);
  });
}

}  // namespace pelmora::shell
