// Tests which files a folder's manifest gives a re-run of one source, and which it drops.
#include "outputs/earlier_pieces.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "media/qstring_printer.h"

namespace mediasplit {
namespace {

ManifestRow listed(const char* file_name, const char* source) {
  ManifestRow row;
  row.file_name = QString::fromUtf8(file_name);
  row.source = QString::fromUtf8(source);
  return row;
}

TEST(NamesFileInFolder, OnlyAPlainNameInsideTheFolder) {
  struct Case {
    const char* name;
    bool inside;
  };
  const Case cases[] = {
      {"你好.wav", true},    {"a b.wav", true},    {".hidden.wav", true}, {"..x.wav", true},
      {"", false},           {".", false},         {"..", false},         {"../x.wav", false},
      {"/tmp/x.wav", false}, {"sub/x.wav", false}, {"sub\\x.wav", false}, {"..\\x.wav", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names_file_in_folder(QString::fromUtf8(c.name)), c.inside) << c.name;
  }
}

TEST(EarlierPieceNames, TheRowsOfThisSourceOnlyEachOnce) {
  const QString source = QDir::current().filePath(QStringLiteral("in/talk.wav"));
  const std::vector<ManifestRow> rows{
      listed("one.wav", "in/talk.wav"),  // relative spelling of the same source
      listed("two.wav", source.toUtf8().constData()),
      listed("other.wav", "in/other.wav"),      // another source's piece
      listed("../outside.wav", "in/talk.wav"),  // leaves the folder: never followed
      listed("/etc/passwd", "in/talk.wav"),
      listed("one.wav", "in/./talk.wav"),  // listed twice
      listed("three.wav", ""),             // no source: not ours
  };
  EXPECT_EQ(earlier_piece_names(rows, source), (QStringList{"one.wav", "two.wav"}));
  EXPECT_EQ(earlier_piece_names(rows, QStringLiteral("in/nothing.wav")), QStringList());
}

TEST(PiecesToRemove, EarlierPiecesNotMadeAgainAndNotInUse) {
  struct Case {
    const char* name;
    QStringList earlier;
    QStringList targets;
    QSet<QString> in_use;
    QStringList removed;
  };
  const Case cases[] = {
      {"all_made_again", {"/o/a.wav", "/o/b.wav"}, {"/o/b.wav", "/o/a.wav"}, {}, {}},
      {"fewer_lines",
       {"/o/a.wav", "/o/b.wav", "/o/c.wav"},
       {"/o/a.wav"},
       {},
       {"/o/b.wav", "/o/c.wav"}},
      {"same_path_spelt_otherwise", {"/o/a.wav"}, {"/o/./a.wav"}, {}, {}},
      {"another_source_took_the_name", {"/o/a.wav", "/o/b.wav"}, {}, {"/o/b.wav"}, {"/o/a.wav"}},
      {"nothing_earlier", {}, {"/o/a.wav"}, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pieces_to_remove(c.earlier, c.targets,
                               [&](const QString& path) { return c.in_use.contains(path); }),
              c.removed)
        << c.name;
  }
}

// The count in "[清单] 替换上次运行的 N 个片段": the earlier pieces written again
// or really removed, not those another source holds or that were gone.
TEST(ReplaceEarlierPieces, CountsWhatWasWrittenAgainOrRemoved) {
  QTemporaryDir dir;
  const auto piece = [&](const char* name) { return dir.filePath(QString::fromUtf8(name)); };
  for (const char* name : {"again.wav", "dropped.wav", "held.wav"}) {
    QFile file(piece(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  const QStringList earlier{piece("again.wav"), piece("dropped.wav"), piece("held.wav"),
                            piece("gone.wav")};
  EXPECT_EQ(replace_earlier_pieces(earlier, {piece("again.wav"), piece("new.wav")},
                                   [&](const QString& path) { return path == piece("held.wav"); }),
            2);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"again.wav", "held.wav"}));
}

// On disk: only regular files the manifest lists for this source, never a
// link, a missing file, the source itself, the manifest and its backup, or
// anything outside the folder.
TEST(EarlierPieces, ListedRegularFilesOfThisSourceInsideTheFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QDir root(dir.path());
  ASSERT_TRUE(root.mkpath(QStringLiteral("out")));
  const QString out = root.filePath(QStringLiteral("out"));
  const QString source = QDir(out).filePath(QStringLiteral("talk.wav"));  // a source inside it
  for (const char* name : {"out/a.wav", "out/b.wav", "out/talk.wav", "outside.wav", "out/o.wav",
                           "out/metadata.csv.bak"}) {
    QFile file(root.filePath(QString::fromUtf8(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name;
  }
  ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("outside.wav")),
                          QDir(out).filePath(QStringLiteral("link.wav"))));
  EXPECT_EQ(earlier_pieces(out, source), QStringList());  // no manifest yet

  QFile manifest(QDir(out).filePath(QStringLiteral("metadata.csv")));
  ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
  const QString rows = QStringLiteral(
                           "file_name,source\n"
                           "a.wav,{s}\nb.wav,{s}\nmissing.wav,{s}\nlink.wav,{s}\ntalk.wav,{s}\n"
                           "../outside.wav,{s}\no.wav,/elsewhere/talk.wav\nmetadata.csv,{s}\n"
                           "metadata.csv.bak,{s}\n")
                           .replace(QStringLiteral("{s}"), source);
  manifest.write(rows.toUtf8());
  manifest.close();
  EXPECT_EQ(earlier_pieces(out, source),
            (QStringList{QDir(out).filePath("a.wav"), QDir(out).filePath("b.wav")}));

  SplitSettings settings;
  settings.output_dir = dir.path();
  EXPECT_EQ(earlier_pieces_for(settings, QStringLiteral("/x/talk.wav")), QStringList());
  // The output folder of a run into dir: its split_output, with its own manifest.
  const QString nested = root.filePath(QStringLiteral("split_output"));
  ASSERT_TRUE(root.mkpath(QStringLiteral("split_output")));
  ASSERT_TRUE(QFile::copy(manifest.fileName(), QDir(nested).filePath("metadata.csv")));
  QFile piece(QDir(nested).filePath("a.wav"));
  ASSERT_TRUE(piece.open(QIODevice::WriteOnly));
  piece.close();
  EXPECT_EQ(earlier_pieces_for(settings, source), QStringList());  // no manifest option
  settings.write_manifest = true;
  EXPECT_EQ(earlier_pieces_for(settings, source), QStringList{QDir(nested).filePath("a.wav")});
}

}  // namespace
}  // namespace mediasplit
