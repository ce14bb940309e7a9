// A run's output folder stays locked from its first file to its end, and a run waiting for a
// folder another process holds lets go of the ones it keeps.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLockFile>

#include "engine/batch_engine.h"
#include "support/hang_bound.h"
#include "engine_fixture.h"

namespace mediasplit::testing {
namespace {

const QString kLock = QStringLiteral(".mediasplit.lock");

// A lock another program takes on `folder`; `wait_ms` bounds its attempt.
bool another_program_locks(QLockFile& lock, int wait_ms = 0) {
  lock.setStaleLockTime(0);
  return lock.tryLock(wait_ms);
}

using RunFoldersTest = EngineFixture;

// Each file took the folder's lock afresh whenever no other file of the run
// was writing there, and scanned the folder for leftovers each time (5,000
// files into one folder: 5,000 scans of a folder growing to 10,000 pieces).
// The lock is now made once and held to the run's end; then another
// program can take it.
TEST_F(RunFoldersTest, AFolderIsLockedOnceFromTheRunsFirstFileToItsEnd) {
  const QString seen = dir_.filePath(QStringLiteral("locks_seen"));
  FakeTools tools;
  tools.set_default("ffprobe", real_tool());
  // Each cut notes the lock file it finds: made anew, it is another file.
  FakeCall cut = real_tool();
  cut.runs(QStringLiteral("stat -c '%i %z' \"$(dirname \"$last\")/%1\" >> '%2'")
               .arg(kLock, seen)
               .toUtf8());
  tools.set_default("ffmpeg", cut);
  const QStringList files = media_files({"a.mp3", "b.mp3", "c.mp3"});
  {
    BatchEngine engine(front_end_);
    // One thread: between two of its files none of the run writes there.
    engine.start_processing(front_end_.request(files, QStringLiteral("1")));
    ASSERT_TRUE(front_end_.wait_for_run_end());
  }
  ASSERT_EQ(front_end_.run_summaries().front().processed, 3);
  QFile record(seen);
  ASSERT_TRUE(record.open(QIODevice::ReadOnly));
  const QStringList locks = QString::fromUtf8(record.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(locks.size(), 6);  // a cut per piece
  EXPECT_EQ(QStringList(locks).filter(locks.front()).size(), locks.size())
      << locks.join('\n').toStdString();
  QLockFile after(QDir(split_output()).filePath(kLock));
  EXPECT_TRUE(another_program_locks(after)) << "the run's end left its folder locked";
}

// Another program holds the second file's folder and waits for the first
// one's, as a second run that keeps its folders would: the run lets go of
// the folder it keeps while it waits, so that neither waits for good.
TEST_F(RunFoldersTest, ARunWaitingForAnotherProgramsFolderLetsGoOfTheOneItKeeps) {
  front_end_.change_settings([](SplitSettings& s) { s.output_dir.clear(); });
  ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("in/a")));
  ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("in/b")));
  const QString first = media_file(QStringLiteral("a/first.mp3"));
  const QString second = media_file(QStringLiteral("b/second.mp3"));
  const QString first_out = dir_.filePath(QStringLiteral("in/a/split_output"));
  const QString second_out = dir_.filePath(QStringLiteral("in/b/split_output"));
  ASSERT_TRUE(QDir().mkpath(second_out));
  QLockFile theirs(QDir(second_out).filePath(kLock));
  ASSERT_TRUE(another_program_locks(theirs));

  std::atomic<bool> took_first{false};
  std::atomic<bool> give_up{false};
  std::thread other([&] {
    QLockFile wanted(QDir(first_out).filePath(kLock));
    while (!give_up.load()) {
      if (QDir(first_out).exists() && another_program_locks(wanted, 50)) {
        took_first.store(true);
        theirs.unlock();  // done with its own folder, as it got the other
        wanted.unlock();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  FakeTools tools;
  tools.set_default("ffprobe", real_tool());
  tools.set_default("ffmpeg", real_tool());
  {
    BatchEngine engine(front_end_);
    engine.start_processing(front_end_.request({first, second}, QStringLiteral("1")));
    const bool ended = front_end_.wait_for_run_end(1, hang_bound(std::chrono::milliseconds(60000)));
    give_up.store(true);
    if (!ended) {
      engine.stop_processing();
    }
    other.join();
    ASSERT_TRUE(ended) << "the run and the other program waited for each other";
  }
  EXPECT_TRUE(took_first.load());
  EXPECT_EQ(front_end_.run_summaries().front().processed, 2);
  EXPECT_EQ(
      front_end_.log_lines().filter(QStringLiteral("[等待] 输出目录正被另一个进程使用: ")).size(),
      1);
  EXPECT_TRUE(QFile::exists(QDir(second_out).filePath(QStringLiteral("second_part2.mp3"))));
}

}  // namespace
}  // namespace mediasplit::testing
