// Written pieces read back before they take their names: a video copy outside its contract is
// cut again and then found inside it frame by frame, one inside stays a copy, the reports carry
// the real times; MP3 pieces that lost over a frame are cut again to their planned length, and
// those copied without their bit reservoir go to the worker's copy after one ffmpeg cut.
#include <chrono>
#include <cmath>
#include <numeric>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "media/keyframes.h"
#include "media/mp3_copy.h"
#include "engine/file_batch.h"
#include "engine/one_file_split.h"
#include "engine/result_queue.h"
#include "engine/run_state.h"
#include "support/counted_video.h"
#include "support/fake_tools.h"
#include "support/generated_media.h"
#include "support/real_tools.h"
#include "support/test_files.h"
#include "support/thread_cutter.h"

namespace mediasplit {
namespace {

using namespace std::chrono_literals;
using testing::kCountedFrameSeconds;

// One frame of the tone's AAC (44.1 kHz) and a sample, with the rounding
// of a decode to 48 kHz.
constexpr double kSoundFrame = 1025.0 / 44100 + 1e-3;

QString counted_mp4_no_bframes() {
  return testing::counted_bframes_video("counted_nobf_8s_g25.mp4", 8, 25, 0);
}
QString counted_mp4() { return testing::counted_bframes_video("counted_bf_8s_g25.mp4", 8, 25); }
QString counted_mkv() { return testing::counted_bframes_video("counted_bf_12s.mkv", 12); }
// Three B-frames between every two predicted pictures (x264 places none in
// the plain numbered frames by itself).
QString every_run_mp4() {
  return testing::counted_bframes_video("counted_bf3_8s_g25.mp4", 8, 25, 3, true);
}
QString every_run_mkv() {
  return testing::counted_bframes_video("counted_bf3_8s_g25.mkv", 8, 25, 3, true);
}
QString every_run_ts() {
  return testing::counted_bframes_video("counted_bf3_8s_g25.ts", 8, 25, 3, true);
}

struct CheckCase {
  const char* name;
  QString (*source)();
  const char* extension;
  SplitMethod method;
  const char* amount;   // seconds or parts
  bool copies_outside;  // else every copy keeps its contract and stays
  // The sound covers the pictures within one AAC frame. Re-encodes into
  // Matroska keep up to two frames more (the re-encode's arguments, not
  // the check, decide that).
  bool sound_within_a_frame = true;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// The real ffmpeg and mediasplit-probe, found as a user's FFMPEG_DIR finds
// them: the look at each piece needs the helper.
class PieceCheckFixture : public ::testing::Test {
 protected:
  void SetUp() override { testing::run_real_tools(tools_); }

  testing::FakeTools tools_;
  QTemporaryDir dir_;
  RunState run_;
  ResultQueue queue_{1000};
  SplitContext context_{run_, queue_, nullptr};

  // The log lines and the pieces reported, in order.
  std::pair<QStringList, std::vector<PieceReport>> drained() {
    QStringList log;
    std::vector<PieceReport> pieces;
    while (const std::optional<ResultMessage> message = queue_.take(0ms)) {
      log << message->text;
      if (message->piece) {
        pieces.push_back(*message->piece);
      }
    }
    return {log, pieces};
  }
};

class PieceCheckRun : public PieceCheckFixture, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(PieceCheckRun, EveryPieceHoldsItsFramesAndSoundAndReportsWhereItLies) {
  const CheckCase& c = GetParam();
  const QString source = dir_.filePath(QStringLiteral("clip.") + c.extension);
  ASSERT_TRUE(QFile::copy(c.source(), source));
  SplitSettings settings;
  settings.split_method = c.method;
  settings.seconds_text = QString::fromLatin1(c.amount);
  settings.parts_text = QString::fromLatin1(c.amount);
  const FileOutcome outcome = process_single_file(context_, settings, source, std::nullopt);
  ASSERT_EQ(outcome.action, FileOutcome::Action::Processed);
  const auto [log, pieces] = drained();
  ASSERT_EQ(static_cast<int>(pieces.size()), outcome.pieces_done);
  const bool cut_again = std::any_of(log.begin(), log.end(), [](const QString& line) {
    return line.startsWith(QStringLiteral("[精确切割] clip."));
  });
  EXPECT_EQ(cut_again, c.copies_outside) << log.join('\n').toStdString();

  for (const PieceReport& piece : pieces) {
    SCOPED_TRACE(QFileInfo(piece.target).fileName().toStdString());
    const std::vector<int> frames = testing::played_frame_numbers(piece.target);
    ASSERT_FALSE(frames.empty());
    const double planned_first = piece.start / kCountedFrameSeconds;
    const double planned_end = piece.end / kCountedFrameSeconds;
    // Every piece starts on a keyframe here: on its planned frame, and ends
    // within one frame of its planned end.
    EXPECT_NEAR(frames.front(), planned_first, 0.5);
    EXPECT_NEAR(frames.back() + 1, planned_end, 1.0);
    const double pictures = static_cast<double>(frames.size()) * kCountedFrameSeconds;
    EXPECT_NEAR(testing::decoded_sound_seconds(piece.target), pictures,
                c.sound_within_a_frame ? kSoundFrame : 2 * kSoundFrame);
    // Where the look told the piece's times, they are what it plays: from
    // within its first picture, as long as its pictures.
    if (piece.real_start && piece.real_end) {
      EXPECT_GE(*piece.real_start, frames.front() * kCountedFrameSeconds - 1e-3);
      EXPECT_LT(*piece.real_start, (frames.front() + 1) * kCountedFrameSeconds);
      EXPECT_NEAR(*piece.real_end - *piece.real_start, pictures, 1e-3);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PieceCheckRun,
    ::testing::Values(
        // MP4 copies of x264's B-frames end on their planned frame (their
        // picture's input ends earlier by the decode delay): they stay copies.
        CheckCase{"mp4_bframes_on_keyframes", counted_mp4, "mp4", SplitMethod::FixedSeconds, "2",
                  false},
        // Matroska copies of them still end on a frame off: those are re-encoded.
        CheckCase{"mkv_bframes_on_keyframes", counted_mkv, "mkv", SplitMethod::EqualParts, "2",
                  true, false},
        // Without B-frames a copy on keyframes keeps its contract: no re-encode.
        CheckCase{"mp4_without_bframes_stays_a_copy", counted_mp4_no_bframes, "mp4",
                  SplitMethod::FixedSeconds, "2", false}),
    [](const ::testing::TestParamInfo<CheckCase>& row) { return std::string(row.param.name); });

// Cues that start on a keyframe (one a second) and end between keyframes
// in the middle of a frame, each a frame further on, so that some end just
// after B-frames predicted from a picture that plays after the end.
struct TailCase {
  const char* name;
  QString (*source)();
  const char* extension;
  Cutter cutter;
  bool per_piece;
  // MP4 hides the pictures after the end; Matroska and MPEG-TS would show
  // them, and such a piece is re-encoded.
  bool stays_a_copy = true;
};

void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }

class BFrameTail : public PieceCheckFixture, public ::testing::WithParamInterface<TailCase> {};

QString srt_cues(const std::vector<std::pair<double, double>>& cues) {
  QString text;
  int number = 0;
  for (const auto& [start, end] : cues) {
    const auto stamp = [](double seconds) {
      const auto ms = static_cast<int>(std::lround(seconds * 1000));
      return QStringLiteral("00:00:%1,%2")
          .arg(ms / 1000, 2, 10, QLatin1Char('0'))
          .arg(ms % 1000, 3, 10, QLatin1Char('0'));
    };
    ++number;
    text += QStringLiteral("%1\n%2 --> %3\ncue%1\n\n").arg(number).arg(stamp(start), stamp(end));
  }
  return text;
}

TEST_P(BFrameTail, EveryPieceShowsEachFrameUpToItsEndAndNoMore) {
  const TailCase& c = GetParam();
  const QString source = dir_.filePath(QStringLiteral("clip.") + c.extension);
  ASSERT_TRUE(QFile::copy(c.source(), source));
  // Matroska and MPEG-TS show the first picture after the sound's priming.
  const std::optional<std::vector<double>> keyframes = list_keyframe_times(source);
  ASSERT_TRUE(keyframes && !keyframes->empty());
  const double first_picture = keyframes->front();
  std::vector<std::pair<double, double>> cues;
  for (int second = 1; second <= 6; ++second) {
    const double start = first_picture + second;
    cues.emplace_back(start, start + (11.5 + second) * kCountedFrameSeconds);
  }
  const QString srt = dir_.filePath(QStringLiteral("clip.srt"));
  testing::write_file(srt, srt_cues(cues).toUtf8());
  SplitSettings settings;
  settings.split_method = SplitMethod::SubtitleItems;
  settings.segment_file = srt;
  settings.cutter = c.cutter;
  settings.per_piece = c.per_piece;
  const FileOutcome outcome = process_single_file(context_, settings, source, std::nullopt);
  ASSERT_EQ(outcome.action, FileOutcome::Action::Processed);
  const auto [log, pieces] = drained();
  ASSERT_EQ(pieces.size(), cues.size());
  if (c.stays_a_copy) {
    EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](const QString& line) {
      return line.startsWith(QStringLiteral("[精确切割] clip."));
    })) << log.join('\n').toStdString();
  }
  for (const PieceReport& piece : pieces) {
    SCOPED_TRACE(QFileInfo(piece.target).fileName().toStdString());
    // The frames that begin in the planned range: the last plays over its end.
    std::vector<int> planned;
    for (int frame = 0; first_picture + frame * kCountedFrameSeconds < piece.end - 1e-3; ++frame) {
      if (first_picture + frame * kCountedFrameSeconds >= piece.start - 1e-3) {
        planned.push_back(frame);
      }
    }
    const std::vector<int> frames = testing::played_frame_numbers(piece.target);
    EXPECT_EQ(frames, planned);
    EXPECT_NEAR(testing::decoded_sound_seconds(piece.target),
                static_cast<double>(planned.size()) * kCountedFrameSeconds, kSoundFrame);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BFrameTail,
    ::testing::Values(TailCase{"mp4_worker", every_run_mp4, "mp4", Cutter::Worker, false},
                      TailCase{"mp4_ffmpeg", every_run_mp4, "mp4", Cutter::Ffmpeg, false},
                      TailCase{"mp4_per_piece", every_run_mp4, "mp4", Cutter::Worker, true},
                      TailCase{"ts_worker", every_run_ts, "ts", Cutter::Worker, false, false},
                      TailCase{"ts_ffmpeg", every_run_ts, "ts", Cutter::Ffmpeg, false, false},
                      TailCase{"mkv_worker", every_run_mkv, "mkv", Cutter::Worker, false, false},
                      TailCase{"mkv_per_piece", every_run_mkv, "mkv", Cutter::Worker, true, false}),
    [](const ::testing::TestParamInfo<TailCase>& row) { return std::string(row.param.name); });

using TsTail = PieceCheckFixture;

// MPEG-TS shows its pictures 23 ms after its sound: frame 86 plays over the
// end at 3.5 s, a B-frame predicted from frame 87, which plays after it. A
// copy loses frame 86 or shows frame 87; the piece is re-encoded instead.
TEST_F(TsTail, ACopyThatWouldShowAPictureAfterItsEndIsCutAgainOnEveryPath) {
  std::vector<int> planned(87);
  std::iota(planned.begin(), planned.end(), 0);
  for (const auto& [name, cutter, per_piece] :
       {std::tuple{"worker", Cutter::Worker, false}, std::tuple{"ffmpeg", Cutter::Ffmpeg, false},
        std::tuple{"per_piece", Cutter::Worker, true}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QString::fromLatin1(name)));
    const QString source = dir_.filePath(QStringLiteral("%1/clip.ts").arg(name));
    ASSERT_TRUE(QFile::copy(every_run_ts(), source));
    SplitSettings settings;
    settings.split_method = SplitMethod::FixedSeconds;
    settings.seconds_text = QStringLiteral("3.5");
    settings.cutter = cutter;
    settings.per_piece = per_piece;
    const FileOutcome outcome = process_single_file(context_, settings, source, std::nullopt);
    ASSERT_EQ(outcome.action, FileOutcome::Action::Processed);
    drained();
    EXPECT_EQ(testing::played_frame_numbers(
                  dir_.filePath(QStringLiteral("%1/split_output/clip_part1.ts").arg(name))),
              planned);
  }
}

using Mp3PieceCheck = PieceCheckFixture;

// The segment muxer's MP3 pieces take the frames that prime the decoder,
// trimmed by their LAME header: they play their planned length as written,
// and none is cut again.
TEST_F(Mp3PieceCheck, SegmentPiecesPlayTheirPlannedLengthWithoutBeingCutAgain) {
  const QString source = dir_.filePath(QStringLiteral("talk.mp3"));
  ASSERT_TRUE(QFile::copy(
      testing::pink_noise("pink_20s_44k_128k.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}),
      source));
  SplitSettings settings;
  settings.split_method = SplitMethod::FixedSeconds;
  settings.seconds_text = QStringLiteral("2");
  const FileOutcome outcome = process_single_file(context_, settings, source, std::nullopt);
  ASSERT_EQ(outcome.action, FileOutcome::Action::Processed);
  const auto [log, pieces] = drained();
  ASSERT_EQ(pieces.size(), 10U);
  EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](const QString& line) {
    return line.startsWith(QStringLiteral("[精确切割] talk.mp3: "));
  })) << log.join('\n').toStdString();
  constexpr double kMp3Frame = 1152.0 / 44100;
  for (const PieceReport& piece : pieces) {
    SCOPED_TRACE(QFileInfo(piece.target).fileName().toStdString());
    // Never after its start, at most a frame before; its end within a frame.
    const double seconds = testing::decoded_sound_seconds(piece.target);
    EXPECT_GE(seconds, 2.0 - kMp3Frame - 2e-3);
    EXPECT_LE(seconds, 2.0 + 2 * kMp3Frame + 2e-3);
  }
}

constexpr int kMp3Rate = 44100;

// The sound of `path` as 16-bit mono samples, decoded by the real ffmpeg.
QByteArray decoded_samples(const QString& path) {
  return testing::decoded_output(
      {"-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-f", "s16le", "-"});
}

struct UnfedCase {
  const char* name;
  QString (*medium)();
  int files;  // more than one: small files that share one ffmpeg child
  SplitMethod method;
  const char* amount;  // seconds or parts
};

void PrintTo(const UnfedCase& c, std::ostream* os) { *os << c.name; }

// Frames of 32 and 64 kbit/s borrow reservoir bytes from further back than
// the LAME header's delay lets a copy reach.
QString pink_32k() {
  return testing::pink_noise("pink7_6s_44k_32k_mono.mp3", {"-c:a", "libmp3lame", "-b:a", "32k"},
                             kMp3Rate, 1, 6);
}
QString tone_64k() {
  return testing::test_media(
      "sine_1s_44k_64k_mono.mp3",
      {"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=44100", "-ac", "1", "-c:a",
       "libmp3lame", "-b:a", "64k"});
}

// Through the real ffmpeg and helper, and a thread's helper and worker, as
// a run gives each thread.
class UnfedMp3Run : public PieceCheckFixture, public ::testing::WithParamInterface<UnfedCase> {};

// Before, each such piece went through the shared child, the file's own
// segment pass and a single cut before the worker copied it: three ffmpeg
// copies where the first already told that none would do.
TEST_P(UnfedMp3Run, APieceCopiedUnfedGoesToTheWorkerAfterOneFfmpegCut) {
  const UnfedCase& c = GetParam();
  testing::ThreadCutter thread;
  ASSERT_TRUE(thread.has_worker());
  thread.install(context_);
  SplitSettings settings;
  settings.cutter = Cutter::Ffmpeg;
  settings.split_method = c.method;
  settings.seconds_text = QString::fromLatin1(c.amount);
  settings.parts_text = QString::fromLatin1(c.amount);
  std::vector<WorkItem> items;
  for (int index = 0; index < c.files; ++index) {
    const QString source = dir_.filePath(QStringLiteral("clip%1.mp3").arg(index));
    ASSERT_TRUE(QFile::copy(c.medium(), source));
    WorkItem item;
    item.path = source;
    item.probed_duration = testing::probe_seconds_for_test(source);
    item.estimate = 2;
    item.bytes = QFileInfo(source).size();
    items.push_back(item);
  }
  if (c.files == 1) {
    const FileOutcome outcome =
        process_single_file(context_, settings, items.front().path, std::nullopt);
    ASSERT_EQ(outcome.action, FileOutcome::Action::Processed);
  } else {
    ASSERT_TRUE(files_may_share_child(settings));
    int processed = 0;
    process_file_batch(context_, settings, items,
                       [&](std::size_t, const std::optional<FileEnd>& end) {
                         ASSERT_TRUE(end && end->outcome) << (end ? end->error.toStdString() : "");
                         processed += end->outcome->action == FileOutcome::Action::Processed;
                       });
    ASSERT_EQ(processed, c.files);
  }
  EXPECT_EQ(tools_.call_count(QStringLiteral("ffmpeg")), 1);

  const auto [log, pieces] = drained();
  ASSERT_GE(pieces.size(), 2U * static_cast<std::size_t>(c.files));
  EXPECT_TRUE(std::any_of(
      log.begin(), log.end(),
      [](const QString& line) { return line.startsWith(QStringLiteral("[精确切割] clip")); }))
      << "no piece was found unfed: the case shows nothing\n"
      << log.join('\n').toStdString();
  for (const PieceReport& piece : pieces) {
    SCOPED_TRACE(QFileInfo(piece.target).fileName().toStdString());
    EXPECT_EQ(read_unfed_mp3_samples(piece.target).value_or(-1), 0);
    const QByteArray whole = decoded_samples(piece.file_path);
    const QByteArray samples = decoded_samples(piece.target);
    const qsizetype first = std::llround(piece.start * kMp3Rate) * 2;
    // The last piece ends with the source's sound, before its probed length.
    const qsizetype planned = std::llround((piece.end - piece.start) * kMp3Rate) * 2;
    EXPECT_EQ(samples.size(), std::min(planned, whole.size() - first));
    EXPECT_TRUE(samples == whole.mid(first, samples.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnfedMp3Run,
    ::testing::Values(
        // Its pieces in one pass of the segment muxer.
        UnfedCase{"one_file_in_one_pass", pink_32k, 1, SplitMethod::FixedSeconds, "1.5"},
        // Small files whose pieces one ffmpeg child cuts together.
        UnfedCase{"small_files_in_one_child", tone_64k, 3, SplitMethod::EqualParts, "2"}),
    [](const ::testing::TestParamInfo<UnfedCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace mediasplit
