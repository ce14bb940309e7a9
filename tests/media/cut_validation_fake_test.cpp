// What makes a cut whole, with the stand-in ffmpeg for the faults a real one
// shows only on a full disk or a damaged source.
#include <thread>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "media/media_ops.h"
#include "media/temporary_files.h"
#include "media/user_error.h"
#include "support/fake_tools.h"
#include "qstring_printer.h"

namespace mediasplit {
namespace {

using testing::FakeCall;
using testing::FakeTools;

// A file that cannot be opened reads as empty, the same as an empty one, so callers compare with
// bytes that are not empty.
QByteArray read_all(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds the statistics ffmpeg prints at its end, at 400 bytes a packet: stats(2) tells of 2
// packets and 800 bytes. Cases pair it with without_stats() so that the packet count is their own.
QByteArray stats(int packets) {
  return QStringLiteral(
             "[verbose] Output file #0 (x):\n[verbose]   Total: %1 packets (%2 bytes) muxed\n")
      .arg(packets)
      .arg(packets * 400)
      .toUtf8();
}

struct ValidationCase {
  const char* name;
  FakeCall first;  // strategy 1; strategies 2 and 3 fail with "later"
  double ss;
  double to;
  // An absent result equals no CutResult, so failed and skipped cuts take the same branch in the
  // file check below.
  std::optional<CutResult> result;  // absent: the cut fails
  // Read only when `result` is absent; the other cases leave it empty.
  QString first_reason;             // the message's part for strategy 1
};

void PrintTo(const ValidationCase& c, std::ostream* os) { *os << c.name; }

class CutValidation : public ::testing::TestWithParam<ValidationCase> {
 protected:
  // The test never creates this file: the outcome comes from the scripted calls.
  QString source() const { return work_.filePath("in.mp3"); }
  // The test does not make the `out` folder itself. Listing a missing folder gives an empty list,
  // so the check for leftovers also holds where no folder was made.
  QString target() const { return work_.filePath("out/piece.mp3"); }

  QTemporaryDir work_;
  FakeTools tools_;
};

TEST_P(CutValidation, OnlyAWholePieceTakesItsName) {
  const ValidationCase& c = GetParam();
  // One reply for each strategy, in order. As the last two fail, a piece that takes its name can
  // only come from the first.
  tools_.script("ffmpeg", {c.first, FakeCall().exits(1).errors("[error] later\n"),
                           FakeCall().exits(1).errors("[error] later\n")});
  if (c.result) {
    EXPECT_EQ(run_ffmpeg_cut(source(), target(), c.ss, c.to), *c.result);
  } else {
    try {
      run_ffmpeg_cut(source(), target(), c.ss, c.to);
      // Records the failure without leaving the test, so the checks of the files below still run.
      ADD_FAILURE() << "no error";
    } catch (const UserError& error) {
      // The message joins the reasons of all three strategies in order, each without its level
      // tag: "[error] later" becomes "later".
      EXPECT_EQ(error.message(),
                "方案1(copy+map0)失败: " + c.first_reason +
                    "；方案2(copy自动映射)失败: later；方案3(重编码兜底)失败: later");
    }
  }
  if (c.result == CutResult::Written) {
    EXPECT_EQ(read_all(target()), QByteArray("piece"));
  } else {
    EXPECT_FALSE(QFileInfo::exists(target()));
  }
  // Nothing but the piece itself is left in the folder.
  const QStringList left = QDir(work_.filePath("out")).entryList(QDir::Files | QDir::Hidden);
  // Hidden files are listed too, so that a leftover under a dotted name also fails the test.
  EXPECT_EQ(left, c.result == CutResult::Written ? QStringList{"piece.mp3"} : QStringList{});
}

// The packet count and the planned length decide together. From 5.0 to 5.03 s, 0 or 1 packet means
// a remainder to skip, while 2 packets make a written piece; from 30 to 60 s, 0 packets is a
// failure. An error line fails the cut even with exit code 0, and without statistics 100 bytes of
// output are not enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutValidation,
    ::testing::Values(
        ValidationCase{"whole", FakeCall().writes("piece"), 1, 2, CutResult::Written, {}},
        ValidationCase{"trailer_error_with_exit_0",
                       FakeCall().writes("piece").errors(
                           "[mp3 @ 0x5] [error] Error writing trailer of o.mp3: No space left on "
                           "device\n"),
                       1, 2, std::nullopt,
                       "磁盘空间不足: [mp3 @ 0x5] Error writing trailer of o.mp3: No space left on "
                       "device"},
        ValidationCase{"hundred_zero_bytes_without_statistics",
                       FakeCall().writes(QByteArray(100, '\0')).without_stats(), 1, 2, std::nullopt,
                       "输出文件无效"},
        ValidationCase{"header_only_past_the_real_end",
                       FakeCall().writes("RIFF header").without_stats().errors(stats(0)), 30, 60,
                       std::nullopt, "输出文件无效"},
        ValidationCase{"remainder_of_30_ms_without_packets",
                       FakeCall().writes("ID3").without_stats().errors(stats(0)),
                       5.0,
                       5.03,
                       CutResult::SkippedTooShort,
                       {}},
        ValidationCase{"remainder_of_30_ms_with_one_packet",
                       FakeCall().writes("one frame").without_stats().errors(stats(1)),
                       5.0,
                       5.03,
                       CutResult::SkippedTooShort,
                       {}},
        ValidationCase{"short_piece_with_two_packets",
                       FakeCall().writes("piece").without_stats().errors(stats(2)),
                       5.0,
                       5.03,
                       CutResult::Written,
                       {}},
        ValidationCase{"killed_by_a_signal", FakeCall().writes("piece").runs("kill -11 $$"), 1, 2,
                       std::nullopt, "ffmpeg 异常退出（信号 11）"},
        ValidationCase{"reason_is_the_error_line_not_the_last_lines",
                       FakeCall().exits(1).errors(
                           "[info] Input #0, mp3\n[error] o.mp3: File name too long\n[info] "
                           "Conversion failed!\n"),
                       1, 2, std::nullopt, "o.mp3: File name too long"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(CutTemporaryName, FailedStrategyLeavesNoFileAndTheNextOneWritesAgain) {
  QTemporaryDir work;
  FakeTools tools;
  const QString target = work.filePath("piece.mp3");
  QFile old(target);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("earlier run");
  // Closing flushes the old content to disk, so the later read through another handle sees it.
  old.close();
  // The first call leaves bytes behind and fails; the second writes its output and then waits,
  // which keeps the cut open for the check in the middle.
  tools.script("ffmpeg", {FakeCall().writes("broken").exits(1), FakeCall().writes("new").holds()});
  // The cut blocks while its ffmpeg is held, so it needs its own thread for the test to look at
  // the folder meanwhile.
  std::thread worker([&] { run_ffmpeg_cut(work.filePath("in.mp3"), target, 0, 1); });
  ASSERT_TRUE(tools.wait_until_held("ffmpeg", 2));
  // While the piece is being cut, its real name still holds the old file.
  EXPECT_EQ(read_all(target), QByteArray("earlier run"));
  // The release has to come before the join, which would otherwise wait for a cut that cannot end.
  tools.release("ffmpeg");
  // Only after the join is the cut over and the piece under its real name.
  worker.join();
  EXPECT_EQ(read_all(target), QByteArray("new"));
  EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"piece.mp3"});
  for (const QStringList& args : tools.calls("ffmpeg")) {
    // Both strategies write to the same temporary path, given as the last argument, so the
    // "broken" bytes of the first must not reach the final piece.
    EXPECT_EQ(args.last(), temporary_path_for(target));
  }
}

}  // namespace
}  // namespace mediasplit
