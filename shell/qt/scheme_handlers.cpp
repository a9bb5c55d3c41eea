// Qt side of the schemes: the serving rules live in the Qt-free core; this only moves bytes.
#include "shell/qt/scheme_handlers.h"

#include <QBuffer>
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

std::string addressOf(const QWebEngineUrlRequestJob* job) {
  return job->requestUrl().toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace

void registerSchemes() {
  registerScheme(kPageScheme);
  registerScheme(kAssetScheme);
}

PageSchemeHandler::PageSchemeHandler(EmbeddedTable files, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), files_(files) {}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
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
