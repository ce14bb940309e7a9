// Rewrites a folder's manifest in one step under a lock file, so programs take turns.
#include "outputs/manifest_file.h"

#include "media/user_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

namespace mediasplit {

namespace {

constexpr int kLockWaitMs = 10000;

[[noreturn]] void fail(const QString& path, const QString& reason) {
  throw UserError(
      QStringLiteral("无法写入清单 '%1': %2").arg(QDir::toNativeSeparators(path), reason));
}

}  // namespace

int update_manifest(const QString& folder, const std::vector<ManifestRow>& written) {
  const QDir dir(folder);
  const QString path = dir.filePath(QString::fromUtf16(kManifestFileName));
  QLockFile lock(path + QStringLiteral(".lock"));
  if (!lock.tryLock(kLockWaitMs)) {
    fail(path, lock.error() == QLockFile::LockFailedError
                   ? QStringLiteral("另一个程序正在写入")
                   : QStringLiteral("无法创建锁文件"));
  }

  std::vector<ManifestRow> earlier;
  if (QFileInfo::exists(path)) {
    QFile old(path);
    if (!old.open(QIODevice::ReadOnly)) {
      fail(path, old.errorString());
    }
    earlier = manifest_rows_from_text(QString::fromUtf8(old.readAll()));
  }
  const std::vector<ManifestRow> rows = merge_manifest_rows(
      earlier, written, [&dir](const QString& name) { return QFileInfo::exists(dir.filePath(name)); });

  QSaveFile file(path);
  const QByteArray bytes = manifest_text(rows).toUtf8();
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    fail(path, file.errorString());
  }
  return static_cast<int>(rows.size());
}

void ManifestBook::add(const PieceReport& piece) {
  rows_[QFileInfo(piece.target).path()].push_back(manifest_row(piece));
}

std::map<QString, std::vector<ManifestRow>> ManifestBook::take() {
  return std::exchange(rows_, {});
}

}  // namespace mediasplit
