// Qt Widgets + WebEngine adapter: event loop, the window "main", its profile, schemes and the
// bridge channel. All decisions about commands and files are made in the Qt-free core.
#include "shell/qt/shell_app.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <iostream>

#include "shell/app_dirs.h"
#include "shell/core_plugins.h"
#include "shell/qt/host_channel.h"
#include "shell/qt/qt_arguments.h"
#include "shell/qt/scheme_handlers.h"
#include "shell/qt/termination.h"

namespace pelmora::shell {
namespace {

// The page's script engine collects large dead objects soon after a big reply or SQL batch,
// rather than keeping them for many seconds at the size they reached: a till runs all day
// beside other programs. Flags already in the variable come later and so take precedence.
void preferSmallScriptHeap() {
  const QByteArray variable("QTWEBENGINE_CHROMIUM_FLAGS");
  const QByteArray given = qgetenv(variable.constData());
  qputenv(variable.constData(),
          "--js-flags=--optimize-for-size" + (given.isEmpty() ? "" : " " + given));
}

QString readResource(const QString& name) {
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  return QString::fromUtf8(file.readAll());
}

// Our bridge, wrapped in a function scope so that it leaks no globals into the page beyond
// its own object.
QString bridgeScriptSource() {
  const QString bridge = readResource(QStringLiteral(":/pelmora/bridge.js"));
  if (bridge.isEmpty()) {
    return {};
  }
  return QStringLiteral("(function () {\n") + bridge + QStringLiteral("\n})();\n");
}

// The page's console messages stay in the web view (reachable through its developer tools);
// they never reach the program's output or its log.
class QuietPage final : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel /*level*/, const QString& /*message*/,
                                int /*line*/, const QString& /*source*/) override {}
};

QString toQString(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}

}  // namespace

struct ShellApp::Parts {
  AppContext context;
  AppDirs dirs;
  SetupStep setupStep;
  FailureNotice failureNotice;
  std::unique_ptr<QApplication> app;
  std::unique_ptr<CommandRouter> router;
  std::shared_ptr<ServedBodies> servedBodies;
  // Destroyed in reverse order: the view and page go before the profile, which then writes the
  // page's storage to disk.
  std::vector<std::unique_ptr<QWebEngineProfile>> profiles;
  std::vector<std::unique_ptr<QWebEngineView>> views;
  bool routerExited = false;
};

ShellBuilder& ShellBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

ShellBuilder& ShellBuilder::commandHandler(CommandHandler handler) {
  commandHandler_ = std::move(handler);
  return *this;
}

ShellBuilder& ShellBuilder::setupStep(SetupStep step) {
  setupStep_ = std::move(step);
  return *this;
}

ShellBuilder& ShellBuilder::failureNotice(FailureNotice notice) {
  failureNotice_ = std::move(notice);
  return *this;
}

Result<std::unique_ptr<ShellApp>> ShellBuilder::build(AppContext context) {
  auto dirs = resolveAppDirs(context.identifier);
  if (!dirs) {
    return Failure{dirs.error()};
  }
  registerSchemes();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  preferSmallScriptHeap();
  auto parts = std::make_unique<ShellApp::Parts>();
  parts->app = std::make_unique<QApplication>(qt_arguments::argc, qt_arguments::argv);
  QCoreApplication::setApplicationName(QString::fromStdString(context.productName));
  QCoreApplication::setApplicationVersion(QString::fromStdString(versionText(context.version)));

  // The shell's own plugins come first; then the program's, in the order it registered them.
  auto resources = std::make_shared<ResourceTable>();
  plugins_.insert(plugins_.begin(), makeResourcesPlugin(resources));
  plugins_.insert(plugins_.begin(),
                  makeAppPlugin(AppInfo{context.productName, versionText(context.version),
                                        context.identifier, context.bundleType}));
  parts->router = std::make_unique<CommandRouter>(std::move(plugins_), std::move(commandHandler_),
                                                  context.permissions);
  // The page reads a body it was offered at once; one it has not read in a minute is left by a
  // page that has gone.
  parts->servedBodies =
      std::make_shared<ServedBodies>(std::string(kLocalOrigin), std::chrono::minutes(1));
  SetupContext setup{context.identifier,        dirs->roamingData, dirs->localData,
                     std::string(kLocalOrigin), Json::object(),    resources,
                     parts->servedBodies};
  if (auto error = parts->router->setupPlugins(setup, context.pluginConfig)) {
    return Failure{*error};
  }
  parts->context = std::move(context);
  parts->dirs = dirs.value();
  parts->setupStep = std::move(setupStep_);
  parts->failureNotice = std::move(failureNotice_);
  return std::unique_ptr<ShellApp>(new ShellApp(std::move(parts)));
}

ShellApp::ShellApp(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

ShellApp::~ShellApp() {
  if (!parts_->routerExited) {
    parts_->router->exitPlugins();
  }
  parts_->views.clear();
  parts_->profiles.clear();
}

std::optional<std::string> ShellApp::createWindows() {
  const QString script = bridgeScriptSource();
  if (script.isEmpty()) {
    return "the page bridge script is missing from the program";
  }
  for (const WindowConfig& window : parts_->context.windows) {
    if (!window.create) {
      continue;
    }
    // One window, one persistent profile beside the program's other per-user files.
    auto profile = std::make_unique<QWebEngineProfile>(QString::fromStdString(window.label));
    const auto profileDir = parts_->dirs.localData / "webview";
    profile->setPersistentStoragePath(toQString(profileDir / "storage"));
    profile->setCachePath(toQString(profileDir / "cache"));
    profile->installUrlSchemeHandler(
        kPageScheme,
        new PageSchemeHandler(parts_->context.files, parts_->servedBodies, profile.get()));
    profile->installUrlSchemeHandler(
        kAssetScheme,
        new AssetSchemeHandler(parts_->dirs.roamingData / parts_->context.assetScopeFolder,
                               parts_->context.assetMaxBytes, profile.get()));

    auto view = std::make_unique<QWebEngineView>();
    auto* page = new QuietPage(profile.get(), view.get());
    view->setPage(page);

    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("pelmora-bridge"));
    bridge.setSourceCode(script);
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridge.setWorldId(QWebEngineScript::MainWorld);
    bridge.setRunsOnSubFrames(false);
    page->scripts().insert(bridge);

    auto* channel = new QWebChannel(page);
    const std::string label = window.label;
    auto* host = new HostChannel(
        *parts_->router,
        [page, label] {
          const QUrl url = page->url();
          const bool local = url.scheme() == QLatin1String(kPageScheme) &&
                             url.host() == QLatin1String("localhost");
          return CallOrigin{label, local};
        },
        channel);
    channel->registerObject(QStringLiteral("pelmoraHost"), host);
    page->setWebChannel(channel);

    const WindowIcon& icon = parts_->context.icon;
    const QImage image(icon.rgba.data(), icon.width, icon.height, icon.width * 4,
                       QImage::Format_RGBA8888);
    view->setWindowIcon(QIcon(QPixmap::fromImage(image)));
    view->setWindowTitle(QString::fromStdString(window.title));
    view->resize(window.width, window.height);
    if (!window.resizable) {
      view->setFixedSize(window.width, window.height);
    }
    if (!window.decorations) {
      view->setWindowFlag(Qt::FramelessWindowHint);
    }
    view->load(QUrl(QString::fromStdString(std::string(kLocalOrigin) + "/" + window.url)));
    if (window.visible) {
      view->show();
    }
    if (window.focus) {
      view->activateWindow();
    }
    parts_->profiles.push_back(std::move(profile));
    parts_->views.push_back(std::move(view));
  }
  return std::nullopt;
}

int ShellApp::run() {
  quitOnTerminationSignals(parts_->app.get());
  QTimer::singleShot(0, parts_->app.get(), [this] {
    auto error = createWindows();
    if (!error && parts_->setupStep) {
      error = parts_->setupStep();
    }
    if (error) {
      const std::string text = "Failed to setup app: " + *error;
      std::cerr << text << std::endl;
      if (parts_->failureNotice) {
        parts_->failureNotice(text);
      }
      QCoreApplication::exit(1);
    }
  });
  const int code = QApplication::exec();
  parts_->router->exitPlugins();
  parts_->routerExited = true;
  return code;
}

}  // namespace pelmora::shell
