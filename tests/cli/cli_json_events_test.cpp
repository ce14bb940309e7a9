// mediasplit-cli --log-format json: standard output as JSON lines.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "cli/json_events.h"
#include "cli_process.h"

namespace mediasplit {
namespace {

using testing::CliResult;
using testing::copy_medium;
using testing::run_cli;
using testing::wav_seconds;

// The keys appear in this order (QJsonObject would sort them), each once.
bool keys_in_order(const QString& line, const QStringList& keys) {
  // Each search starts where the last match ended. In {"event":"log","text":"x"} the key "event":
  // is found at 1 and is 8 characters long, so "text": is sought from 9 and found at 15. Keys that
  // are not asked for may stand in between.
  qsizetype from = 0;
  for (const QString& key : keys) {
    // With its quotes and colon the pattern can't match inside a string value, where JSON puts a
    // backslash before each quote.
    const QString quoted = QLatin1Char('"') + key + QStringLiteral("\":");
    const qsizetype at = line.indexOf(quoted, from);
    // Either the key is missing or it stands before one that should precede it.
    if (at < 0) {
      return false;
    }
    from = at + quoted.size();
  }
  return true;
}

// One good and one broken file: every line is a JSON object, the log lines,
// pieces and files come as their events, and one run event closes the stream.
TEST(CliJsonEvents, ARunWithOneFailureParsedLineByLine) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString good = copy_medium(wav_seconds("4"), dir.path(), "good.wav");
  const QString broken = dir.filePath("broken.wav");
  {
    // The block closes the file, which flushes its bytes to disk before the program reads it.
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not audio");
  }
  // One job and two parts: the 4 s file gives pieces 0 to 2 and 2 to 4, the times checked below.
  const CliResult result =
      run_cli({"--log-format", "json", "-j", "1", "--parts", "2", good, broken});
  EXPECT_EQ(result.exit_code, 1) << result.err.toStdString();  // as in text form

  QStringList logs;
  std::vector<QJsonObject> pieces;
  std::vector<QJsonObject> files;
  std::vector<QJsonObject> runs;
  for (const QString& line : result.out_lines) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    ASSERT_TRUE(document.isObject()) << line.toStdString();
    const QJsonObject event = document.object();
    const QString kind = event.value("event").toString();
    // Checked before each line is sorted, so the run event has to be the last line, and a second
    // one would fail here too.
    ASSERT_TRUE(runs.empty()) << "after the run event: " << line.toStdString();
    if (kind == "log") {
      EXPECT_TRUE(keys_in_order(line, {"event", "text"})) << line.toStdString();
      logs << event.value("text").toString();
    } else if (kind == "piece") {
      EXPECT_TRUE(keys_in_order(line, {"event", "file", "target", "start", "end", "text"}))
          << line.toStdString();
      pieces.push_back(event);
    } else if (kind == "file") {
      EXPECT_TRUE(keys_in_order(line, {"event", "file", "outcome", "error"})) << line.toStdString();
      files.push_back(event);
    } else if (kind == "run") {
      EXPECT_TRUE(
          keys_in_order(line, {"event", "version", "processed", "copied", "failed", "stopped"}))
          << line.toStdString();
      runs.push_back(event);
    } else {
      // A new kind of event has to be added to this chain, with its key order, before the test
      // accepts it.
      ADD_FAILURE() << line.toStdString();
    }
  }

  EXPECT_TRUE(logs.contains("成功处理: good.wav")) << logs.join('\n').toStdString();
  EXPECT_TRUE(logs.contains("共 2 个文件：成功 1，复制 0，失败 1"));

  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].value("file").toString(), good);
  EXPECT_EQ(pieces[0].value("target").toString(), dir.filePath("split_output/good_part1.wav"));
  EXPECT_EQ(pieces[0].value("start").toDouble(), 0.0);
  EXPECT_EQ(pieces[0].value("end").toDouble(), 2.0);
  // A piece cut by time has no cue text; the key is still there, with null as its value.
  EXPECT_TRUE(pieces[0].value("text").isNull());
  EXPECT_EQ(pieces[1].value("start").toDouble(), 2.0);
  EXPECT_EQ(pieces[1].value("end").toDouble(), 4.0);

  ASSERT_EQ(files.size(), 2u);
  // The two file events are told apart by path, so the test doesn't depend on which file is
  // reported first.
  const QJsonObject& first = files[0].value("file").toString() == good ? files[0] : files[1];
  const QJsonObject& second = files[0].value("file").toString() == good ? files[1] : files[0];
  EXPECT_EQ(first.value("outcome").toString(), "processed");
  EXPECT_TRUE(first.value("error").isNull());
  EXPECT_EQ(second.value("file").toString(), broken);
  EXPECT_EQ(second.value("outcome").toString(), "failed");
  // The wording of the error is left open. What matters is that there is one, and that the log
  // line checked next carries the same words.
  EXPECT_FALSE(second.value("error").toString().isEmpty());
  // The log names the same failure in words.
  EXPECT_TRUE(logs.contains("处理失败 [broken.wav]: " + second.value("error").toString()));

  ASSERT_EQ(runs.size(), 1u);
  // Comparing whole objects ignores key order but refuses missing or extra fields. This also
  // covers manifests_failed, which the key list in the loop leaves out.
  EXPECT_EQ(runs[0], (QJsonObject{{"event", "run"},
                                  {"version", 1},
                                  {"processed", 1},
                                  {"copied", 0},
                                  {"failed", 1},
                                  {"stopped", 0},
                                  {"manifests_failed", 0}}));

  // Piece times as the plan gives them: six decimals.
  const QRegularExpression six_decimals(R"("start":\d+\.\d{6},"end":\d+\.\d{6},)");
  // This looks at the raw line because parsing loses the form: 2.000000 and 2 give the same
  // number. The prefix relies on "event" being the first key.
  for (const QString& line : result.out_lines) {
    if (line.startsWith(R"({"event":"piece")")) {
      EXPECT_TRUE(six_decimals.match(line).hasMatch()) << line.toStdString();
    }
  }
  // --help names every field of every event seen, within its event's entry.
  const QString help = run_cli({"--help"}).out;
  const qsizetype section = help.indexOf("JSON events");
  ASSERT_GE(section, 0) << help.toStdString();
  // One event of each kind stands for the rest. front() needs a non-empty list, which the size
  // assertions above guarantee.
  for (const auto* events : {&pieces, &files, &runs}) {
    const QString kind = events->front().value("event").toString();
    const qsizetype entry = help.indexOf("{\"event\":\"" + kind + "\"", section);
    ASSERT_GE(entry, 0) << kind.toStdString();
    // The entry is cut at its first closing brace, so a field described only under another event
    // doesn't count. An example object nested in the help entry would end it too early.
    const QString described = help.mid(entry, help.indexOf('}', entry) - entry);
    for (const QString& key : events->front().keys()) {
      EXPECT_TRUE(described.contains("\"" + key + "\""))
          << kind.toStdString() << ": " << key.toStdString();
    }
  }
}

TEST(CliJsonEvents, UnknownFormatIsAUsageError) {
  // Status 2 with this message shows that the format is refused as a usage error, whatever the
  // path names.
  const CliResult result = run_cli({"--log-format", "xml", "x.wav"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_TRUE(result.err.contains("invalid log format 'xml' (choose text or json)"))
      << result.err.toStdString();
}

TEST(JsonEvents, EscapesTextAndKeepsKeyOrder) {
  // The texts hold a quote, a line feed, a tab and a backslash, which must be escaped, and Chinese
  // characters, which must come out as they are. The split method has no field in the event.
  PieceReport piece{QStringLiteral("/in/a \"b\".wav"), QStringLiteral("/out/x\ny.wav"), 1.0, 2.25,
                    QStringLiteral("你好\t\\"),        SplitMethod::SubtitleItems,      30};
  EXPECT_EQ(json_piece_event(piece),
            QString::fromUtf8("{\"event\":\"piece\",\"file\":\"/in/a \\\"b\\\".wav\","
                              "\"target\":\"/out/x\\ny.wav\",\"start\":1.000000,\"end\":2.250000,"
                              "\"text\":\"你好\\t\\\\\"}"));
  // A line of a plain text carries its score after its text.
  piece.score = LineScore{0.4567, 11.117};
  // The score is rounded to three decimals and the rate to two: 0.4567 becomes 0.457 and 11.117
  // becomes 11.12. Without a score, as above, both keys are absent and not null.
  EXPECT_EQ(json_piece_event(piece),
            QString::fromUtf8("{\"event\":\"piece\",\"file\":\"/in/a \\\"b\\\".wav\","
                              "\"target\":\"/out/x\\ny.wav\",\"start\":1.000000,\"end\":2.250000,"
                              "\"text\":\"你好\\t\\\\\",\"align_score\":0.457,"
                              "\"chars_per_second\":11.12}"));
  // A control character with no short escape takes the four-digit form; written raw it would make
  // the line invalid JSON.
  EXPECT_EQ(json_log_event(QStringLiteral("a\u0001")),
            QStringLiteral("{\"event\":\"log\",\"text\":\"a\\u0001\"}"));
  // A stopped file has no error to tell: the text set in the report is dropped for null, and the
  // two counts don't appear in the event.
  EXPECT_EQ(
      json_file_event(FileReport{QStringLiteral("f"), FileReport::Outcome::Stopped,
                                 QStringLiteral("ignored"), 1, 2}),
      QStringLiteral("{\"event\":\"file\",\"file\":\"f\",\"outcome\":\"stopped\",\"error\":null}"));
}

}  // namespace
}  // namespace mediasplit
