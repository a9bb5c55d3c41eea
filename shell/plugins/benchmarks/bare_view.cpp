// The yardstick for the program's start-up and memory: a bare Qt WebEngine view that shows the
// same built page from a folder on the same kind of scheme, with no bridge, plugins or log.
//   bare_view <built page folder>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QMimeDatabase>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <iostream>

namespace {

class FolderScheme final : public QWebEngineUrlSchemeHandler {
 public:
  FolderScheme(QString root, QObject* parent)
      : QWebEngineUrlSchemeHandler(parent), root_(std::move(root)) {}

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    QString path = job->requestUrl().path();
    // A path with no file behind it gets the start page: if the folder has no "menu", /menu is
    // answered with index.html. The MIME type below is taken from the replaced path, so it matches
    // what is sent.
    if (path.isEmpty() || path == QStringLiteral("/") || !QFile::exists(root_ + path)) {
      path = QStringLiteral("/index.html");
    }
    QFile file(root_ + path);
    if (!file.open(QIODevice::ReadOnly)) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    // The job reads the device after this method has returned, so the buffer lives on the heap and
    // is freed with its parent, the job.
    auto* buffer = new QBuffer(job);
    buffer->setData(file.readAll());
    job->reply(QMimeDatabase().mimeTypeForFile(path).name().toUtf8(), buffer);
  }

 private:
  QString root_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: bare_view <built page folder>\n";
    return 2;
  }
  QWebEngineUrlScheme scheme("pelmora");
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                  QWebEngineUrlScheme::LocalAccessAllowed | QWebEngineUrlScheme::CorsEnabled);
  // Qt wants custom schemes registered, and the shared-context attribute set, before the
  // application object exists.
  QWebEngineUrlScheme::registerScheme(scheme);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  const QString root = QString::fromLocal8Bit(argv[1]);

  QWebEngineProfile profile(QStringLiteral("bare"));
  // Installing a handler does not pass ownership to the profile; the parent argument does.
  profile.installUrlSchemeHandler("pelmora", new FolderScheme(root, &profile));
  // Declared after the profile so that the view, and the page it owns, are destroyed first: a page
  // must not outlive its profile.
  QWebEngineView view;
  view.setPage(new QWebEnginePage(&profile, &view));
  view.resize(800, 600);
  view.load(QUrl(QStringLiteral("pelmora://localhost/index.html")));
  view.show();
  const int code = QApplication::exec();
  return code;
}
