// A sound file with a cover picture is cut without a segment pass that its picture would refuse.
#include <chrono>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "engine/one_file_split.h"
#include "engine/result_queue.h"
#include "engine/run_state.h"
#include "support/fake_tools.h"
#include "support/real_tools.h"
#include "support/test_media.h"
#include "support/video_media.h"

namespace mediasplit {
namespace {

using namespace std::chrono_literals;

// The ffmpeg calls that run the segment muxer.
int segment_passes(const testing::FakeTools& tools) {
  int passes = 0;
  for (const QStringList& call : tools.calls(QStringLiteral("ffmpeg"))) {
    passes += call.contains(QStringLiteral("segment")) ? 1 : 0;
  }
  return passes;
}

TEST(CoverArtRun, Mp3PiecesAreCopiedWithoutASegmentPassAndPlayTheirLength) {
  testing::FakeTools tools;
  testing::run_real_tools(tools);
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("song.mp3"));
  ASSERT_TRUE(QFile::copy(testing::sine_3s_cover_mp3(), source));
  RunState run;
  ResultQueue queue{1000};
  SplitContext context{run, queue, nullptr};
  SplitSettings settings;
  settings.split_method = SplitMethod::EqualParts;
  settings.parts_text = QStringLiteral("3");
  const FileOutcome outcome = process_single_file(context, settings, source, std::nullopt);
  ASSERT_EQ(outcome.action, FileOutcome::Action::Processed);
  EXPECT_EQ(segment_passes(tools), 0);

  std::vector<PieceReport> pieces;
  while (const std::optional<ResultMessage> message = queue.take(0ms)) {
    if (message->piece) {
      pieces.push_back(*message->piece);
    }
  }
  ASSERT_EQ(pieces.size(), 3U);
  constexpr double kMp3Frame = 1152.0 / 44100;
  for (const PieceReport& piece : pieces) {
    SCOPED_TRACE(QFileInfo(piece.target).fileName().toStdString());
    // Each plays its stretch: within a frame at each end (the last one ends
    // with the sound, before the probed length's padding).
    EXPECT_NEAR(testing::decoded_seconds_for_test(piece.target), 1.0, 2 * kMp3Frame + 0.06);
  }
}

}  // namespace
}  // namespace mediasplit
