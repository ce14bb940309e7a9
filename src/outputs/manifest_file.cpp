// Rewrites a folder's manifest in one step under a lock file, so programs take turns.
#include "outputs/manifest_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

#include "media/user_error.h"

namespace mediasplit {

namespace {

constexpr int kLockWaitMs = 10000;

[[noreturn]] void fail(const QString& path, const QString& reason) {
  throw UserError(QCoreApplication::translate("Outputs", "无法写入清单 '%1': %2")
                      .arg(QDir::toNativeSeparators(path), reason));
}

// A free name beside `path` for a file that is kept: "metadata.csv.bak",
// then "metadata.csv.bak.2" and on.
QString free_backup_name(const QString& path) {
  QString backup = path + QStringLiteral(".bak");
  // exists() follows links and is false for a dangling one, so links are tested separately;
  // otherwise such a name would count as free.
  for (int number = 2; QFileInfo(backup).exists() || QFileInfo(backup).isSymLink(); ++number) {
    backup = path + QStringLiteral(".bak.%1").arg(number);
  }
  return backup;
}

}  // namespace

int update_manifest(const QString& folder, const std::vector<ManifestRow>& written,
                    const std::function<void(const QString&)>& log) {
  const QDir dir(folder);
  const QString path = dir.filePath(QString::fromUtf16(kManifestFileName));
  // The lock is a file of its own because the manifest is replaced on commit. It is held until
  // this function returns or throws, from the reading to the commit: if two programs read the same
  // old rows, the later commit would drop the other's pieces.
  QLockFile lock(path + QStringLiteral(".lock"));
  if (!lock.tryLock(kLockWaitMs)) {
    fail(path, lock.error() == QLockFile::LockFailedError
                   ? QCoreApplication::translate("Outputs", "另一个程序正在写入")
                   : QCoreApplication::translate("Outputs", "无法创建锁文件"));
  }

  // Stays empty when there is no manifest yet, or when the file found was moved aside; the merge
  // then holds only the rows of `written`.
  ManifestTable earlier;
  if (QFileInfo::exists(path)) {
    QFile old(path);
    if (!old.open(QIODevice::ReadOnly)) {
      fail(path, old.errorString());
    }
    std::optional<ManifestTable> table = manifest_table_from_bytes(old.readAll());
    // Closed before the rename below, since Windows may refuse to rename a file that is still
    // open.
    old.close();
    if (table) {
      earlier = std::move(*table);
    } else {
      // Someone else's file under our name: kept aside, never overwritten.
      const QString backup = free_backup_name(path);
      if (!QFile::rename(path, backup)) {
        fail(path, QCoreApplication::translate("Outputs", "它不是清单文件，且无法另存为 '%1'")
                       .arg(QDir::toNativeSeparators(backup)));
      }
      if (log) {
        log(QCoreApplication::translate("Outputs", "[清单] '%1' 不是 CSV 清单，已另存为 '%2'")
                .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(backup)));
      }
    }
  }
  // Existence is checked now, under the lock, so the rows of pieces deleted since the last update
  // drop out here.
  const std::vector<ManifestRow> rows = merge_manifest_rows(
      earlier.rows, written,
      [&dir](const QString& name) { return QFileInfo::exists(dir.filePath(name)); });

  QSaveFile file(path);
  // The extra columns come from the old header. Without them, the users' values carried in the
  // rows would have no column to be written to.
  const QByteArray bytes = manifest_text(rows, earlier.extra_columns).toUtf8();
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    fail(path, file.errorString());
  }
  return static_cast<int>(rows.size());
}

void ManifestBook::add(const PieceReport& piece) {
  // Grouped by the folder part of the target's path as it is spelt; rows keep the order in which
  // the pieces were reported.
  rows_[QFileInfo(piece.target).path()].push_back(manifest_row(piece));
}

std::map<QString, std::vector<ManifestRow>> ManifestBook::take() {
  // The exchange hands over the rows and leaves an empty map, so the same row isn't taken twice.
  return std::exchange(rows_, {});
}

}  // namespace mediasplit
