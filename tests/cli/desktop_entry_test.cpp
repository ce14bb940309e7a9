// The packaged desktop entry offers "Open with" for every medium the program
// takes: each of the 29 extensions maps to a MIME type the entry lists.

#include <gtest/gtest.h>

#include <QFile>
#include <QMimeDatabase>
#include <QSet>

#include "sources/source_paths.h"

namespace mediasplit {
namespace {

QString desktop_entry_value(const QString& key) {
  const QString entry = QStringLiteral(MEDIASPLIT_DESKTOP_ENTRY);
  QFile file(entry);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << entry.toStdString();
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.startsWith(key.toUtf8() + '=')) {
      return QString::fromUtf8(line.mid(key.size() + 1));
    }
  }
  return {};
}

TEST(DesktopEntry, ListsAMimeTypeForEveryMediaExtension) {
  const QStringList listed = desktop_entry_value("MimeType").split(';', Qt::SkipEmptyParts);
  const QSet<QString> offered(listed.begin(), listed.end());
  ASSERT_FALSE(offered.isEmpty());
  const QMimeDatabase database;
  for (const QString& extension : _media_exts()) {
    QSet<QString> names;
    for (const QMimeType& type : database.mimeTypesForFileName("x" + extension)) {
      names.insert(type.name());
      for (const QString& alias : type.aliases()) {
        names.insert(alias);
      }
    }
    if (names.isEmpty()) {
      // Not in this machine's MIME database (".caf"): the entry names the usual type.
      names.insert("audio/x-" + extension.mid(1));
    }
    EXPECT_TRUE(names.intersects(offered)) << extension.toStdString();
  }
  EXPECT_EQ(desktop_entry_value("Exec"), "mediasplit %F");
  EXPECT_EQ(desktop_entry_value("Icon"), "mediasplit");
  EXPECT_TRUE(desktop_entry_value("Categories").startsWith("AudioVideo;Audio;Video;"));
  EXPECT_FALSE(desktop_entry_value("Name[zh_CN]").isEmpty());
  EXPECT_FALSE(desktop_entry_value("Comment[zh_CN]").isEmpty());
}

}  // namespace
}  // namespace mediasplit
