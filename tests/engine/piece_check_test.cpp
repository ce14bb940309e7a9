// The verdict on written pieces against their source's contract, from what reading them back found.
#include "engine/piece_check.h"

#include <gtest/gtest.h>

#include "media/cut_worker.h"

namespace mediasplit {
namespace {

constexpr double kFrame = 0.04;  // 25 frames a second
constexpr double kAac = 1024.0 / 48000;

PieceLook sound_look(const char* codec, int rate, double first, double seconds) {
  PieceLook look{5, seconds, first, seconds};
  look.codec = QString::fromLatin1(codec);
  look.sample_rate = rate;
  return look;
}

PieceLook video_look(double first, double pictures, double sound) {
  PieceLook look = sound_look("aac", 48000, first, sound);
  look.video_first = first;
  look.video_length = pictures;
  look.video_frame = kFrame;
  return look;
}

TEST(PieceCheck, SoundIsJudgedByWhereItsClockSaysItStarts) {
  struct Row {
    const char* name;
    PieceLook look;
    PieceClock clock;
    double seek;
    bool inside;
    std::optional<double> real_start;
  };
  // Planned 4.100 to 5.620.
  const Row rows[] = {
      {"pcm trimmed on its sample", sound_look("pcm_s16le", 16000, 0.0, 1.520), PieceClock::Trimmed,
       0.0, true, 4.100},
      {"pcm trimmed, one sample short", sound_look("pcm_s16le", 16000, 0.0, 1.520 - 1.0 / 16000),
       PieceClock::Trimmed, 0.0, true, 4.100},
      {"pcm trimmed, two samples short", sound_look("pcm_s16le", 16000, 0.0, 1.520 - 2.0 / 16000),
       PieceClock::Trimmed, 0.0, false, 4.100},
      // Its container adds an offset (MPEG-TS starts at 1.4 s): trimmed is trimmed.
      {"aac trimmed into a clock of its own", sound_look("aac", 48000, 1.4, 1.520),
       PieceClock::Trimmed, 0.0, true, 4.100},
      {"aac from its seek, a frame early", sound_look("aac", 48000, -0.021, 1.541),
       PieceClock::FromSeek, 4.100, true, 4.079},
      {"aac from its seek, after its start", sound_look("aac", 48000, 0.010, 1.510),
       PieceClock::FromSeek, 4.100, false, 4.110},
      // Only the length tells: one frame of MP3 missing and a sample more is outside.
      {"mp3 copy, a frame short", sound_look("mp3", 44100, 0.012, 1.520 - 1152.0 / 44100),
       PieceClock::Unknown, 0.0, true, std::nullopt},
      {"mp3 copy, a frame and 25 samples short",
       sound_look("mp3", 44100, 0.012, 1.520 - 1177.0 / 44100), PieceClock::Unknown, 0.0, false,
       std::nullopt},
      {"mp3 copy, two frames long", sound_look("mp3", 44100, 0.0, 1.520 + 2304.0 / 44100),
       PieceClock::Unknown, 0.0, true, std::nullopt},
      {"mp3 copy, three frames long", sound_look("mp3", 44100, 0.0, 1.520 + 3456.0 / 44100),
       PieceClock::Unknown, 0.0, false, std::nullopt},
      {"a codec the contract does not know", sound_look("adpcm_ms", 8000, 0.0, 0.5),
       PieceClock::Unknown, 0.0, true, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PieceExpectation expected{4.100, 5.620, row.clock, row.seek};
    const PieceVerdict verdict = judge_piece({}, expected, row.look);
    EXPECT_EQ(verdict.inside, row.inside);
    ASSERT_EQ(verdict.real_start.has_value(), row.real_start.has_value());
    if (row.real_start) {
      EXPECT_NEAR(*verdict.real_start, *row.real_start, 1e-9);
      EXPECT_NEAR(*verdict.real_end, *row.real_start + *row.look.length_seconds, 1e-9);
    }
  }
}

TEST(PieceCheck, VideoIsJudgedByItsPicturesAndTheSoundBesideThem) {
  struct Row {
    const char* name;
    PieceLook look;
    PieceClock clock;
    ExactMode exact;
    bool inside;
  };
  // Planned 10.000 to 14.000, cut from a seek at 10.000.
  const Row rows[] = {
      {"on its frames", video_look(0.0, 4.000, 4.000), PieceClock::FromSeek, ExactMode::Auto, true},
      {"a frame long", video_look(0.0, 4.040, 4.030), PieceClock::FromSeek, ExactMode::Auto, true},
      // The last B-frames' reference: two frames after the end.
      {"two frames long", video_look(0.0, 4.080, 4.000), PieceClock::FromSeek, ExactMode::Auto,
       false},
      {"the sound a frame short of the pictures", video_look(0.0, 4.000, 4.000 - kAac),
       PieceClock::FromSeek, ExactMode::Auto, true},
      {"the sound two frames short of the pictures", video_look(0.0, 4.000, 4.000 - 2 * kAac),
       PieceClock::FromSeek, ExactMode::Auto, false},
      // A whole GOP early, as Matroska's early seek copied it: the length tells.
      {"a GOP early, its clock unknown", video_look(0.0, 6.000, 6.000), PieceClock::Unknown,
       ExactMode::Auto, false},
      {"0.3 s early under auto", video_look(-0.3, 4.300, 4.300), PieceClock::FromSeek,
       ExactMode::Auto, true},
      {"0.5 s early under auto", video_look(-0.5, 4.500, 4.500), PieceClock::FromSeek,
       ExactMode::Auto, false},
      {"0.3 s early under always", video_look(-0.3, 4.300, 4.300), PieceClock::FromSeek,
       ExactMode::Always, false},
      {"a GOP early under never", video_look(-2.0, 6.000, 6.000), PieceClock::FromSeek,
       ExactMode::Never, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PieceExpectation expected{10.0, 14.0, row.clock, 10.0};
    const SourceRule rule{true, row.exact};
    EXPECT_EQ(judge_piece(rule, expected, row.look).inside, row.inside);
  }
}

TEST(PieceCheck, TheWorkersAnswerTellsWhereItsPieceLies) {
  const SoundStream mp3{QStringLiteral("mp3"), 44100};
  const auto verdict = [](const SourceRule& rule, double first, double duration,
                          const std::optional<SoundStream>& sound) {
    return judge_worker_piece(rule, 4.0, 6.0, WorkerPiece{first, duration, 80, 32000, duration},
                              sound);
  };
  EXPECT_TRUE(verdict({}, 4.0, 2.0, mp3).inside);
  EXPECT_FALSE(verdict({}, 4.0 + 2.0 / 44100, 2.0, mp3).inside);  // after its start
  EXPECT_TRUE(verdict({}, 4.0 - 1152.0 / 44100, 2.0 + 1152.0 / 44100, mp3).inside);
  // Without the codec, the widest frame of the table, but never after the start.
  EXPECT_TRUE(verdict({}, 4.0 - 0.2, 2.2, std::nullopt).inside);
  EXPECT_FALSE(verdict({}, 4.001, 1.999, std::nullopt).inside);
  const PieceVerdict video = verdict({true, ExactMode::Auto}, 3.9, 2.1, std::nullopt);
  EXPECT_TRUE(video.inside);
  EXPECT_DOUBLE_EQ(*video.real_start, 3.9);
  EXPECT_DOUBLE_EQ(*video.real_end, 6.0);
  EXPECT_FALSE(verdict({true, ExactMode::Always}, 3.9, 2.1, std::nullopt).inside);
}

TEST(PieceCheck, TheJudgeKeepsWhatItMayNotCutAgainAndTellsItsVerdictOnce) {
  ContractJudge judge(SourceRule{true, ExactMode::Auto});
  const PieceLook late = video_look(0.0, 4.080, 4.000);
  PieceExpectation copy{10.0, 14.0, PieceClock::FromSeek, 10.0};
  judge.expect(QStringLiteral("/o/.a.part"), QStringLiteral("/o/a.mp4"), copy);
  EXPECT_FALSE(judge.keeps(QStringLiteral("/o/.a.part"), late, 4.0));
  const std::optional<PieceVerdict> verdict = judge.take(QStringLiteral("/o/a.mp4"));
  ASSERT_TRUE(verdict);
  EXPECT_FALSE(verdict->inside);
  EXPECT_FALSE(judge.take(QStringLiteral("/o/a.mp4")));
  // Taken: the file is no longer judged.
  EXPECT_TRUE(judge.keeps(QStringLiteral("/o/.a.part"), late, 4.0));

  // A re-encode, the last way to cut it, is kept with its real times.
  copy.enforced = false;
  judge.expect(QStringLiteral("/o/.a.part"), QStringLiteral("/o/a.mp4"), copy);
  EXPECT_TRUE(judge.keeps(QStringLiteral("/o/.a.part"), late, 4.0));
  EXPECT_DOUBLE_EQ(*judge.take(QStringLiteral("/o/a.mp4"))->real_end, 14.08);

  // --exact never: a video container's pieces are kept as copied.
  judge.expect(QStringLiteral("/o/.b.part"), QStringLiteral("/o/b.mkv"),
               {10.0, 14.0, PieceClock::Unknown},
               rule_for_source(QStringLiteral("/i/film.mkv"), false, ExactMode::Never));
  EXPECT_TRUE(judge.keeps(QStringLiteral("/o/.b.part"), video_look(0.0, 6.0, 5.9), 4.0));
  EXPECT_FALSE(judge.take(QStringLiteral("/o/b.mkv"))->inside);
  // The sound of an audio container keeps its contract whatever --exact says.
  EXPECT_TRUE(rule_for_source(QStringLiteral("/i/talk.mp3"), false, ExactMode::Never).enforced);
  ASSERT_TRUE(judge.sound());
  EXPECT_EQ(judge.sound()->codec, QStringLiteral("aac"));
  EXPECT_EQ(judge.sound()->sample_rate, 48000);
}

// The probed length of an MP3 counts its priming and padding: the piece that
// runs to it ends where the sound does, 45 ms before its planned end; a
// piece inside the source may not.
TEST(PieceCheck, OnlyThePieceThatRunsToTheSourcesEndMayEndWhereItsSoundDoes) {
  PieceLook look;
  look.frames = 20;
  look.sound_seconds = 0.4776;
  look.length_seconds = 0.4776;
  look.codec = QStringLiteral("mp3");
  look.sample_rate = 44100;
  const PieceExpectation last{0.5224, 1.0449};
  SourceRule rule;
  EXPECT_FALSE(judge_piece(rule, last, look).inside);
  rule.source_end = 1.0449;
  EXPECT_TRUE(judge_piece(rule, last, look).inside);
  EXPECT_TRUE(judge_worker_piece(rule, last.start, last.end,
                                 WorkerPiece{last.start, 0.4776, 19, 8000, 0.4776},
                                 SoundStream{QStringLiteral("mp3"), 44100})
                  .inside);
  EXPECT_FALSE(judge_piece(rule, PieceExpectation{0.0, 0.5224}, look).inside);
}

}  // namespace
}  // namespace mediasplit
