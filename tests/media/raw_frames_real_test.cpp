// Shared reads and segment passes over raw ADTS and AC-3 keep the frame that holds each piece's
// start.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "media/group_cut.h"
#include "media/segment_cut.h"
#include "support/generated_media.h"
#include "support/hang_bound.h"
#include "support/test_media.h"
#include "qstring_printer.h"

namespace mediasplit {
namespace {

using testing::test_media;

// The samples of `path` as 16-bit mono at its own rate, decoded by ffmpeg.
QByteArray decoded(const QString& path) {
  QProcess process;
  process.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                {"-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-ac", "1", "-"});
  EXPECT_TRUE(process.waitForFinished(testing::hang_bound_ms(30000)));
  return process.readAllStandardOutput();
}

// Where in `source` (samples) the decoded `piece` starts: the offset near
// `planned` where its second frame, which decodes nearly as in the source
// (the first lacks the overlap of the frame before it), fits best.
qsizetype start_in_source(const QByteArray& source, const QByteArray& piece, qsizetype planned,
                          int frame) {
  const auto sample = [](const QByteArray& bytes, qsizetype at) {
    return static_cast<double>(reinterpret_cast<const qint16*>(bytes.constData())[at]);
  };
  qsizetype best = -1;
  double least = 0.0;
  for (qsizetype at = std::max<qsizetype>(0, planned - 3 * frame); at < planned + 3 * frame; ++at) {
    double error = 0.0;
    for (qsizetype i = frame; i < 2 * frame && 2 * (at + i) < source.size(); ++i) {
      const double d = sample(source, at + i) - sample(piece, i);
      error += d * d;
    }
    if (best < 0 || error < least) {
      best = at;
      least = error;
    }
  }
  return best;
}

// Every piece starts on the frame that holds its planned start: never
// after it, and less than a frame before.
TEST(RawSoundFrames, EachPieceStartsOnTheFrameThatHoldsItsStart) {
  const struct {
    const char* name;
    int rate;
    int frame;
    QStringList encoding;
  } media[] = {
      {"noise_20s.ac3", 48000, 1536, {"-c:a", "ac3", "-b:a", "192k"}},
      {"noise_20s.aac", 44100, 1024, {"-c:a", "aac", "-b:a", "128k"}},
  };
  QTemporaryDir dir;
  for (const auto& medium : media) {
    const QString source =
        testing::pink_noise(QString::fromLatin1(medium.name), medium.encoding, medium.rate, 2);
    const QByteArray samples = decoded(source);
    const QString extension = QString::fromLatin1(medium.name).section('.', 1);
    for (const bool pass : {true, false}) {
      SCOPED_TRACE(std::string(medium.name) + (pass ? ", segment pass" : ", shared read"));
      std::vector<GroupPiece> pieces;
      for (const auto& [start, end] :
           std::vector<std::pair<double, double>>{{2.0, 4.0}, {4.0, 6.5}, {7.123, 9.5}}) {
        pieces.push_back({dir.filePath(QStringLiteral("%1_%2_%3.%4")
                                           .arg(pass)
                                           .arg(medium.rate)
                                           .arg(pieces.size())
                                           .arg(extension)),
                          start, end});
      }
      if (pass) {
        const auto outcome = run_ffmpeg_segment_cut(source, pieces, PassSource::Audio);
        ASSERT_TRUE(outcome && outcome->results.size() == pieces.size());
      } else {
        ASSERT_TRUE(run_ffmpeg_group_cut(source, pieces, GroupForm::SharedInput));
      }
      for (const GroupPiece& piece : pieces) {
        SCOPED_TRACE(piece.start);
        const qsizetype planned = std::llround(piece.start * medium.rate);
        const qsizetype real =
            start_in_source(samples, decoded(piece.target), planned, medium.frame);
        EXPECT_LE(real, planned);
        EXPECT_GT(real, planned - medium.frame);
      }
    }
  }
}

}  // namespace
}  // namespace mediasplit
