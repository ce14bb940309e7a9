// Tests manifest CSV writing, reading back and merging rows from earlier runs.
#include "outputs/manifest_rows.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QSet>

#include "media/qstring_printer.h"

namespace mediasplit {
namespace {

// Builds both the input and the expected rows of the tests below, so that a case spells out only
// the fields it is about. Silence and score left out stay absent, which is not the same as zero:
// the writer gives an absent value an empty cell.
ManifestRow row(const char* file_name, const char* source, double start, double end,
                const char* text = "", const char* method = "subtitle_items",
                std::optional<int> silence = std::nullopt,
                std::optional<LineScore> score = std::nullopt) {
  return ManifestRow{QString::fromUtf8(file_name), QString::fromUtf8(source), start,   end,
                     QString::fromUtf8(text),      QString::fromUtf8(method), silence, score};
}

TEST(ManifestText, HeaderFirstThenOneQuotedWhereNeededRowPerClip) {
  const std::vector<ManifestRow> rows{
      row("a_part1.mp3", "/in/a.mp3", 0.0, 2.5, "", "equal_parts"),
      row("你好，世界.mp3", "/in/talk.mp3", 1.2, 3.0, "你好，世界", "subtitle_items", 0,
          LineScore{0.0624, 2.5}),
      row("say.mp3", "/in/x, y.mp3", 0.25, 1.125, "he said \"hi\"\nand left", "subtitle_items", 390,
          LineScore{1.0, 14.857142}),
      row("pad.mp3", "/in/p.mp3", 3.0, 4.0, " padded ")};
  EXPECT_EQ(
      manifest_text(rows),
      QString::fromUtf8("file_name,source,start,end,duration,text,method,boundary_silence_ms,"
                        "align_score,chars_per_second\n"
                        "a_part1.mp3,/in/a.mp3,0.000,2.500,2.500,,equal_parts,,,\n"
                        "你好，世界.mp3,/in/talk.mp3,1.200,3.000,1.800,你好，世界,subtitle_items,0,"
                        "0.062,2.50\n"
                        "say.mp3,\"/in/x, y.mp3\",0.250,1.125,0.875,\"he said \"\"hi\"\"\nand "
                        "left\",subtitle_items,390,1.000,14.86\n"
                        "pad.mp3,/in/p.mp3,3.000,4.000,1.000,\" padded \",subtitle_items,,,\n"));
}

// A German number has a decimal comma, so 1.5 would become 1,500 and split into two cells,
// shifting every column after it.
TEST(ManifestText, TimesIgnoreTheLocale) {
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const QString text = manifest_text({row("a.mp3", "a", 1.5, 12345.25)});
  // The default locale belongs to the whole process, so it is put back before the check and later
  // tests do not run under the German one.
  QLocale::setDefault(before);
  EXPECT_TRUE(
      text.endsWith(QStringLiteral("a.mp3,a,1.500,12345.250,12343.750,,subtitle_items,,,\n")))
      << text.toStdString();
}

TEST(ManifestText, ReadsBackWhatItWrote) {
  const std::vector<ManifestRow> rows{
      row("a.mp3", "/in/a, b.mp3", 1.5, 2.25, "line \"one\"\r\nnext", "subtitle_items", 60,
          LineScore{0.25, 12.5}),
      row("b.mp3", "/in/b.mp3", 0.0, 10.0, "", "fixed_seconds")};
  EXPECT_EQ(manifest_rows_from_text(manifest_text(rows)), rows);
}

TEST(ParseCsv, QuotesLineEndsAndByteOrderMark) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<QStringList> records;
  };
  // A final line break adds no empty record, and a last line without one still counts. Two commas
  // alone make three empty fields. The byte order mark has to go, or the first column would no
  // longer be called "file_name" and a lookup by name would miss it. Its literal is split because
  // "f" is a hex digit and would otherwise be read as part of the \xBF escape.
  const Case cases[] = {
      {"plain", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"crlf_and_no_final_break", "a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}},
      {"empty_fields", ",,\n", {{"", "", ""}}},
      {"quoted_comma_quote_break",
       "\"x,y\",\"say \"\"hi\"\"\",\"1\n2\"\n",
       {{"x,y", "say \"hi\"", "1\n2"}}},
      {"bom",
       "\xEF\xBB\xBF"
       "file_name\nz\n",
       {{"file_name"}, {"z"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_csv(QString::fromUtf8(c.text)), c.records) << c.name;
  }
}

TEST(ManifestRowsFromText, FindsColumnsByNameAndSkipsRowsWithoutFile) {
  const QString text = QStringLiteral(
      "text,file_name,start,end,extra\n"
      "hello,h.mp3,1.000,2.000,x\n"
      "orphan,,3.000,4.000,y\n");
  const std::vector<ManifestRow> rows = manifest_rows_from_text(text);
  // Stops here on a wrong count, since the checks below index rows[0].
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].file_name, QStringLiteral("h.mp3"));
  EXPECT_EQ(rows[0].text, QStringLiteral("hello"));
  EXPECT_DOUBLE_EQ(rows[0].end, 2.0);
  // The text has no such column, so the value is absent rather than 0.
  EXPECT_FALSE(rows[0].boundary_silence_ms.has_value());
}

TEST(MergeManifestRows, ReplacesRewrittenKeepsOthersDropsVanished) {
  const std::vector<ManifestRow> earlier{
      row("a_part1.mp3", "/in/a.mp3", 0.0, 5.0, "", "fixed_seconds"),
      row("a_part2.mp3", "/in/a.mp3", 5.0, 10.0, "", "fixed_seconds"),
      row("b_part1.mp3", "/in/b.mp3", 0.0, 5.0, "", "fixed_seconds"),
      row("gone.mp3", "/in/c.mp3", 0.0, 1.0)};
  const std::vector<ManifestRow> written{
      row("a_part1.mp3", "/in/a.mp3", 0.0, 2.0, "", "equal_parts"),
      row("a_part2.mp3", "/in/a.mp3", 2.0, 4.0, "", "equal_parts")};
  const QSet<QString> on_disk{QStringLiteral("a_part1.mp3"), QStringLiteral("a_part2.mp3"),
                              QStringLiteral("b_part1.mp3")};
  // The merge asks about the bare file name as the row holds it, not about a full path.
  const auto exists = [&](const QString& name) { return on_disk.contains(name); };
  // b_part1.mp3 was not written again but is still on disk, so its earlier row stays; gone.mp3 is
  // not, so its row goes.
  EXPECT_EQ(merge_manifest_rows(earlier, written, exists),
            (std::vector<ManifestRow>{written[0], written[1], earlier[2]}));
}

// Columns of the user's own come back in their order with their values, and
// a piece written again keeps its values; a text without "file_name" is no
// manifest.
TEST(ManifestTable, ColumnsOfTheUsersOwnAreKeptThroughAMerge) {
  const std::optional<ManifestTable> table = manifest_table_from_text(
      QString::fromUtf8("speaker,file_name,start,note\n张三,a.mp3,1.5,\"x, y\"\n,b.mp3,0,\n"));
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->extra_columns, (QStringList{"speaker", "note"}));
  ASSERT_EQ(table->rows.size(), 2u);
  EXPECT_EQ(table->rows[0].extra,
            (QMap<QString, QString>{{"speaker", QString::fromUtf8("张三")}, {"note", "x, y"}}));
  // Both of this row's own cells are empty, and empty values are not stored in the map.
  EXPECT_TRUE(table->rows[1].extra.isEmpty());

  // The new row for a.mp3 brings no extra values; the merge has to carry them over from the
  // earlier row of that name.
  const std::vector<ManifestRow> merged = merge_manifest_rows(
      table->rows, {row("a.mp3", "", 0.0, 1.0)}, [](const QString&) { return true; });
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].file_name, QStringLiteral("a.mp3"));
  EXPECT_EQ(merged[0].end, 1.0);
  EXPECT_EQ(merged[0].extra, table->rows[0].extra);
  // The user's columns go after the fixed ones, even though "speaker" came first in the text read.
  // The row of b.mp3 had no end or method column, so it gets 0.000 and an empty method.
  EXPECT_EQ(manifest_text(merged, table->extra_columns),
            QString::fromUtf8("file_name,source,start,end,duration,text,method,"
                              "boundary_silence_ms,align_score,chars_per_second,speaker,note\n"
                              "a.mp3,,0.000,1.000,1.000,,subtitle_items,,,,张三,\"x, y\"\n"
                              "b.mp3,,0.000,0.000,0.000,,,,,,,\n"));

  // No value means "not a manifest", which a caller must tell apart from an empty text: that one
  // gives a table.
  EXPECT_FALSE(manifest_table_from_text(u"name,size\nx,1\n").has_value());
  EXPECT_TRUE(manifest_table_from_text(u"").has_value());
}

// A name given out twice in one run: the piece on disk is the later one.
TEST(MergeManifestRows, APieceWrittenTwiceKeepsItsLaterRow) {
  const std::vector<ManifestRow> written{row("a.mp3", "/in/a.mp3", 0.0, 1.0, "first"),
                                         row("b.mp3", "/in/a.mp3", 1.0, 2.0),
                                         row("a.mp3", "/in/a.mp3", 0.0, 1.0, "second")};
  // Nothing counts as being on disk, yet the written rows stay: the check applies to earlier rows
  // only.
  const auto none = [](const QString&) { return false; };
  EXPECT_EQ(merge_manifest_rows({}, written, none),
            (std::vector<ManifestRow>{written[2], written[1]}));
}

// a1 and b1 both start at 0.0, so the source decides between them; within /in/b.mp3 the start puts
// b1 before b2, although b2 arrived first.
TEST(MergeManifestRows, OrdersBySourceThenStartWhateverTheArrival) {
  const std::vector<ManifestRow> written{row("b2", "/in/b.mp3", 2.0, 3.0),
                                         row("a1", "/in/a.mp3", 0.0, 1.0),
                                         row("b1", "/in/b.mp3", 0.0, 2.0)};
  const auto none = [](const QString&) { return false; };
  const std::vector<ManifestRow> merged = merge_manifest_rows({}, written, none);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].file_name, QStringLiteral("a1"));
  EXPECT_EQ(merged[1].file_name, QStringLiteral("b1"));
  EXPECT_EQ(merged[2].file_name, QStringLiteral("b2"));
}

TEST(ManifestRow, FromAPieceReport) {
  PieceReport piece{QStringLiteral("/in/talk.mp3"),
                    QStringLiteral("/out/split_output/你好.mp3"),
                    1.0,
                    2.5,
                    QStringLiteral("你好"),
                    SplitMethod::SubtitleItems,
                    120,
                    LineScore{0.75, 1.25}};
  // The row keeps only the last part of the piece's path as its file name, but the source's full
  // path.
  EXPECT_EQ(manifest_row(piece), row("你好.mp3", "/in/talk.mp3", 1.0, 2.5, "你好", "subtitle_items",
                                     120, LineScore{0.75, 1.25}));
  // Without a label the text is empty, and the cleared silence and score stay absent in the row.
  piece.label.reset();
  piece.method = SplitMethod::RandomSeconds;
  piece.boundary_silence_ms.reset();
  piece.score.reset();
  EXPECT_EQ(manifest_row(piece), row("你好.mp3", "/in/talk.mp3", 1.0, 2.5, "", "random_seconds"));
  // Where reading the piece back told where it lies, the row has its real times.
  piece.real_start = 0.977;
  // With both real times set, they replace the planned 1.0 and 2.5 in the row.
  piece.real_end = 2.503;
  EXPECT_EQ(manifest_row(piece),
            row("你好.mp3", "/in/talk.mp3", 0.977, 2.503, "", "random_seconds"));
}

}  // namespace
}  // namespace mediasplit
