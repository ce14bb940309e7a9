// The output folder's lock: shared by this process's workers, waited for
// only while another live program holds it, never followed through a link.

#include "engine/folder_locks.h"

#include <chrono>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include "media/user_error.h"
#include "support/stop_after.h"

namespace mediasplit {
namespace {

const QString kLock = QStringLiteral(".mediasplit.lock");

using testing::StopAfter;

bool another_program_can_lock(const QString& folder) {
  QLockFile other(QDir(folder).filePath(kLock));
  other.setStaleLockTime(0);
  return other.tryLock(0);
}

// Two workers of this process in one folder: the folder stays locked
// against other programs until the last of them lets go.
TEST(FolderLocks, TheLockLastsUntilTheLastHolderOfThisProcessLetsGo) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  FolderLocks locks;
  StopAfter bound(std::chrono::seconds(60));
  int first_holds = 0;
  auto first = locks.acquire(dir.path(), bound.stop, {}, [&] { ++first_holds; });
  auto second = locks.acquire(dir.path(), bound.stop, {}, [&] { ++first_holds; });
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first_holds, 1);
  first = {};
  EXPECT_FALSE(another_program_can_lock(dir.path())) << "one release unlocked a folder still held";
  second = {};
  EXPECT_TRUE(another_program_can_lock(dir.path()));
}

enum class Foreign { Empty, Garbage, OtherHost, Folder, Link };

struct ForeignCase {
  const char* name;
  Foreign kind;
  bool taken_over;  // otherwise the folder fails with this reason
  const char* reason;
};

class ForeignLockTest : public ::testing::TestWithParam<ForeignCase> {};

// What the program can't read as a live lock of its own is stale and taken
// over at once; a link or a folder in its place fails the folder, and the
// link's target is left as it was.
TEST_P(ForeignLockTest, IsTakenOverOrRefusedNeverWaitedFor) {
  const ForeignCase& c = GetParam();
  QTemporaryDir dir;
  QTemporaryDir elsewhere;
  ASSERT_TRUE(dir.isValid() && elsewhere.isValid());
  const QString lock_path = QDir(dir.path()).filePath(kLock);
  const QString target = elsewhere.filePath("precious.lock");
  const QByteArray precious = "1\nmediasplit\n" + QSysInfo::machineHostName().toUtf8() + "\n";
  QFile file(lock_path);
  switch (c.kind) {
    case Foreign::Empty:
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      break;
    case Foreign::Garbage:
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(QByteArray("\x00\xff not a lock at all \x01\n", 24));
      break;
    case Foreign::OtherHost:
      // Process 1 is alive here, but it is another machine's process 1.
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("1\nmediasplit\nsome-other-host.invalid\n");
      break;
    case Foreign::Folder:
      ASSERT_TRUE(QDir(dir.path()).mkdir(kLock));
      break;
    case Foreign::Link: {
      QFile kept(target);
      ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
      kept.write(precious);
      kept.close();
      ASSERT_TRUE(QFile::link(target, lock_path));
      break;
    }
  }
  file.close();

  FolderLocks locks;
  StopAfter bound(std::chrono::seconds(60));
  int waits = 0;
  QString error;
  FolderLocks::Hold hold;
  try {
    hold = locks.acquire(dir.path(), bound.stop, [&] { ++waits; }, {});
  } catch (const UserError& e) {
    error = e.message();
  }
  if (c.taken_over) {
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_TRUE(hold) << "the foreign lock was waited for and never taken over";
    EXPECT_FALSE(another_program_can_lock(dir.path()));
    qint64 pid = 0;
    QString host;
    QString app;
    EXPECT_TRUE(QLockFile(lock_path).getLockInfo(&pid, &host, &app));
    EXPECT_EQ(pid, QCoreApplication::applicationPid());
  } else {
    EXPECT_FALSE(hold);
    EXPECT_FALSE(bound.stop.load()) << "the folder was waited for instead of refused";
    EXPECT_TRUE(error.contains(c.reason) && error.contains(QDir::toNativeSeparators(lock_path)))
        << error.toStdString();
    const QFileInfo entry(lock_path);
    EXPECT_TRUE(entry.isSymLink() || entry.isDir()) << "the entry in the way was removed";
    if (c.kind == Foreign::Link) {
      QFile kept(target);
      ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
      EXPECT_EQ(kept.readAll(), precious);
    }
    // The folder can be tried again: nothing of the failed attempt remains.
    QDir(dir.path()).rmdir(kLock);
    QFile::remove(lock_path);
    EXPECT_TRUE(locks.acquire(dir.path(), bound.stop, {}, {}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForeignLockTest,
    ::testing::Values(ForeignCase{"empty", Foreign::Empty, true, ""},
                      ForeignCase{"garbage", Foreign::Garbage, true, ""},
                      ForeignCase{"other_host", Foreign::OtherHost, true, ""},
                      ForeignCase{"folder", Foreign::Folder, false, "是文件夹"},
                      ForeignCase{"symlink", Foreign::Link, false, "是符号链接"}),
    [](const ::testing::TestParamInfo<ForeignCase>& case_info) {
      return std::string(case_info.param.name);
    });

}  // namespace
}  // namespace mediasplit
