// Which files of a run may share one ffmpeg child.
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/file_batch.h"

namespace mediasplit {
namespace {

// A file offered to the budget, with the output folder it writes into.
struct Offered {
  std::optional<double> seconds;
  int estimate = 1;
  QString folder = QStringLiteral("/out/split_output");
  qint64 bytes = 16 * 1024;
};

Offered item(std::optional<double> seconds, int estimate) { return {seconds, estimate}; }

Offered item_in(const char* folder) { return {1.0, 2, QString::fromLatin1(folder)}; }

Offered item_of_bytes(qint64 bytes) {
  return {30.0, 1, QStringLiteral("/out/split_output"), bytes};
}

struct BudgetCase {
  const char* name;
  std::vector<Offered> items;  // offered in order
  std::vector<bool> admitted;
};

class BatchBudgetTest : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(BatchBudgetTest, AdmitsSmallFilesWhileTheChildHasRoom) {
  const BudgetCase& c = GetParam();
  BatchBudget budget;
  std::vector<bool> admitted;
  for (const Offered& offered : c.items) {
    const WorkItem work{
        QStringLiteral("a.mp3"), offered.seconds, offered.estimate, 0, nullptr, offered.bytes};
    admitted.push_back(budget.admit(work, offered.folder));
  }
  EXPECT_EQ(admitted, c.admitted);
}

std::vector<Offered> repeated(int count, const Offered& one) {
  return std::vector<Offered>(static_cast<std::size_t>(count), one);
}

std::vector<bool> admitted_first(int count, int total) {
  std::vector<bool> admitted(static_cast<std::size_t>(total), false);
  std::fill_n(admitted.begin(), count, true);
  return admitted;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchBudgetTest,
    ::testing::Values(
        // A file whose probe failed, or that is long or many pieces, goes alone;
        // a refused file costs nothing, so a small one after it still fits.
        BudgetCase{"NotSmall",
                   {item(std::nullopt, 2), item(kSharedFileMaxSeconds + 0.5, 2),
                    item(5.0, kSharedFileMaxPieces + 1), item(kSharedFileMaxSeconds, 2),
                    item(1.0, kSharedFileMaxPieces)},
                   {false, false, false, true, true}},
        // 64 pieces: 32 files of 2, the 33rd is refused.
        BudgetCase{"PiecesRunOut", repeated(33, item(1.0, 2)), admitted_first(32, 33)},
        // 32 MiB of sources: three files of 10 MiB, the fourth is refused;
        // a small one after it still fits.
        BudgetCase{"BytesRunOut",
                   {item_of_bytes(10 << 20), item_of_bytes(10 << 20), item_of_bytes(10 << 20),
                    item_of_bytes(10 << 20), item_of_bytes(2 << 20)},
                   {true, true, true, false, true}},
        // The seconds of media do not bound a child: 32 files of a minute fit.
        BudgetCase{"MinutesOfSmallFiles", repeated(33, item(kSharedFileMaxSeconds, 2)),
                   admitted_first(32, 33)},
        // The first file sets the batch's folder, whose lock it holds throughout.
        BudgetCase{
            "OneFolder",
            {item_in("/a/split_output"), item_in("/b/split_output"), item_in("/a/split_output")},
            {true, false, true}},
        // An estimate of 0 still costs a piece.
        BudgetCase{"EmptyEstimateCountsOne", repeated(65, item(1.0, 0)), admitted_first(64, 65)}),
    [](const ::testing::TestParamInfo<BudgetCase>& param) { return param.param.name; });

// Only with the ffmpeg cutter: the worker cuts file after file in one process.
TEST(FilesMayShareChild, OnlyPlainTimeSplitsShare) {
  struct Case {
    SplitMethod method;
    bool per_piece;
    bool only_first;
    bool shares;
  };
  const Case cases[] = {
      {SplitMethod::EqualParts, false, false, true},
      {SplitMethod::FixedSeconds, false, false, true},
      {SplitMethod::RandomSeconds, false, false, true},
      // the box counts for fixed seconds only
      {SplitMethod::EqualParts, false, true, true},
      {SplitMethod::EqualParts, true, false, false},
      {SplitMethod::FixedSeconds, false, true, false},
      {SplitMethod::SubtitleItems, false, false, false},
  };
  for (const Case& c : cases) {
    SplitSettings settings;
    settings.cutter = Cutter::Ffmpeg;
    settings.split_method = c.method;
    settings.per_piece = c.per_piece;
    settings.only_first = c.only_first;
    EXPECT_EQ(files_may_share_child(settings), c.shares)
        << static_cast<int>(c.method) << " per_piece=" << c.per_piece
        << " only_first=" << c.only_first;
    settings.cutter = Cutter::Worker;
    EXPECT_FALSE(files_may_share_child(settings)) << static_cast<int>(c.method);
  }
}

}  // namespace
}  // namespace mediasplit
