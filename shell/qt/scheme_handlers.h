// The two URL schemes of the shell: the local origin serving the embedded page, and the asset
// protocol serving files of its scope folder.
#pragma once

#include <QWebEngineUrlSchemeHandler>
#include <filesystem>

#include "shell/embedded_files.h"

namespace pelmora::shell {

inline constexpr const char* kPageScheme = "pelmora";
inline constexpr const char* kAssetScheme = "asset";
inline constexpr std::string_view kLocalOrigin = "pelmora://localhost";

// Must run before the QApplication exists.
void registerSchemes();

class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  PageSchemeHandler(EmbeddedTable files, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  EmbeddedTable files_;
};

class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  AssetSchemeHandler(std::filesystem::path scopeRoot, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  std::filesystem::path scopeRoot_;
};

}  // namespace pelmora::shell
