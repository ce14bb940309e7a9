// Names, renames and cleans up hidden temporary files beside their targets.
#include "media/temporary_files.h"

#include <filesystem>
#include <system_error>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include "media/file_name_length.h"
#include "media/path_names.h"
#include "media/user_error.h"

namespace mediasplit {

namespace {

// Shared by the functions that make names and the one that recognises them. With another mark,
// files left by earlier runs would no longer be found and removed.
const QString kTemporaryMark = QStringLiteral(".mediasplit-tmp");

}  // namespace

QString temporary_path_for(const QString& target) {
  const QFileInfo info(target);
  const QString name = info.fileName();
  const QString extension = file_name_extension(name).toString();
  const QString stem = name.chopped(extension.size());
  QString temporary = QLatin1Char('.') + stem + kTemporaryMark + extension;
  // The limit counts UTF-8 bytes, not characters: a Chinese character usually takes three.
  if (utf8_size(temporary) > kMaxFileNameBytes) {
    // Cut to fit; the hash of the whole name keeps two long names that
    // share their start apart.
    const QString hash = QString::number(qHash(name, 0x6d73) & 0xffffffffu, 16);
    // The hash is masked to 32 bits, so it adds at most 8 hex digits; with ".mp3" the suffix is at
    // most 1 + 8 + 15 + 4 = 28 bytes. The mark and extension stay whole, so is_temporary_name()
    // still knows the shortened name.
    const QString suffix = QLatin1Char('~') + hash + kTemporaryMark + extension;
    temporary =
        QLatin1Char('.') + utf8_prefix(stem, kMaxFileNameBytes - 1 - utf8_size(suffix)) + suffix;
  }
  return QDir(info.path()).filePath(temporary);
}

QString temporary_file_name(const QString& stem, const QString& extension) {
  return QLatin1Char('.') + stem + kTemporaryMark + extension;
}

void commit_temporary(const QString& temporary, const QString& target) {
  std::error_code error;
  // rename() replaces an existing target in one step on every platform.
  std::filesystem::rename(std::filesystem::path(temporary.toStdU16String()),
                          std::filesystem::path(target.toStdU16String()), error);
  if (error) {
    // A failed rename costs the finished file: the temporary is deleted before the throw, so the
    // caller has nothing to retry with.
    QFile::remove(temporary);
    throw UserError(
        QCoreApplication::translate("Media", "无法写入 '%1': %2")
            .arg(QDir::toNativeSeparators(target), QString::fromLocal8Bit(error.message())));
  }
}

bool is_temporary_name(const QString& file_name) {
  if (!file_name.startsWith(QLatin1Char('.'))) {
    return false;
  }
  // The last mark counts, as the stem may contain the same text itself.
  const qsizetype mark = file_name.lastIndexOf(kTemporaryMark);
  // At least one character must stand between the leading dot and the mark, so
  // ".mediasplit-tmp.mp3" (mark at 0) and "..mediasplit-tmp.mp3" (mark at 1) are refused.
  if (mark <= 1) {
    return false;
  }
  const QString rest = file_name.mid(mark + kTemporaryMark.size());
  // After the mark comes nothing or a single extension: ".a.mediasplit-tmp.mp3" passes,
  // ".a.mediasplit-tmp.tar.gz" does not.
  return rest.isEmpty() ||
         (rest.startsWith(QLatin1Char('.')) && !rest.mid(1).contains(QLatin1Char('.')));
}

void remove_stale_temporaries(const QString& folder) {
  // Without the Hidden flag, names with a leading dot would not be listed on Unix. Subfolders are
  // not entered.
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
  for (const QFileInfo& entry : entries) {
    // The name alone decides, so call this only while nothing is writing temporaries in the
    // folder. A file that can't be removed stays, without an error.
    if (is_temporary_name(entry.fileName())) {
      QFile::remove(entry.filePath());
    }
  }
}

}  // namespace mediasplit
