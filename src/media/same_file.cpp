// Asks the file system, not the spelling, whether two paths are one file.
#include "media/same_file.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/stat.h>

#include <QFile>
#else
#include <filesystem>
#include <system_error>
#endif

namespace mediasplit {

bool is_same_file(const QString& a, const QString& b) {
#ifdef Q_OS_UNIX
  // One file is one device and inode. Asked for every piece, several times:
  // the names go to the system as any file of ours is opened, without a
  // path object's parsing.
  struct stat first {};
  struct stat second {};
  return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
         ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
#else
  std::error_code error;
  const bool same = std::filesystem::equivalent(std::filesystem::path(a.toStdU16String()),
                                                std::filesystem::path(b.toStdU16String()), error);
  return !error && same;
#endif
}

}  // namespace mediasplit
