// The two URL schemes of the shell: the local origin serving the embedded page, and the asset
// protocol serving files of its scope folder.
#pragma once

#include <QThreadPool>
#include <QWebEngineUrlSchemeHandler>
#include <cstddef>
#include <filesystem>
#include <memory>

#include "shell/embedded_files.h"
#include "shell/served_bodies.h"

namespace pelmora::shell {

inline constexpr const char* kPageScheme = "pelmora";
inline constexpr const char* kAssetScheme = "asset";
inline constexpr std::string_view kLocalOrigin = "pelmora://localhost";

// Must run before the QApplication exists.
void registerSchemes();

// The embedded page, and the reply bodies the HTTP bridge left for it.
class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  PageSchemeHandler(EmbeddedTable files, std::shared_ptr<ServedBodies> bodies, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  EmbeddedTable files_;
  std::shared_ptr<ServedBodies> bodies_;
};

// Files are read on threads of its own, never the window's: a large or slow file would hold
// the window until it was read.
class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  AssetSchemeHandler(std::filesystem::path scopeRoot, std::size_t maxBytes, QObject* parent);
  AssetSchemeHandler(const AssetSchemeHandler&) = delete;
  AssetSchemeHandler& operator=(const AssetSchemeHandler&) = delete;
  AssetSchemeHandler(AssetSchemeHandler&&) = delete;
  AssetSchemeHandler& operator=(AssetSchemeHandler&&) = delete;
  // Waits for the reads under way; their answers are dropped with the handler.
  ~AssetSchemeHandler() override;
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  std::filesystem::path scopeRoot_;
  std::size_t maxBytes_;
  QThreadPool readers_;
};

}  // namespace pelmora::shell
