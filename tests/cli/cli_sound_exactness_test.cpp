// Pieces of PCM and lossless sound start and end on their planned samples, however short, on every
// cutting path.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "cli/cli_process.h"

namespace mediasplit::testing {
namespace {

// The sound of `path` as 16-bit mono samples, decoded by ffmpeg.
QByteArray decoded_samples(const QString& path) {
  QProcess ffmpeg;
  ffmpeg.start(
      QStringLiteral("ffmpeg"),
      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
       QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-ac"), QStringLiteral("1"),
       QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-")});
  EXPECT_TRUE(ffmpeg.waitForFinished(120000));
  return ffmpeg.readAllStandardOutput();
}

// Where a piece's samples lie in its source's: first sample and count.
struct Found {
  qsizetype first = -1;
  qsizetype count = 0;
};
Found find_in_source(const QByteArray& source, const QByteArray& piece) {
  // Noise: 32 samples (fewer for a shorter piece) name one place.
  const QByteArray head = piece.left(std::min<qsizetype>(piece.size(), 64));
  const qsizetype at = head.isEmpty() ? -1 : source.indexOf(head);
  return {at < 0 ? -1 : at / 2, piece.size() / 2};
}

struct SoundCase {
  const char* name;
  const char* file;
  QStringList make;  // ffmpeg arguments that generate the source
  int rate;
};
void PrintTo(const SoundCase& sound, std::ostream* out) { *out << sound.name; }

// Cues off any packet boundary, overlapping ones (a shared read), and
// pieces of 6, 35 and 90 ms, which PCM holds whole.
const char kCues[] =
    "1\n00:00:04,100 --> 00:00:05,620\na\n\n"
    "2\n00:00:05,620 --> 00:00:06,000\nb\n\n"
    "3\n00:00:05,930 --> 00:00:07,100\nc\n\n"
    "4\n00:00:08,000 --> 00:00:08,006\nd\n\n"
    "5\n00:00:09,000 --> 00:00:09,035\ne\n\n"
    "6\n00:00:10,000 --> 00:00:10,090\nf\n";
struct Cue {
  const char* label;
  double start;
  double end;
};
constexpr Cue kPlanned[] = {{"a", 4.100, 5.620}, {"b", 5.620, 6.000}, {"c", 5.930, 7.100},
                            {"d", 8.000, 8.006}, {"e", 9.000, 9.035}, {"f", 10.000, 10.090}};

// "HH:MM:SS,mmm" of a time in seconds.
QString srt_time(double seconds) {
  const auto ms = static_cast<qint64>(std::llround(seconds * 1000.0));
  return QStringLiteral("%1:%2:%3,%4")
      .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
      .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
      .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
      .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

// The sound of a copy of `medium` named `name` and of each piece that the
// CLI cut from it by `cues` (an SRT written beside it), in their order, on
// the path that the CLI's arguments `path` name ("" for the default).
struct CutSound {
  QByteArray source;
  std::vector<QByteArray> pieces;
};
CutSound cut_sound_by_cues(const QString& medium, const QString& name, std::span<const Cue> cues,
                           const char* path = "") {
  QTemporaryDir dir;
  EXPECT_TRUE(dir.isValid());
  const QString source = copy_medium(medium, dir.path(), name);
  QString srt;
  for (std::size_t index = 0; index < cues.size(); ++index) {
    srt += QStringLiteral("%1\n%2 --> %3\n%4\n\n")
               .arg(index + 1)
               .arg(srt_time(cues[index].start), srt_time(cues[index].end),
                    QLatin1String(cues[index].label));
  }
  write_text_file(dir.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".srt")),
                  srt.toUtf8());
  QStringList args{QStringLiteral("-m"), QStringLiteral("subtitle_items"), source};
  args << QString::fromLatin1(path).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  const CliResult run = run_cli(args);
  EXPECT_EQ(run.exit_code, 0) << run.err.toStdString() << run.out.toStdString();
  CutSound sound{decoded_samples(source), {}};
  for (const Cue& cue : cues) {
    sound.pieces.push_back(decoded_samples(
        dir.filePath(QStringLiteral("split_output/%1.%2")
                         .arg(QLatin1String(cue.label), QFileInfo(name).suffix()))));
  }
  return sound;
}

class SoundExactness
    : public ::testing::TestWithParam<std::tuple<SoundCase, bool /* per piece */>> {};

TEST_P(SoundExactness, EveryCueStartsAndEndsOnItsPlannedSample) {
  const auto& [sound, per_piece] = GetParam();
  const QString medium = test_media(QString::fromLatin1(sound.file), sound.make);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString extension = QFileInfo(medium).suffix();
  const QString source = copy_medium(medium, dir.path(), QStringLiteral("talk.") + extension);
  write_text_file(dir.filePath(QStringLiteral("talk.srt")), kCues);
  QStringList args{QStringLiteral("-m"), QStringLiteral("subtitle_items"), source};
  if (per_piece) {
    args << QStringLiteral("--per-piece");
  }
  const CliResult run = run_cli(args);
  ASSERT_EQ(run.exit_code, 0) << run.err.toStdString() << run.out.toStdString();
  EXPECT_FALSE(run.out.contains(QStringLiteral("[跳过过短片段]"))) << run.out.toStdString();

  const QByteArray whole = decoded_samples(source);
  for (const Cue& cue : kPlanned) {
    const QString piece =
        dir.filePath(QStringLiteral("split_output/%1.%2").arg(QLatin1String(cue.label), extension));
    SCOPED_TRACE(piece.toStdString());
    ASSERT_TRUE(QFileInfo::exists(piece));
    const Found found = find_in_source(whole, decoded_samples(piece));
    const auto planned_start = std::llround(cue.start * sound.rate);
    const auto planned_end = std::llround(cue.end * sound.rate);
    EXPECT_NEAR(found.first, planned_start, 1);
    EXPECT_NEAR(found.first + found.count, planned_end, 1);
  }
}

const SoundCase kSounds[] = {
    {"wav_16k_mono",
     "noise_16k_mono_12s.wav",
     {"-f", "lavfi", "-i", "anoisesrc=d=12:r=16000:a=0.5:seed=7", "-ac", "1", "-c:a", "pcm_s16le"},
     16000},
    {"flac_44k_stereo",
     "noise_44k_stereo_12s.flac",
     {"-f", "lavfi", "-i", "anoisesrc=d=12:r=44100:a=0.5:seed=8", "-ac", "2", "-c:a", "flac"},
     44100},
};

INSTANTIATE_TEST_SUITE_P(Sounds, SoundExactness,
                         ::testing::Combine(::testing::ValuesIn(kSounds), ::testing::Bool()),
                         [](const auto& param_info) {
                           return std::string(std::get<0>(param_info.param).name) +
                                  (std::get<1>(param_info.param) ? "_per_piece" : "_grouped");
                         });

// Where a lossy piece's samples lie in its source's: the first sample of
// the best normalised match of a stretch of it (past the frames its
// decoder needs to settle), searched within `reach` samples of `guess`.
qsizetype locate_by_correlation(const QByteArray& source, const QByteArray& piece, qsizetype guess,
                                qsizetype reach) {
  const auto samples = [](const QByteArray& bytes) {
    return std::span(reinterpret_cast<const qint16*>(bytes.constData()),
                     static_cast<std::size_t>(bytes.size() / 2));
  };
  const auto whole = samples(source);
  const auto part = samples(piece);
  constexpr std::size_t kSettle = 2880;
  constexpr std::size_t kWindow = 2048;
  if (part.size() < kSettle + kWindow) {
    return -1;
  }
  const auto window = part.subspan(kSettle, kWindow);
  double window_energy = 0.0;
  for (const qint16 value : window) {
    window_energy += double(value) * value;
  }
  double best_score = -1.0;
  qsizetype best = -1;
  const qsizetype from = std::max<qsizetype>(0, guess + qsizetype(kSettle) - reach);
  const qsizetype to =
      std::min<qsizetype>(qsizetype(whole.size() - kWindow), guess + qsizetype(kSettle) + reach);
  for (qsizetype at = from; at <= to; ++at) {
    double product = 0.0;
    double energy = 0.0;
    for (std::size_t index = 0; index < kWindow; ++index) {
      const double value = whole[std::size_t(at) + index];
      product += value * window[index];
      energy += value * value;
    }
    const double score = product / std::sqrt(std::max(energy * window_energy, 1.0));
    if (score > best_score) {
      best_score = score;
      best = at;
    }
  }
  return best_score > 0.9 ? best - qsizetype(kSettle) : -1;
}

struct LossyCase {
  const char* name;
  const char* file;
  QStringList codec;  // ffmpeg's encoder arguments
  qsizetype frame;    // samples of one frame at 48 kHz
};
void PrintTo(const LossyCase& sound, std::ostream* out) { *out << sound.name; }

class LossyExactness : public ::testing::TestWithParam<LossyCase> {};

// A lossy piece starts with the frame that holds its start: never after it,
// at most one frame before; it ends within one frame. Opus in Ogg seeks by
// page, so a copy from the seek point started up to a page early; AAC in
// M4A cut in groups started at the packet after the one that holds it.
TEST_P(LossyExactness, PiecesStartWithTheFrameThatHoldsTheirStart) {
  const LossyCase& sound = GetParam();
  const QString medium = test_media(
      QString::fromLatin1(sound.file),
      QStringList{"-f", "lavfi", "-i",
                  "aevalsrc=exprs='0.4*sin(2*PI*(200*t+37*t*t))+0.2*sin(2*PI*(1500*t-11*t*t))'"
                  ":s=48000:d=12"} +
          sound.codec);
  constexpr qsizetype kRate = 48000;
  const Cue cues[] = {{"a", 4.100, 5.620}, {"b", 5.930, 7.100}, {"c", 9.370, 10.770}};
  const CutSound cut =
      cut_sound_by_cues(medium, QStringLiteral("talk.") + QFileInfo(medium).suffix(), cues);
  const QByteArray& whole = cut.source;
  for (std::size_t index = 0; index < std::size(cues); ++index) {
    const Cue& cue = cues[index];
    SCOPED_TRACE(cue.label);
    const QByteArray& samples = cut.pieces[index];
    const auto planned_start = qsizetype(std::llround(cue.start * kRate));
    const auto planned_end = qsizetype(std::llround(cue.end * kRate));
    const qsizetype start = locate_by_correlation(whole, samples, planned_start, kRate);
    ASSERT_GE(start, 0) << "not found within a second of its plan";
    EXPECT_LE(start, planned_start + 1);
    EXPECT_GE(start, planned_start - sound.frame - 1);
    EXPECT_NEAR(start + samples.size() / 2, planned_end, sound.frame + 1);
  }
}

const LossyCase kLossy[] = {
    {"opus_in_ogg", "glide_48k_12s.opus", {"-c:a", "libopus", "-b:a", "96k"}, 960},
    {"aac_in_m4a", "glide_48k_12s.m4a", {"-c:a", "aac", "-b:a", "128k"}, 1024},
};
INSTANTIATE_TEST_SUITE_P(Lossy, LossyExactness, ::testing::ValuesIn(kLossy),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The RMS of `count` 16-bit samples of `bytes` from sample `first` on.
double rms_of(const QByteArray& bytes, qsizetype first, qsizetype count) {
  const auto* samples = reinterpret_cast<const qint16*>(bytes.constData());
  const qsizetype end = std::min(first + count, bytes.size() / 2);
  double sum = 0.0;
  for (qsizetype at = first; at < end; ++at) {
    sum += double(samples[at]) * samples[at];
  }
  return end > first ? std::sqrt(sum / double(end - first)) : 0.0;
}

// Quiet stretches of a VBR MP3 are frames of 32 kbit/s whose data lies up
// to eight frames back in the bit reservoir, farther than the LAME header's
// delay lets a copy take frames before its start: such a copy decoded to
// silence at its head (a 35-ms cue to nothing at all), and so did a piece
// encoded again from a seek onto its first frame. Every path now plays the
// source's sound from the first sample (encoded again where a copy can't).
TEST(SoundExactnessMp3Reservoir, PiecesPlayTheSourcesSoundFromTheirFirstSample) {
  const QString medium =
      test_media(QStringLiteral("glide_pauses_44k_12s_vbr.mp3"),
                 {"-f", "lavfi", "-i",
                  "aevalsrc=exprs='(0.4*sin(2*PI*(207*t+37*t*t))+0.2*sin(2*PI*(1500*t-11*t*t)))"
                  "*(0.003+0.997*lt(mod(t\\,2.5)\\,1))':s=44100:d=12",
                  "-ac", "2", "-c:a", "libmp3lame", "-q:a", "4"});
  constexpr qsizetype kRate = 44100;
  constexpr qsizetype kHead = 1024;  // samples compared at each piece's head
  // Quiet starts, a loud start a frame before the quiet, a loud start.
  const Cue cues[] = {
      {"a", 4.100, 5.620}, {"b", 5.930, 7.100}, {"c", 9.000, 9.035}, {"d", 10.000, 10.090}};
  const char* const paths[] = {"", "--cutter ffmpeg", "--per-piece"};  // the worker first
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    const CutSound cut = cut_sound_by_cues(medium, QStringLiteral("talk.mp3"), cues, path);
    const QByteArray& whole = cut.source;
    for (std::size_t index = 0; index < std::size(cues); ++index) {
      const Cue& cue = cues[index];
      SCOPED_TRACE(cue.label);
      const QByteArray& samples = cut.pieces[index];
      const auto planned = qsizetype(std::llround((cue.end - cue.start) * kRate));
      EXPECT_NEAR(samples.size() / 2, planned, 1152 + 1);
      const double played = rms_of(samples, 0, kHead);
      const double expected = rms_of(whole, std::llround(cue.start * kRate), kHead);
      EXPECT_GT(played, 0.5 * expected);
      EXPECT_LT(played, 2.0 * expected);
    }
  }
}

// A 32-kbit/s MP3 copied by ffmpeg, or by one child per piece, lacked the
// bit reservoir at its head and was encoded again (no longer the source's
// samples). The check now copies such a piece again with the worker, whose
// first priming frame carries the reservoir: it plays the source's own
// samples from its planned start.
TEST(SoundExactnessMp3Reservoir, LowBitratePiecesOfFfmpegAreCopiedAgainNotEncoded) {
  const QString medium =
      test_media(QStringLiteral("pink_6s_44k_32k_mono.mp3"),
                 {"-f", "lavfi", "-i",
                  "anoisesrc=duration=6:color=pink:amplitude=0.3:seed=5:sample_rate=44100", "-ac",
                  "1", "-c:a", "libmp3lame", "-b:a", "32k"});
  constexpr qsizetype kRate = 44100;
  const Cue cues[] = {{"a", 1.500, 3.000}, {"b", 3.210, 4.700}};
  for (const char* path : {"--cutter ffmpeg", "--per-piece"}) {
    SCOPED_TRACE(path);
    const CutSound cut = cut_sound_by_cues(medium, QStringLiteral("talk.mp3"), cues, path);
    const QByteArray& whole = cut.source;
    for (std::size_t index = 0; index < std::size(cues); ++index) {
      const Cue& cue = cues[index];
      SCOPED_TRACE(cue.label);
      const QByteArray& samples = cut.pieces[index];
      const qsizetype first = std::llround(cue.start * kRate) * 2;
      EXPECT_EQ(samples.size(), std::llround((cue.end - cue.start) * kRate) * 2);
      EXPECT_TRUE(samples == whole.mid(first, samples.size()));
    }
  }
}

// ffmpeg copies AAC into M4A from the packet that holds the start, without
// the one before it that the decoder's first frame overlaps, so that the
// piece faded in over its first frame. The check sends such a piece to the
// worker, which keeps that packet behind the edit list: the piece then plays
// the source's own samples from its planned start.
TEST(SoundExactnessAacPriming, M4aPiecesCutByFfmpegPlayTheSourcesSamplesFromTheirStart) {
  const QString medium =
      test_media(QStringLiteral("glide_44k_12s.m4a"),
                 {"-f", "lavfi", "-i",
                  "aevalsrc=exprs='0.4*sin(2*PI*(200*t+37*t*t))+0.2*sin(2*PI*(1500*t-11*t*t))'"
                  ":s=44100:d=12",
                  "-c:a", "aac", "-b:a", "128k"});
  constexpr qsizetype kRate = 44100;
  const Cue cues[] = {{"a", 4.100, 5.620}, {"b", 9.000, 9.035}};
  const CutSound cut =
      cut_sound_by_cues(medium, QStringLiteral("talk.m4a"), cues, "--cutter ffmpeg");
  const QByteArray& whole = cut.source;
  for (std::size_t index = 0; index < std::size(cues); ++index) {
    const Cue& cue = cues[index];
    SCOPED_TRACE(cue.label);
    const QByteArray& samples = cut.pieces[index];
    const qsizetype first = std::llround(cue.start * kRate) * 2;
    ASSERT_GE(samples.size(), 2000);
    EXPECT_TRUE(samples.left(2000) == whole.mid(first, 2000));
  }
}

// An Opus decoder needs about 80 ms of the packets before a start to settle;
// a copy into Ogg that begins on the packet holding its start played a burst
// three to six times louder than its source over its first 20-40 ms. Such a
// copy is now cut again by decoding from before it; Vorbis, whose decoder
// drops its first packet's sound by itself, stays a copy.
struct OggCase {
  const char* name;
  const char* file;
  const char* codec_args;
  int rate;
};
void PrintTo(const OggCase& ogg, std::ostream* out) { *out << ogg.name; }

class SoundExactnessOggPriming : public ::testing::TestWithParam<OggCase> {};

TEST_P(SoundExactnessOggPriming, PiecesPlayTheSourcesLoudnessFromTheirStart) {
  const OggCase& ogg = GetParam();
  QStringList make{QStringLiteral("-f"),
                   QStringLiteral("lavfi"),
                   QStringLiteral("-i"),
                   QStringLiteral("aevalsrc=exprs='0.4*sin(2*PI*(200*t+37*t*t))"
                                  "+0.2*sin(2*PI*(1500*t-11*t*t))':s=%1:d=12")
                       .arg(ogg.rate),
                   QStringLiteral("-ac"),
                   QStringLiteral("2")};
  make << QString::fromLatin1(ogg.codec_args).split(QLatin1Char(' '));
  const QString medium = test_media(QString::fromLatin1(ogg.file), make);
  const qsizetype head = ogg.rate / 25;  // 40 ms
  const Cue cues[] = {{"a", 2.500, 5.000}, {"b", 5.930, 7.100}, {"c", 9.000, 9.090}};
  const char* const paths[] = {"", "--cutter ffmpeg", "--per-piece"};  // the worker first
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    const CutSound cut = cut_sound_by_cues(medium, QStringLiteral("talk.ogg"), cues, path);
    const QByteArray& whole = cut.source;
    for (std::size_t index = 0; index < std::size(cues); ++index) {
      const Cue& cue = cues[index];
      SCOPED_TRACE(cue.label);
      const QByteArray& samples = cut.pieces[index];
      ASSERT_GE(samples.size() / 2, head);
      const double played = rms_of(samples, 0, head);
      const double expected = rms_of(whole, std::llround(cue.start * ogg.rate), head);
      EXPECT_GT(played, 0.5 * expected);
      EXPECT_LT(played, 1.5 * expected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, SoundExactnessOggPriming,
    ::testing::Values(OggCase{"Opus", "glide_48k_12s.opus.ogg", "-c:a libopus -b:a 96k", 48000},
                      OggCase{"Vorbis", "glide_44k_12s.ogg", "-c:a libvorbis -q:a 4", 44100}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A file whose every piece is too short to hold one frame wrote nothing: it
// fails, and no "成功处理" is said of it.
TEST(SoundExactnessTinyPieces, AFileWithEveryPieceSkippedIsNotReportedDone) {
  const QString medium =
      test_media(QStringLiteral("tone_44k_5s.mp3"),
                 {"-f", "lavfi", "-i", "sine=frequency=440:duration=5:sample_rate=44100", "-c:a",
                  "libmp3lame"});
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString source = copy_medium(medium, dir.path(), QStringLiteral("tone.mp3"));
  write_text_file(dir.filePath(QStringLiteral("tone.srt")),
                  "1\n00:00:01,000 --> 00:00:01,010\nx\n\n2\n00:00:02,000 --> 00:00:02,008\ny\n");
  const CliResult run = run_cli({QStringLiteral("-m"), QStringLiteral("subtitle_items"), source});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_FALSE(run.out.contains(QStringLiteral("成功处理"))) << run.out.toStdString();
  EXPECT_TRUE(run.out.contains(QStringLiteral("处理失败 [tone.mp3]"))) << run.out.toStdString();
}

// A piece that holds one MP3 frame and a bit (35 ms against 26 ms) is no
// piece too short: each cutter writes it. The worker's plays its planned
// samples (ffmpeg's MP3 copies are not trimmed to them).
TEST(SoundExactnessTinyPieces, APieceLongerThanOneFrameIsWrittenByEachCutter) {
  const QString medium =
      test_media(QStringLiteral("tone_44k_5s.mp3"),
                 {"-f", "lavfi", "-i", "sine=frequency=440:duration=5:sample_rate=44100", "-c:a",
                  "libmp3lame"});
  const struct {
    const char* cutter;
    double samples_off;  // how far from the planned length it may play
  } cutters[] = {{"worker", 1}, {"ffmpeg", 3 * 1152}};
  for (const auto& [cutter, samples_off] : cutters) {
    SCOPED_TRACE(cutter);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = copy_medium(medium, dir.path(), QStringLiteral("tone.mp3"));
    write_text_file(dir.filePath(QStringLiteral("tone.srt")),
                    "1\n00:00:01,000 --> 00:00:01,035\nx\n");
    const CliResult run =
        run_cli({QStringLiteral("-m"), QStringLiteral("subtitle_items"), QStringLiteral("--cutter"),
                 QString::fromLatin1(cutter), source});
    ASSERT_EQ(run.exit_code, 0) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains(QStringLiteral("[跳过过短片段]"))) << run.out.toStdString();
    const QByteArray samples = decoded_samples(dir.filePath(QStringLiteral("split_output/x.mp3")));
    EXPECT_NEAR(samples.size() / 2, 0.035 * 44100, samples_off);
  }
}

}  // namespace
}  // namespace mediasplit::testing
