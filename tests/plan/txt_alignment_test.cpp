// Aligns text lines to generated tone-burst phrases with ffmpeg: boundaries, failures, cleanup.
#include <optional>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "media/user_error.h"
#include "subtitle/pcm_wav_builder.h"
#include "plan/subtitle_method.h"
#include "support/fake_tools.h"
#include "support/test_files.h"
#include "support/test_media.h"

namespace mediasplit {
namespace {

Segment seg(double start, double end, const QString& label) { return Segment{start, end, label}; }

// Runs the whole operation against the real ffmpeg, with the temporary
// folder pointed at a private one so that leftovers can be counted.
class BuildSegmentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    ASSERT_TRUE(QDir().mkpath(tmp_.filePath(QStringLiteral("tmp"))));
    tmpdir_.emplace("TMPDIR", tmp_.filePath(QStringLiteral("tmp")));
  }

  QString write_text(const QString& name, const QByteArray& text) {
    return testing::write_file(tmp_.filePath(name), text);
  }

  // Files left in the private temporary folder.
  qsizetype leftovers() const {
    return QDir(tmp_.filePath(QStringLiteral("tmp"))).entryList(QDir::Files | QDir::Hidden).size();
  }

  QTemporaryDir tmp_;
  std::optional<testing::ScopedEnv> tmpdir_;
};

TEST_F(BuildSegmentsTest, BoundariesFallIntoThePauses) {
  // Two phrases, each two tone bursts (0-0.6 s, 0.75-1.35 s) with a 150 ms
  // pause between them, 2.15 s of silence after each phrase.
  const QString medium = testing::test_media(QStringLiteral("phrases_7s.mp3"),
                                             {"-f", "lavfi", "-i",
                                              "aevalsrc=exprs=0.5*sin(2*PI*440*t)*(lt(mod(t\\,3.5)"
                                              "\\,0.6)+between(mod(t\\,3.5)\\,0.75\\,1.35))"
                                              ":s=44100:d=7",
                                              "-c:a", "libmp3lame"});
  // Weights 1, 2, 1, 2: each phrase takes two lines, and the inner target
  // (a third into the phrase, 0.45 s) snaps forward into the pause.
  const QString txt = write_text(QStringLiteral("lines.txt"), "甲\n乙 丙\n\n丁\n戊己\n");

  const std::vector<Segment> segments = build_segments_from_txt_vad(medium, txt);
  ASSERT_EQ(segments.size(), 4u);
  const char* labels[] = {"甲", "乙 丙", "丁", "戊己"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(segments[i].label, QString::fromUtf8(labels[i]));
  }
  const double phrase_starts[] = {0.0, 3.5};
  for (int p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    const double at = phrase_starts[p];
    const Segment& first = segments[2 * p];
    const Segment& second = segments[2 * p + 1];
    EXPECT_GE(first.start, at - 2.15);  // in the silence before the phrase
    EXPECT_LE(first.start, at + 0.06);
    EXPECT_EQ(first.end, second.start);
    EXPECT_GE(first.end, at + 0.57);  // inside the 150 ms pause
    EXPECT_LE(first.end, at + 0.78);
    EXPECT_GE(second.end, at + 1.32);  // in the silence after the phrase
    EXPECT_LE(second.end, at + 3.5 + 0.03);
  }
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(BuildSegmentsTest, BoundarySilenceTellsACutThroughSpeech) {
  // 1.5 s of unbroken tone, then 2.5 s of silence; two equal lines must
  // share the tone, so the first line's end cuts through it.
  const QString medium = testing::test_media(
      QStringLiteral("tone_1.5s_quiet_2.5s.wav"),
      {"-f", "lavfi", "-i", "aevalsrc=exprs=0.5*sin(2*PI*440*t)*lt(t\\,1.5):s=16000:d=4", "-ac",
       "1"});
  const QString txt = write_text(QStringLiteral("two.txt"), "一二三\n四五六\n");
  const std::vector<Segment> segments = build_segments_from_txt_vad(medium, txt);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_GT(segments[0].end, 0.5);
  EXPECT_LT(segments[0].end, 1.0);
  EXPECT_EQ(segments[0].boundary_silence_ms, 0);
  // The second line ends where the tone ends: the silence after it counts.
  ASSERT_TRUE(segments[1].boundary_silence_ms.has_value());
  EXPECT_GE(*segments[1].boundary_silence_ms, 2400);
  EXPECT_LE(*segments[1].boundary_silence_ms, 2550);
}

TEST_F(BuildSegmentsTest, FailedConversionLeavesNoTemporaryWav) {
  const QString not_media = write_text(QStringLiteral("notes.mp3"), "this is not audio\n");
  const QString txt = write_text(QStringLiteral("lines.txt"), "one\ntwo\n");
  ASSERT_EQ(leftovers(), 0);
  EXPECT_THROW(build_segments_from_txt_vad(not_media, txt), UserError);
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(BuildSegmentsTest, TextWithoutLinesFailsBeforeAnyConversion) {
  const QString txt = write_text(QStringLiteral("blank.txt"), " \r\n\u3000\n\n");
  try {
    build_segments_from_txt_vad(tmp_.filePath(QStringLiteral("absent.mp3")), txt);
    ADD_FAILURE() << "no error";
  } catch (const UserError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("TXT 文件没有可用的非空行"));
  }
  EXPECT_EQ(leftovers(), 0);
}

// A stand-in ffmpeg streams chosen bytes as the analysis WAV: for WAVs the
// real tool does not produce on demand.
class BuildSegmentsFakeWavTest : public BuildSegmentsTest {
 protected:
  static testing::FakeCall writing(const QByteArray& wav) {
    return testing::FakeCall().prints(wav);
  }
  testing::FakeTools tools_;
};

TEST_F(BuildSegmentsFakeWavTest, UnreadableWavFailsAndIsRemoved) {
  tools_.script(QStringLiteral("ffmpeg"), {writing("not a wav")});
  const QString txt = write_text(QStringLiteral("lines.txt"), "one\ntwo\n");
  try {
    build_segments_from_txt_vad(tmp_.filePath(QStringLiteral("in.mp3")), txt);
    ADD_FAILURE() << "no error";
  } catch (const UserError& error) {
    EXPECT_TRUE(error.message().contains(QStringLiteral("WAV"))) << error.what();
  }
  // The WAV came through a pipe: no analysis file was ever written.
  ASSERT_EQ(tools_.call_count(QStringLiteral("ffmpeg")), 1);
  EXPECT_EQ(tools_.calls(QStringLiteral("ffmpeg")).front().last(), QStringLiteral("pipe:1"));
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(BuildSegmentsFakeWavTest, SilentOrEmptyWavSharesTheDurationEvenly) {
  tools_.script(QStringLiteral("ffmpeg"),
                {writing(testing::mono16_wav(std::vector<qint16>(32000, 0))),
                 writing(testing::mono16_wav({}))});
  const QString txt = write_text(QStringLiteral("lines.txt"), "a\nb\nc\nd\n");
  const QString medium = tmp_.filePath(QStringLiteral("in.mp3"));
  // All 67 frames are quiet: every boundary falls in that one stretch.
  const auto quiet = [](Segment segment) {
    segment.boundary_silence_ms = 67 * 30;
    return segment;
  };
  EXPECT_EQ(build_segments_from_txt_vad(medium, txt),
            (std::vector<Segment>{quiet(seg(0.0, 0.5, "a")), quiet(seg(0.5, 1.0, "b")),
                                  quiet(seg(1.0, 1.5, "c")), quiet(seg(1.5, 2.0, "d"))}));
  try {
    build_segments_from_txt_vad(medium, txt);
    ADD_FAILURE() << "no error";
  } catch (const UserError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("语音分析没有得到有效时长"));
  }
  EXPECT_EQ(leftovers(), 0);
}

}  // namespace
}  // namespace mediasplit
