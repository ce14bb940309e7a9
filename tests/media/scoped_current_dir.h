// Changes the working folder for one test and restores it afterwards.
#pragma once

#include <QDir>
#include <QString>

namespace mediasplit {

// Changes the working folder for one test and restores it. The working folder
// is a discovery root and the base of relative paths, so tests that need it
// keep the tools reachable through FFMPEG_DIR or the search path.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const QString& dir) : saved_(QDir::currentPath()) {
    QDir::setCurrent(dir);
  }
  ~ScopedCurrentDir() { QDir::setCurrent(saved_); }
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

 private:
  QString saved_;
};

}  // namespace mediasplit
