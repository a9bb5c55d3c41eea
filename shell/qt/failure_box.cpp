// The start-up failure box. Without a display Qt would abort on making the application object,
// so the environment decides first whether there is a screen to show it on.
#include "shell/qt/failure_box.h"

#include <QApplication>
#include <QMessageBox>
#include <memory>

#include "shell/qt/qt_arguments.h"

namespace pelmora::shell {
namespace {

bool isHeadless(const QString& platform) {
  return platform.startsWith(QLatin1String("offscreen")) ||
         platform.startsWith(QLatin1String("minimal"));
}

bool displayExists() {
  if (isHeadless(qEnvironmentVariable("QT_QPA_PLATFORM"))) {
    return false;
  }
#ifdef _WIN32
  return true;
#else
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#endif
}

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void showFailureBox(std::string_view title, std::string_view message) {
  std::unique_ptr<QApplication> own;
  if (QCoreApplication::instance() == nullptr) {
    if (!displayExists()) {
      return;
    }
    own = std::make_unique<QApplication>(qt_arguments::argc, qt_arguments::argv);
  } else if (isHeadless(QGuiApplication::platformName())) {
    return;
  }
  QMessageBox box(QMessageBox::Critical, fromUtf8(title), fromUtf8(title), QMessageBox::Ok);
  box.setInformativeText(fromUtf8(message));
  box.exec();
}

}  // namespace pelmora::shell
