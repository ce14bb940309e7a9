// Runs of the "subtitle_items" method through the batch engine, headless,
// with the real ffmpeg/ffprobe on generated media.

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "plan/split_settings.h"
#include "engine/batch_engine.h"
#include "support/test_files.h"
#include "support/test_front_end.h"
#include "support/test_media.h"

namespace mediasplit {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using testing::TestFrontEnd;
using ::testing::UnorderedElementsAre;

const QString kNoCueFile = QStringLiteral(
    "未找到分割依据文件；可手动选择 .txt / .srt / .vtt / .lrc，或将同名文件放到媒体文件旁边");

// 5 s of tone: timed cues cut it anywhere.
QString tone_5s() { return testing::test_media(QStringLiteral("sine_5s.mp3")); }

// Four 1 s tone bursts separated by 1.5 s of silence, as speech with pauses.
QString bursts_10s() {
  return testing::test_media(
      QStringLiteral("bursts_4x1s_10s.mp3"),
      {"-f", "lavfi", "-i", "aevalsrc=0.6*sin(2*PI*330*t)*lt(mod(t\\,2.5)\\,1):s=16000:d=10", "-ac",
       "1", "-c:a", "libmp3lame"});
}

// One SubRip file from (start, end, text) triples.
QByteArray srt(std::initializer_list<std::tuple<const char*, const char*, const char*>> cues) {
  QByteArray text;
  int number = 0;
  for (const auto& [start, end, words] : cues) {
    text += QByteArray::number(++number) + "\n" + start + " --> " + end + "\n" + words + "\n\n";
  }
  return text;
}

bool any_line_contains(const QStringList& log, const QString& part) {
  return std::any_of(log.begin(), log.end(),
                     [&](const QString& line) { return line.contains(part); });
}

// gtest shows a QStringList as bytes; failures print the log as text.
std::string dump(const QStringList& lines) { return "\n" + lines.join('\n').toStdString(); }

class SubtitleRun : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  QString path(const QString& relative) const { return dir_.filePath(relative); }

  QString write(const QString& relative, const QByteArray& content) const {
    return testing::write_file(path(relative), content);
  }

  // A copy of generated media under the name the test needs (sidecars follow it).
  QString medium(const QString& relative, const QString& generated) const {
    QDir().mkpath(QFileInfo(path(relative)).path());
    EXPECT_TRUE(QFile::copy(generated, path(relative)));
    return path(relative);
  }

  // Runs the method over `media` with the cue-file field `segment_file` and
  // waits for the run's end; returns the log.
  QStringList run(const QStringList& media, const QString& segment_file = {}) {
    SplitSettings settings;
    settings.split_method = SplitMethod::SubtitleItems;
    settings.segment_file = segment_file;
    settings.open_folder = false;
    TestFrontEnd front_end(TestFrontEnd::Mode::OwnThread, settings);
    {
      BatchEngine engine(front_end);
      engine.start_processing(front_end.request(media, QStringLiteral("2")));
      EXPECT_TRUE(front_end.wait_for_status(QStringLiteral("处理完成")));
      EXPECT_TRUE(front_end.wait_for_ui_state(false));
    }
    events_ = front_end.events();
    return front_end.log_lines();
  }

  // The pieces in a medium's "split_output" folder.
  QStringList pieces(const QString& folder = {}) const {
    return QDir(path(folder.isEmpty() ? QStringLiteral("split_output")
                                      : folder + QStringLiteral("/split_output")))
        .entryList(QDir::Files, QDir::Name);
  }

  double piece_seconds(const QString& relative) const {
    return testing::decoded_seconds_for_test(path(relative));
  }

  // Index of the first event of `kind` that `pred` accepts, or -1.
  template <typename Pred>
  int first_event(TestFrontEnd::Event::Kind kind, Pred pred) const {
    for (size_t i = 0; i < events_.size(); ++i) {
      if (events_[i].kind == kind && pred(events_[i])) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  QTemporaryDir dir_;
  std::vector<TestFrontEnd::Event> events_;
};

TEST_F(SubtitleRun, SidecarSrtCutsOnePiecePerCueNamedAfterItsText) {
  const QString talk = medium("talk.mp3", tone_5s());
  write("talk.srt", srt({{"00:00:00,500", "00:00:01,500", "  Hello:  World?  "},
                         {"00:00:02,000", "00:00:03,500", "第二句"},
                         {"00:00:03,000", "00:00:03,600", "Hello: World?"},
                         {"00:00:04,000", "00:00:04,800", "-map"}}));

  const QStringList log = run({talk});

  EXPECT_THAT(log, Contains(QStringLiteral("预估总片段数: 4"))) << dump(log);
  const QString plan_line =
      QStringLiteral("[字幕分割-直接时间轴] talk.mp3 使用: talk.srt，共 4 段");
  EXPECT_THAT(log, Contains(plan_line)) << dump(log);
  EXPECT_THAT(log, Contains(QStringLiteral("成功处理: talk.mp3"))) << dump(log);
  // Equal labels get "__copy" names; a label that looks like an option is just a name.
  EXPECT_THAT(pieces(), UnorderedElementsAre("Hello_ World.mp3", "第二句.mp3",
                                             "Hello_ World__copy1.mp3", "-map.mp3"))
      << dump(pieces());
  EXPECT_NEAR(piece_seconds("split_output/Hello_ World.mp3"), 1.0, 0.1);
  EXPECT_NEAR(piece_seconds("split_output/第二句.mp3"), 1.5, 0.1);
  EXPECT_NEAR(piece_seconds("split_output/Hello_ World__copy1.mp3"), 0.6, 0.1);
  EXPECT_NEAR(piece_seconds("split_output/-map.mp3"), 0.8, 0.1);

  // The plan's line is shown before the first piece's progress.
  const int plan_at = first_event(TestFrontEnd::Event::Kind::Log,
                                  [&](const auto& event) { return event.text == plan_line; });
  const int first_piece_at = first_event(TestFrontEnd::Event::Kind::Progress,
                                         [](const auto& event) { return event.value > 0.0; });
  ASSERT_GE(plan_at, 0);
  ASSERT_GE(first_piece_at, 0);
  EXPECT_LT(plan_at, first_piece_at);

  // A second run into the same folder keeps the first run's pieces.
  run({talk});
  EXPECT_THAT(pieces(),
              UnorderedElementsAre("Hello_ World.mp3", "第二句.mp3", "Hello_ World__copy1.mp3",
                                   "-map.mp3", "Hello_ World__copy2.mp3", "第二句__copy1.mp3",
                                   "Hello_ World__copy3.mp3", "-map__copy1.mp3"))
      << dump(pieces());
}

TEST_F(SubtitleRun, TimedSidecarsWinOverPlainTextBesideTheMedium) {
  const QString a = medium("a/a.mp3", tone_5s());
  write("a/a.srt", srt({{"00:00:01,000", "00:00:02,000", "from srt"}}));
  write("a/a.txt", "from txt\n");
  const QString b = medium("b/b.mp3", tone_5s());
  write("b/b.lrc", "[ti:title]\n[00:01.00]from lrc\n");
  write("b/b.txt", "from txt\n");

  const QStringList log = run({a, b});

  EXPECT_THAT(log, Contains(QStringLiteral("[字幕分割-直接时间轴] a.mp3 使用: a.srt，共 1 段")))
      << dump(log);
  EXPECT_THAT(log, Contains(QStringLiteral("[字幕分割-直接时间轴] b.mp3 使用: b.lrc，共 1 段")))
      << dump(log);
  EXPECT_THAT(pieces("a"), UnorderedElementsAre("from srt.mp3")) << dump(pieces("a"));
  // The last LRC line lasts 3 s.
  EXPECT_THAT(pieces("b"), UnorderedElementsAre("from lrc.mp3")) << dump(pieces("b"));
  EXPECT_NEAR(piece_seconds("b/split_output/from lrc.mp3"), 3.0, 0.1);
}

TEST_F(SubtitleRun, ChosenTextServesEveryMediumAlignedToItsSpeech) {
  const QStringList media = {medium("one/talk.mp3", bursts_10s()),
                             medium("two/talk.mp3", bursts_10s()),
                             medium("three/lecture.mp3", bursts_10s())};
  // The chosen file wins over a medium's own sidecar.
  write("two/talk.srt", srt({{"00:00:01,000", "00:00:02,000", "sidecar"}}));
  const QString lines = write("cues/lines.txt", "第一句\n\nsecond\n  third: part  \nfourth\n");

  const QStringList log = run(media, "  \"" + lines + "\" ");

  EXPECT_THAT(log, Contains(QStringLiteral("预估总片段数: 12"))) << dump(log);
  for (const QString& folder : QStringList{"one", "two", "three"}) {
    const QString name = folder == "three" ? "lecture.mp3" : "talk.mp3";
    EXPECT_EQ(log.count("[字幕分割-TXT停顿对齐] " + name + " 使用: lines.txt，共 4 段"),
              folder == "three" ? 1 : 2)
        << folder.toStdString();
    EXPECT_THAT(pieces(folder),
                UnorderedElementsAre("第一句.mp3", "second.mp3", "third_ part.mp3", "fourth.mp3"))
        << folder.toStdString() << dump(pieces(folder));
    // Each line gets its own burst: the pieces are about a second each, not 2.5 s.
    for (const QString& piece : pieces(folder)) {
      EXPECT_NEAR(piece_seconds(folder + "/split_output/" + piece), 1.0, 0.35)
          << piece.toStdString();
    }
  }
  EXPECT_FALSE(any_line_contains(log, QStringLiteral("处理失败"))) << log.join('\n').toStdString();
}

TEST_F(SubtitleRun, CuesAreClampedToTheMediumAndLateOnesDropped) {
  const QString talk = medium("talk.mp3", tone_5s());
  write("talk.srt", srt({{"00:00:01,000", "00:00:02,000", "inside"},
                         {"00:00:04,000", "00:00:07,000", "runs past the end"},
                         {"00:00:06,000", "00:00:08,000", "beyond the end"}}));

  const QStringList log = run({talk});

  // The estimate counts every cue; the plan keeps two.
  EXPECT_THAT(log, Contains(QStringLiteral("预估总片段数: 3"))) << dump(log);
  EXPECT_THAT(log,
              Contains(QStringLiteral("[字幕分割-直接时间轴] talk.mp3 使用: talk.srt，共 2 段")))
      << dump(log);
  EXPECT_THAT(pieces(), UnorderedElementsAre("inside.mp3", "runs past the end.mp3"))
      << dump(pieces());
  EXPECT_NEAR(piece_seconds("split_output/runs past the end.mp3"), 1.0, 0.1);
}

// A medium that fails before any piece is cut, and what the run shows for it.
struct FailingCase {
  const char* name;
  QByteArray srt_beside;  // written as talk.srt when not empty
  QByteArray txt_beside;  // written as talk.txt when not null
  const char* chosen;     // written as the chosen file when not null
  int estimate_total;
  bool estimate_fails;
  QString reason;
};

void PrintTo(const FailingCase& c, std::ostream* out) { *out << c.name; }

class SubtitleRunFailure : public SubtitleRun, public ::testing::WithParamInterface<FailingCase> {};

TEST_P(SubtitleRunFailure, MediumFailsWithTheReasonAndYieldsNoPieces) {
  const FailingCase& c = GetParam();
  const QString talk = medium("talk.mp3", tone_5s());
  if (!c.srt_beside.isEmpty()) {
    write("talk.srt", c.srt_beside);
  }
  if (!c.txt_beside.isNull()) {
    write("talk.txt", c.txt_beside);
  }
  const QString chosen =
      c.chosen ? write(c.chosen, srt({{"00:00:01,000", "00:00:02,000", "x"}})) : QString();

  const QStringList log = run({talk}, chosen);

  EXPECT_THAT(log, Contains("预估总片段数: " + QString::number(c.estimate_total))) << dump(log);
  if (c.estimate_fails) {
    EXPECT_THAT(log, Contains("[字幕预估失败] talk.mp3: " + c.reason)) << dump(log);
  } else {
    EXPECT_FALSE(any_line_contains(log, QStringLiteral("[字幕预估失败]")));
  }
  EXPECT_THAT(log, Contains("处理失败 [talk.mp3]: " + c.reason)) << dump(log);
  EXPECT_THAT(pieces(), IsEmpty()) << dump(pieces());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SubtitleRunFailure,
    ::testing::Values(FailingCase{"NoCueFile", {}, QByteArray(), nullptr, 1, true, kNoCueFile},
                      FailingCase{"UnsupportedChosenExtension",
                                  {},
                                  QByteArray(),
                                  "cues.ass",
                                  1,
                                  true,
                                  QStringLiteral("暂仅支持 .srt / .vtt / .lrc 字幕文件")},
                      // Every cue starts after the end (the encoded tone lasts a little over
                      // 5 s), yet the estimate counted both.
                      FailingCase{"AllCuesBeyondTheEnd",
                                  srt({{"00:00:06,000", "00:00:07,000", "a"},
                                       {"00:00:07,000", "00:00:09,000", "b"}}),
                                  QByteArray(), nullptr, 2, false,
                                  QStringLiteral("字幕时间全部超出媒体时长，无法分割")},
                      FailingCase{"TimedFileWithoutCues", "just words, no times\n", QByteArray(),
                                  nullptr, 1, false, QStringLiteral("字幕文件没有解析出可用片段")},
                      FailingCase{"TextWithoutLines",
                                  {},
                                  QByteArray(" \n\t\n"),
                                  nullptr,
                                  1,
                                  false,
                                  QStringLiteral("TXT 文件没有可用的非空行")}),
    [](const ::testing::TestParamInfo<FailingCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace mediasplit
