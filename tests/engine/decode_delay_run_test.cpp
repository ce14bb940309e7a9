// A source's video decode delay is read once, whatever the number of its copies.
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "engine/one_file_split.h"
#include "engine/result_queue.h"
#include "engine/run_state.h"
#include "support/counted_video.h"
#include "support/fake_tools.h"
#include "support/real_tools.h"
#include "support/test_files.h"

namespace mediasplit {
namespace {

using namespace std::chrono_literals;
using testing::kCountedFrameSeconds;

// The ffprobe calls that ask for a video stream's reordered frames.
int decode_delay_probes(const testing::FakeTools& tools) {
  int probes = 0;
  for (const QStringList& call : tools.calls(QStringLiteral("ffprobe"))) {
    probes += call.contains(QStringLiteral("stream=has_b_frames,avg_frame_rate")) ? 1 : 0;
  }
  return probes;
}

// SubRip cues of `seconds` long, one starting at each of `starts`.
QByteArray cues(const std::vector<double>& starts, double seconds) {
  const auto time = [](double at) {
    const int ms = static_cast<int>(at * 1000 + 0.5);
    return QStringLiteral("00:00:%1,%2")
        .arg(ms / 1000, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'))
        .toLatin1();
  };
  QByteArray text;
  for (std::size_t index = 0; index < starts.size(); ++index) {
    text += QByteArray::number(static_cast<int>(index) + 1) + "\n" + time(starts[index]) + " --> " +
            time(starts[index] + seconds) + "\ncue " +
            QByteArray::number(static_cast<int>(index) + 1) + "\n\n";
  }
  return text;
}

struct PerPieceCase {
  const char* name;
  std::vector<double> starts;  // each 29 ms after a keyframe: copied from it
};

void PrintTo(const PerPieceCase& c, std::ostream* os) { *os << c.name; }

// `--per-piece` cuts every piece of a B-frame Matroska file in a child of
// its own; the real tools count their calls through FFMPEG_DIR.
class PerPieceDecodeDelay : public ::testing::TestWithParam<PerPieceCase> {
 protected:
  void SetUp() override { testing::run_real_tools(tools_); }

  testing::FakeTools tools_;
  QTemporaryDir dir_;
  RunState run_;
  ResultQueue queue_{1000};
  SplitContext context_{run_, queue_, nullptr};
};

TEST_P(PerPieceDecodeDelay, IsProbedOncePerSourceAndEveryCopyPlaysItsFrames) {
  const PerPieceCase& c = GetParam();
  const QString source = dir_.filePath(QStringLiteral("clip.mkv"));
  ASSERT_TRUE(QFile::copy(testing::counted_bframes_video("counted_bf_12s.mkv", 12), source));
  constexpr double kCueSeconds = 1.9;
  testing::write_file(dir_.filePath(QStringLiteral("clip.srt")), cues(c.starts, kCueSeconds));
  SplitSettings settings;
  settings.split_method = SplitMethod::SubtitleItems;
  settings.per_piece = true;
  const FileOutcome outcome = process_single_file(context_, settings, source, std::nullopt);
  ASSERT_EQ(outcome.action, FileOutcome::Action::Processed);
  ASSERT_EQ(outcome.pieces_done, static_cast<int>(c.starts.size()));
  EXPECT_EQ(decode_delay_probes(tools_), 1);

  std::vector<PieceReport> pieces;
  while (const std::optional<ResultMessage> message = queue_.take(0ms)) {
    if (message->piece) {
      pieces.push_back(*message->piece);
    }
  }
  ASSERT_EQ(pieces.size(), c.starts.size());
  for (const PieceReport& piece : pieces) {
    SCOPED_TRACE(QFileInfo(piece.target).fileName().toStdString());
    // Copied from the keyframe just before its start (within the 0.1 s that
    // `auto` allows), to its planned end within one frame.
    const std::vector<int> frames = testing::played_frame_numbers(piece.target);
    ASSERT_FALSE(frames.empty());
    EXPECT_LE(frames.front() * kCountedFrameSeconds, piece.start + 1e-3);
    EXPECT_GE(frames.front() * kCountedFrameSeconds, piece.start - 0.1);
    EXPECT_NEAR(frames.back() + 1, piece.end / kCountedFrameSeconds, 1.0);
  }
}

// Cues far off keyframes are encoded again; where the pictures start is
// read once for the file too, not once per piece.
TEST_F(PerPieceDecodeDelay, ReencodedPiecesAskWhereThePicturesStartOnce) {
  const QString source = dir_.filePath(QStringLiteral("clip.mkv"));
  ASSERT_TRUE(QFile::copy(testing::counted_bframes_video("counted_bf_12s.mkv", 12), source));
  const std::vector<double> starts = {1.0, 5.0, 9.0};
  testing::write_file(dir_.filePath(QStringLiteral("clip.srt")), cues(starts, 1.0));
  SplitSettings settings;
  settings.split_method = SplitMethod::SubtitleItems;
  const FileOutcome outcome = process_single_file(context_, settings, source, std::nullopt);
  ASSERT_EQ(outcome.action, FileOutcome::Action::Processed);
  ASSERT_EQ(outcome.pieces_done, static_cast<int>(starts.size()));
  int grid_probes = 0;
  for (const QStringList& call : tools_.calls(QStringLiteral("ffprobe"))) {
    grid_probes +=
        call.contains(QStringLiteral("stream=start_time,r_frame_rate:format=start_time"));
  }
  EXPECT_EQ(grid_probes, 1);
  while (const std::optional<ResultMessage> message = queue_.take(0ms)) {
    if (message->piece) {
      SCOPED_TRACE(QFileInfo(message->piece->target).fileName().toStdString());
      const std::vector<int> frames = testing::played_frame_numbers(message->piece->target);
      ASSERT_FALSE(frames.empty());
      EXPECT_NEAR(frames.front() * kCountedFrameSeconds, message->piece->start, 0.041);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PerPieceDecodeDelay,
    ::testing::Values(PerPieceCase{"two_copies", {2.05, 6.05}},
                      PerPieceCase{"five_copies", {0.05, 2.05, 4.05, 6.05, 8.05}}),
    [](const ::testing::TestParamInfo<PerPieceCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace mediasplit
