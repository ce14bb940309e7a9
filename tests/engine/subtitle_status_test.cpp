// What a subtitle run shows besides its pieces: the speech analysis in the
// title, a chosen cue file that is missing, and a stop during the analysis.

#include <gtest/gtest.h>

#include "engine/batch_engine.h"
#include "engine_fixture.h"

namespace mediasplit::testing {
namespace {

using SubtitleStatusTest = EngineFixture;

// The leading newline starts the log on a line of its own below gtest's failure message.
std::string dump(const QStringList& lines) { return "\n" + lines.join('\n').toStdString(); }

// The expression lets the tone through while mod(t, 2.5) is below 1, so over 10 s it sounds at
// 0-1, 2.5-3.5, 5-6 and 7.5-8.5 s. Those four bursts match the four-line cue texts below, one
// burst for each line. The commas inside mod() and lt() are escaped because a bare comma separates
// filters in an ffmpeg filter graph.
QString bursts_10s() {
  return test_media(
      QStringLiteral("bursts_4x1s_10s.mp3"),
      {"-f", "lavfi", "-i", "aevalsrc=0.6*sin(2*PI*330*t)*lt(mod(t\\,2.5)\\,1):s=16000:d=10", "-ac",
       "1", "-c:a", "libmp3lame"});
}

// A copy of the speech-like medium in the input folder.
QString speech_medium(const QTemporaryDir& dir, const QString& name) {
  // QFile::copy neither creates folders nor overwrites a file, so "in" must already exist and
  // `name` must be new there.
  const QString path = dir.filePath(QStringLiteral("in/") + name);
  EXPECT_TRUE(QFile::copy(bursts_10s(), path));
  return path;
}

// ASSERT_TRUE needs a function returning void, and its failure leaves only this helper, not the
// calling test. The file is flushed and closed when `file` goes out of scope, so a run started
// afterwards reads all of it.
void write_file(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
}

TEST_F(SubtitleStatusTest, TitleNamesTheFileWhoseSpeechIsAnalysedBeforeItsPieces) {
  const QString medium = speech_medium(dir_, QStringLiteral("talk.mp3"));
  write_file(dir_.filePath(QStringLiteral("in/lines.txt")), "one\ntwo\nthree\nfour\n");
  // lines.txt does not share the medium's name, so it has to be chosen here; it would not be found
  // as a sidecar of talk.mp3.
  front_end_.change_settings([&](SplitSettings& s) {
    s.split_method = SplitMethod::SubtitleItems;
    s.segment_file = dir_.filePath(QStringLiteral("in/lines.txt"));
  });
  BatchEngine engine(front_end_);
  engine.start_processing(front_end_.request({medium}, QStringLiteral("1")));
  ASSERT_TRUE(front_end_.wait_for_run_end());
  // Both searches run over this one copy, so their iterators can be compared by position.
  const auto events = front_end_.events();
  const auto analysing = std::find_if(events.begin(), events.end(), [](const auto& e) {
    return e.kind == TestFrontEnd::Event::Kind::Status &&
           e.text == QStringLiteral("正在分析语音停顿: talk.mp3");
  });
  const auto first_piece = std::find_if(events.begin(), events.end(), [](const auto& e) {
    return e.kind == TestFrontEnd::Event::Kind::PieceDone;
  });
  ASSERT_NE(analysing, events.end()) << front_end_.statuses().join(' ').toStdString();
  // Without this check a missing piece event would give the end position, and the order test below
  // would pass for nothing.
  ASSERT_NE(first_piece, events.end());
  EXPECT_LT(analysing - events.begin(), first_piece - events.begin());
  EXPECT_EQ(front_end_.statuses().last(), QStringLiteral("处理完成"));
}

// A timed cue file needs no analysis: no such status.
TEST_F(SubtitleStatusTest, TimedCueFileShowsNoAnalysis) {
  // talk.srt has the medium's base name, so it is picked up with no cue file chosen.
  const QString medium = media_file(QStringLiteral("talk.mp3"));
  write_file(dir_.filePath(QStringLiteral("in/talk.srt")),
             "1\n00:00:00,000 --> 00:00:01,000\nhi\n");
  front_end_.change_settings([](SplitSettings& s) { s.split_method = SplitMethod::SubtitleItems; });
  BatchEngine engine(front_end_);
  engine.start_processing(front_end_.request({medium}, QStringLiteral("1")));
  ASSERT_TRUE(front_end_.wait_for_run_end());
  for (const QString& status : front_end_.statuses()) {
    EXPECT_FALSE(status.startsWith(QStringLiteral("正在分析语音停顿"))) << status.toStdString();
  }
}

// A chosen cue file that does not exist is said once per run, before the
// estimates; each medium then uses its own sidecar.
TEST_F(SubtitleStatusTest, MissingChosenCueFileIsLoggedOnceBeforeTheEstimates) {
  const QStringList media = media_files({"a.mp3", "b.mp3"});
  // Two cues for each of two media give the estimated total of 4 that the notice must precede.
  for (const QString& name : {QStringLiteral("a.srt"), QStringLiteral("b.srt")}) {
    write_file(dir_.filePath(QStringLiteral("in/") + name),
               "1\n00:00:00,000 --> 00:00:01,000\nhi\n\n2\n00:00:01,000 --> 00:00:02,000\nyo\n");
  }
  const QString missing = dir_.filePath(QStringLiteral("gone.srt"));
  front_end_.change_settings([&](SplitSettings& s) {
    s.split_method = SplitMethod::SubtitleItems;
    // The path is wrapped in blanks and quotes, yet the notice is expected to show it bare.
    s.segment_file = QStringLiteral("  \"") + missing + QStringLiteral("\" ");
  });
  BatchEngine engine(front_end_);
  engine.start_processing(front_end_.request(media, QStringLiteral("2")));
  ASSERT_TRUE(front_end_.wait_for_run_end());
  flush(engine, front_end_);
  const QStringList lines = front_end_.log_lines();
  const QString notice =
      QStringLiteral("[字幕] 指定的分割依据文件不存在，改用同名字幕: ") + missing;
  EXPECT_EQ(count_of(lines, notice), 1) << dump(lines);
  EXPECT_LT(index_of(lines, notice), index_of(lines, QStringLiteral("预估总片段数: 4")))
      << dump(lines);
  EXPECT_TRUE(lines.contains(QStringLiteral("成功处理: a.mp3"))) << dump(lines);
  EXPECT_TRUE(lines.contains(QStringLiteral("成功处理: b.mp3"))) << dump(lines);
}

// A stop while the medium is converted for the analysis: nothing is cut and
// the file is reported stopped, not processed.
TEST_F(SubtitleStatusTest, StopDuringTheAnalysisReportsTheFileStopped) {
  FakeTools tools;
  tools.set_default("ffprobe", real_tool());
  tools.set_default("ffmpeg", real_tool());
  // Only the first ffmpeg call is held; later ones would fall back to the default real tool and
  // really cut pieces.
  tools.script("ffmpeg", {held_real_tool()});  // call 1: the conversion to WAV
  const QString medium = speech_medium(dir_, QStringLiteral("talk.mp3"));
  write_file(dir_.filePath(QStringLiteral("in/talk.txt")), "one\ntwo\nthree\nfour\n");
  front_end_.change_settings([](SplitSettings& s) { s.split_method = SplitMethod::SubtitleItems; });
  BatchEngine engine(front_end_);
  engine.start_processing(front_end_.request({medium}, QStringLiteral("1")));
  // Stopping only once the call is held makes sure the stop lands inside the analysis, not before
  // it.
  ASSERT_TRUE(tools.wait_until_held("ffmpeg", 1));
  engine.stop_processing();
  // The UI must be released while ffmpeg is still held, so this wait comes before the release.
  ASSERT_TRUE(front_end_.wait_for_ui_state(false));
  tools.release("ffmpeg");
  ASSERT_TRUE(front_end_.wait_for_run_end());
  flush(engine, front_end_);
  const QStringList lines = front_end_.log_lines();
  EXPECT_TRUE(lines.contains(QStringLiteral("已停止: talk.mp3（已完成 0/4 个片段）")))
      << dump(lines);
  // The conversion is the one call; any cut would have raised the count.
  EXPECT_EQ(tools.call_count("ffmpeg"), 1);
  // A folder that was never created also lists as empty, and QDir::Files leaves out hidden files.
  EXPECT_TRUE(QDir(split_output()).entryList(QDir::Files).isEmpty());
  EXPECT_EQ(front_end_.run_summaries().front().stopped, 1);
}

}  // namespace
}  // namespace mediasplit::testing
