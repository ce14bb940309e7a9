// A sound file with a cover picture: cut without a segment pass its picture would refuse, and a
// remainder in its padding skipped, not taken for a source that ends early.
#include <chrono>
#include <vector>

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

// 3 s of tone with a cover picture (3.03 s by ffprobe, whose length counts
// the encoder's padding), cut by the ffmpeg path with the real tools, their
// calls counted.
class CoverArtRun : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::run_real_tools(tools_);
    ASSERT_TRUE(QFile::copy(testing::sine_3s_cover_mp3(), source_));
  }

  // The file's outcome; its log lines and pieces in `log_` and `pieces_`.
  FileOutcome split(const SplitSettings& settings) {
    const FileOutcome outcome = process_single_file(context_, settings, source_, std::nullopt);
    while (const std::optional<ResultMessage> message = queue_.take(0ms)) {
      log_ << message->text;
      if (message->piece) {
        pieces_.push_back(*message->piece);
      }
    }
    return outcome;
  }

  // The ffmpeg calls that ran the segment muxer.
  int segment_passes() const {
    int passes = 0;
    for (const QStringList& call : tools_.calls(QStringLiteral("ffmpeg"))) {
      passes += call.contains(QStringLiteral("segment")) ? 1 : 0;
    }
    return passes;
  }

  testing::FakeTools tools_;
  QTemporaryDir dir_;
  const QString source_ = dir_.filePath(QStringLiteral("song.mp3"));
  RunState run_;
  ResultQueue queue_{1000};
  SplitContext context_{run_, queue_, nullptr};
  QStringList log_;
  std::vector<PieceReport> pieces_;
};

TEST_F(CoverArtRun, Mp3PiecesAreCopiedWithoutASegmentPassAndPlayTheirLength) {
  SplitSettings settings;
  settings.split_method = SplitMethod::EqualParts;
  settings.parts_text = QStringLiteral("3");
  ASSERT_EQ(split(settings).action, FileOutcome::Action::Processed);
  EXPECT_EQ(segment_passes(), 0);
  ASSERT_EQ(pieces_.size(), 3U);
  constexpr double kMp3Frame = 1152.0 / 44100;
  for (const PieceReport& piece : pieces_) {
    SCOPED_TRACE(QFileInfo(piece.target).fileName().toStdString());
    // Each plays its stretch: within a frame at each end (the last one ends
    // with the sound, before the probed length's padding).
    EXPECT_NEAR(testing::decoded_seconds_for_test(piece.target), 1.0, 2 * kMp3Frame + 0.06);
  }
}

class CoverArtRemainder : public CoverArtRun, public ::testing::WithParamInterface<bool> {};

// The remainder from 3 s on holds nothing that decodes: it is skipped as
// too short, as the worker skips it, and the file is whole.
TEST_P(CoverArtRemainder, InThePaddingIsSkippedAndTheFileIsWhole) {
  SplitSettings settings;
  settings.split_method = SplitMethod::FixedSeconds;
  settings.seconds_text = QStringLiteral("1");
  settings.per_piece = GetParam();
  EXPECT_EQ(split(settings).action, FileOutcome::Action::Processed);
  EXPECT_EQ(pieces_.size(), 3U);
  EXPECT_TRUE(log_.contains(QStringLiteral("[跳过过短片段] song_part4.mp3: 0.030")))
      << log_.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Paths, CoverArtRemainder, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& row) {
                           return std::string(row.param ? "PerPiece" : "Grouped");
                         });

}  // namespace
}  // namespace mediasplit
