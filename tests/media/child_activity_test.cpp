// The signs of work read from /proc: processor time and bytes read, parsed and followed.
#include "media/child_activity.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace mediasplit {
namespace {

TEST(ChildActivityText, ProcessorTimeAfterTheLastParenthesis) {
  const struct {
    const char* stat;
    std::optional<qint64> ticks;
  } cases[] = {
      {"4242 (ffmpeg) R 1 4242 4242 0 -1 4194304 900 0 0 0 250 30 0 0 20 0 5 0 77 0 0", 280},
      // A name with blanks and parentheses of its own.
      {"7 (a) S 1 2 (b)) S 1 7 7 0 -1 0 0 0 0 0 3 4 0 0 20 0 1 0 9 0 0", 7},
      {"7 (sleep) S 1 7 7 0 -1 0 0 0 0 0", std::nullopt},  // cut short
      {"7 (sleep) S 1 7 7 0 -1 0 0 0 0 0 x 4 0 0", std::nullopt},
      {"no name at all", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cpu_ticks_in_stat(QByteArrayView(c.stat)), c.ticks) << c.stat;
  }
}

TEST(ChildActivityText, BytesReadFromTheIoCounters) {
  EXPECT_EQ(bytes_read_in_io("rchar: 1048576\nwchar: 12\nsyscr: 40\nread_bytes: 0\n"), 1048576);
  EXPECT_EQ(bytes_read_in_io("wchar: 12\n"), std::nullopt);
  EXPECT_EQ(bytes_read_in_io("rchar: many\n"), std::nullopt);
}

// A process folder as /proc shows it: its processor time in "stat" and each
// thread's reads in "task/<tid>/io".
class FakeProcess {
 public:
  FakeProcess() { set(0, {0, 0}); }
  QString root() const { return root_.path(); }
  void set(qint64 cpu_ticks, const std::vector<qint64>& thread_reads) {
    write("42/stat", QByteArray("42 (ffmpeg) R 1 42 42 0 -1 0 0 0 0 0 ") +
                         QByteArray::number(cpu_ticks) + " 0 0 0 20 0 2 0 7 0 0");
    for (std::size_t i = 0; i < thread_reads.size(); ++i) {
      write(QStringLiteral("42/task/%1/io").arg(42 + i),
            "rchar: " + QByteArray::number(thread_reads[i]) + "\nwchar: 0\n");
    }
  }
  void remove(const QString& name) { QFile::remove(root_.filePath(name)); }

 private:
  void write(const QString& name, const QByteArray& bytes) {
    QDir(root_.path()).mkpath(QFileInfo(root_.filePath(name)).path());
    QFile file(root_.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QTemporaryDir root_;
};

TEST(ChildActivityWatch, ProcessorTimeFirstTheThreadsReadsWhenItStoodStill) {
  FakeProcess process;
  ActivityWatch watch(42, process.root());
  EXPECT_FALSE(watch.moved()) << "where its work is counted from";
  EXPECT_FALSE(watch.moved()) << "nothing done";
  process.set(0, {0, 4096});
  EXPECT_TRUE(watch.moved()) << "a thread read, the processor time stood still";
  EXPECT_FALSE(watch.moved());
  process.set(3, {8192, 4096});
  EXPECT_TRUE(watch.moved()) << "processor time";
  // Its reads were not looked at while it computed: they count at the next
  // look at which the processor time stood still.
  EXPECT_TRUE(watch.moved()) << "what it read while it computed";
  EXPECT_FALSE(watch.moved());
  process.remove("42/stat");
  EXPECT_FALSE(watch.moved()) << "a process gone never moves";
}

#ifdef Q_OS_LINUX
TEST(ChildActivityWatch, MovesWhenTheProcessWorksAndNotWhileItWaits) {
  ActivityWatch watch(QCoreApplication::applicationPid());
  EXPECT_FALSE(watch.moved());  // where its work is counted from
  // A few clock ticks of work: the processor time grows.
  volatile double sum = 0.0;
  const std::optional<ChildActivity> before = child_activity(QCoreApplication::applicationPid());
  ASSERT_TRUE(before);
  while (child_activity(QCoreApplication::applicationPid())->cpu_ticks < before->cpu_ticks + 3) {
    for (int i = 0; i < 100000; ++i) {
      sum = sum + i;
    }
  }
  EXPECT_TRUE(watch.moved());
  EXPECT_FALSE(ActivityWatch(-1).moved());  // no such process: never a sign
}
#endif

}  // namespace
}  // namespace mediasplit
