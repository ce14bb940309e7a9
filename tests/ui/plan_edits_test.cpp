// The pure parts of the plan review: time texts, plan edits and waveform peaks.

#include "ui/plan_edits.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtEndian>

#include "ui/waveform_peaks.h"

namespace mediasplit {
namespace {

TEST(ClockText, MinutesSecondsAndMillisecondsBothWays) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0.0, "00:00.000"},  {15.020408, "00:15.020"}, {59.9996, "01:00.000"},
      {61.5, "01:01.500"}, {4503.25, "75:03.250"},   {-1.0, "00:00.000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clock_text(c.seconds), QLatin1String(c.text)) << c.seconds;
  }
  const struct {
    const char* text;
    std::optional<double> seconds;
  } reads[] = {
      {"01:01.500", 61.5},
      {"75:03.250", 4503.25},
      {"1:00:00.5", 3600.5},
      {" 12.5 ", 12.5},
      {"7", 7.0},
      {"01:60.000", std::nullopt},
      {"-3", std::nullopt},
      {"1:2:3:4", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& r : reads) {
    const auto value = parse_clock_text(QString::fromLatin1(r.text));
    ASSERT_EQ(value.has_value(), r.seconds.has_value()) << r.text;
    if (value) {
      EXPECT_NEAR(*value, *r.seconds, 1e-9) << r.text;
    }
  }
}

std::vector<Segment> three() {
  return {{0.0, 2.0, QStringLiteral("a"), 300},
          {2.5, 4.0, QStringLiteral("b"), 0},
          {4.0, 6.0, QStringLiteral("c"), std::nullopt}};
}

TEST(PlanEdits, AnEdgeMovesOnlyBetweenItsNeighbours) {
  const struct {
    std::size_t index;
    PieceEdge edge;
    double to;
    double start, end;  // of the piece afterwards
  } cases[] = {
      {1, PieceEdge::Start, 2.2345, 2.235, 4.0},  // to the millisecond
      {1, PieceEdge::Start, 1.0, 2.0, 4.0},       // not into the previous piece
      {1, PieceEdge::Start, 5.0, 3.99, 4.0},      // not past its own end
      {1, PieceEdge::End, 5.0, 2.5, 5.0},         // the touching next piece follows
      {1, PieceEdge::End, 7.0, 2.5, 5.99},        // until it is as short as can be
      {2, PieceEdge::End, 9.0, 4.0, 6.5},         // the medium ends at 6.5
      {0, PieceEdge::Start, -1.0, 0.0, 2.0},     {0, PieceEdge::End, 2.4, 0.0, 2.4},
  };
  for (const auto& c : cases) {
    const auto plan = with_moved_edge(three(), c.index, c.edge, c.to, 6.5);
    SCOPED_TRACE(c.to);
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_DOUBLE_EQ(plan[c.index].start, c.start);
    EXPECT_DOUBLE_EQ(plan[c.index].end, c.end);
    EXPECT_EQ(plan[c.index].label, three()[c.index].label);
    // Pieces never overlap; a shared edge stays shared.
    for (std::size_t i = 1; i < plan.size(); ++i) {
      EXPECT_LE(plan[i - 1].end, plan[i].start);
    }
    EXPECT_EQ(plan[1].end == plan[2].start, true);
  }
  EXPECT_EQ(with_moved_edge(three(), 7, PieceEdge::End, 1.0, 6.5), three());
}

TEST(PlanEdits, SplitMergeAndDelete) {
  const auto split = with_split_piece(three(), 0, 1.25);
  ASSERT_EQ(split.size(), 4u);
  EXPECT_EQ(split[0], (Segment{0.0, 1.25, QStringLiteral("a"), std::nullopt}));
  EXPECT_EQ(split[1], (Segment{1.25, 2.0, QStringLiteral("a"), 300}));
  // Too close to an edge, or outside the piece: nothing changes.
  EXPECT_EQ(with_split_piece(three(), 0, 1.995), three());
  EXPECT_EQ(with_split_piece(three(), 0, 3.0), three());

  const auto merged = with_merged_next(three(), 0);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0], (Segment{0.0, 4.0, QStringLiteral("a b"), 0}));
  EXPECT_EQ(with_merged_next(three(), 2), three());  // the last has no next

  const auto fewer = without_piece(three(), 1);
  ASSERT_EQ(fewer.size(), 2u);
  EXPECT_EQ(fewer[1].label, QStringLiteral("c"));

  EXPECT_EQ(piece_at(three(), 1.0), std::optional<std::size_t>(0));
  EXPECT_EQ(piece_at(three(), 4.0), std::optional<std::size_t>(2));
  EXPECT_EQ(piece_at(three(), 2.2), std::nullopt);
}

QByteArray pcm(std::initializer_list<qint16> samples) {
  QByteArray bytes;
  for (const qint16 s : samples) {
    char le[2];
    qToLittleEndian(s, le);
    bytes.append(le, 2);
  }
  return bytes;
}

TEST(WaveformPeaks, CollectorSeesEveryBlockBoundaryAlike) {
  const QByteArray bytes = pcm({0, 16384, -32768, 100, 200, -200, 32767});
  PeakCollector whole(3);
  whole.feed(bytes);
  const std::vector<Peak> expected = whole.finish();
  ASSERT_EQ(expected.size(), 3u);
  EXPECT_EQ(expected[0], (Peak{-1.0F, 0.5F}));
  EXPECT_EQ(expected[2], (Peak{32767 / 32768.0F, 32767 / 32768.0F}));
  // One byte at a time: a sample split between blocks is one sample.
  PeakCollector bytewise(3);
  for (const char byte : bytes) {
    bytewise.feed(QByteArrayView(&byte, 1));
  }
  EXPECT_EQ(bytewise.finish(), expected);
}

TEST(WaveformPeaks, ColumnsAreTheEnvelopeOfThePeaksTheyCover) {
  // Ten peaks per second for two seconds; peak i is ±i/20.
  std::vector<Peak> peaks;
  for (int i = 0; i < 20; ++i) {
    peaks.push_back(Peak{-i / 20.0F, i / 20.0F});
  }
  const auto two = peaks_for_columns(peaks, 10.0, 0.0, 2.0, 2);
  EXPECT_EQ(two[0], (Peak{-9 / 20.0F, 9 / 20.0F}));
  EXPECT_EQ(two[1], (Peak{-19 / 20.0F, 19 / 20.0F}));
  // Zoomed in further than the peaks: every column shows the peak under it.
  const auto fine = peaks_for_columns(peaks, 10.0, 1.0, 1.2, 4);
  EXPECT_EQ(fine[0], peaks[10]);
  EXPECT_EQ(fine[3], peaks[11]);
  // Scrolled past the end: flat.
  EXPECT_EQ(peaks_for_columns(peaks, 10.0, 3.0, 4.0, 3)[1], Peak{});
  EXPECT_TRUE(peaks_for_columns(peaks, 10.0, 0.0, 1.0, 0).empty());
}

}  // namespace
}  // namespace mediasplit
