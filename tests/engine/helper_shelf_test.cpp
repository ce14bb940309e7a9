// The helpers a run starts at once: handed from thread to thread, each
// started once per run and thread, and none left running.
#include "engine/helper_shelf.h"

#include <chrono>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "media/child_registry.h"
#include "media/probe_helper.h"
#include "engine/batch_engine.h"
#include "support/hang_bound.h"
#include "support/test_files.h"
#include "engine_fixture.h"

namespace mediasplit::testing {
namespace {

const QString kHelper = QStringLiteral(MEDIASPLIT_PROBE_BINARY);

bool process_exists(qint64 pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; }

// Runs `body` on a thread of its own and waits for it.
template <typename Body>
void on_other_thread(Body body) {
  std::thread thread(body);
  thread.join();
}

TEST(HelperShelfTest, AHelperAnswersOnEveryThreadItIsHandedToAndEndsWithItsLastOne) {
  ChildRegistry children;
  const QString medium = test_media(QStringLiteral("sine_5s.mp3"));
  auto shelf = std::make_shared<HelperShelf>(kHelper, 1, ChildControl(&children));
  qint64 prober_pid = 0;
  // A probing thread borrows it and gives it back, as its probes are over.
  on_other_thread([&] {
    std::shared_ptr<ProbeHelper> helper = shelf->lend();
    ASSERT_NE(helper, nullptr);
    helper->take_over(ChildControl(&children));
    EXPECT_NEAR(helper->seconds_of(medium).value_or(0.0), 5.0, 0.1);
    prober_pid = helper->process_id();
    shelf->give_back(std::move(helper));
  });
  ASSERT_TRUE(process_exists(prober_pid));
  EXPECT_EQ(shelf->waiting(), 1);
  // A worker takes the same child, not a new one, and keeps it to its end.
  on_other_thread([&] {
    std::shared_ptr<ProbeHelper> helper = shelf->take(ChildControl(&children));
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(helper->process_id(), prober_pid);
    EXPECT_NEAR(helper->seconds_of(medium).value_or(0.0), 5.0, 0.1);
    EXPECT_EQ(shelf->take(ChildControl(&children)), nullptr);  // none left
  });
  EXPECT_FALSE(process_exists(prober_pid));
}

TEST(HelperShelfTest, HelpersNobodyTookEndWithTheShelf) {
  ChildRegistry children;
  auto shelf = std::make_unique<HelperShelf>(kHelper, 2, ChildControl(&children));
  ASSERT_EQ(shelf->waiting(), 2);
  std::vector<qint64> pids;
  for (int i = 0; i < 2; ++i) {
    std::shared_ptr<ProbeHelper> helper = shelf->lend();
    ASSERT_NE(helper, nullptr);
    pids.push_back(helper->process_id());
    shelf->give_back(std::move(helper));
  }
  for (const qint64 pid : pids) {
    EXPECT_TRUE(process_exists(pid));
  }
  shelf.reset();
  for (const qint64 pid : pids) {
    EXPECT_FALSE(process_exists(pid));
  }
}

TEST(HelperShelfTest, AHelperThatDiedWhileItWaitedIsStartedAgainForItsTaker) {
  ChildRegistry children;
  const QString medium = test_media(QStringLiteral("sine_5s.mp3"));
  HelperShelf shelf(kHelper, 1, ChildControl(&children));
  std::shared_ptr<ProbeHelper> lent = shelf.lend();
  ASSERT_NE(lent, nullptr);
  const qint64 dead = lent->process_id();
  ::kill(static_cast<pid_t>(dead), SIGKILL);
  // Dead once the kernel has ended it (a zombie until its parent reaps it).
  const auto ended = [dead] {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(dead));
    return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
  };
  const auto until = std::chrono::steady_clock::now() + hang_bound(std::chrono::seconds(10));
  while (!ended() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  shelf.give_back(std::move(lent));
  on_other_thread([&] {
    std::shared_ptr<ProbeHelper> helper = shelf.take(ChildControl(&children));
    ASSERT_NE(helper, nullptr);
    EXPECT_NEAR(helper->seconds_of(medium).value_or(0.0), 5.0, 0.1);
    EXPECT_NE(helper->process_id(), dead);
    EXPECT_NE(helper->process_id(), 0);
  });
}

struct StartsCase {
  const char* name;
  const char* medium;  // a generated one, copied once per file
  int files;
  const char* threads;
  Cutter cutter;
  int starts;  // of the helper in the whole run, looks at written pieces included
};

void PrintTo(const StartsCase& c, std::ostream* os) { *os << c.name; }

class HelperStartsRun : public EngineFixture, public ::testing::WithParamInterface<StartsCase> {};

// The helper probes the files and then cuts them: one start per worker
// thread, never one for the probes and another for the cuts, nor a child
// of its own to read written pieces back (the small videos' pieces are
// cut again alone, re-encoded and read back).
TEST_P(HelperStartsRun, EachThreadsHelperStartsOnce) {
  const StartsCase& c = GetParam();
  FakeTools tools;
  tools.set_default(QStringLiteral("ffprobe"), real_tool());
  tools.set_default(QStringLiteral("ffmpeg"), real_tool());
  const QString starts = tools.dir() + QStringLiteral("/helper-starts.log");
  const QString script =
      write_file(tools.dir() + QStringLiteral("/mediasplit-probe"),
                 QByteArrayLiteral("#!/bin/sh\necho start >> '") + starts.toUtf8() +
                     "'\nexec '" MEDIASPLIT_PROBE_BINARY "' \"$@\"\n");
  ASSERT_TRUE(
      QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  QStringList files;
  for (int i = 0; i < c.files; ++i) {
    const QString medium = QString::fromLatin1(c.medium);
    files << media_file(QStringLiteral("f%1.").arg(i) + QFileInfo(medium).suffix(), medium);
  }
  SplitSettings settings = front_end_.current_settings();
  settings.per_piece = false;
  settings.cutter = c.cutter;
  front_end_.set_settings(settings);
  {
    BatchEngine engine(front_end_);
    engine.start_processing(front_end_.request(files, QString::fromLatin1(c.threads)));
    ASSERT_TRUE(front_end_.wait_for_status(QStringLiteral("处理完成")));
    flush(engine, front_end_);
  }
  int pieces = 0;
  for (QDirIterator it(split_output(), QDir::Files); it.hasNext(); it.next()) {
    ++pieces;
  }
  EXPECT_EQ(pieces, 2 * c.files);
  QFile log(starts);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_EQ(log.readAll().count("start"), c.starts)
      << front_end_.log_lines().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Runs, HelperStartsRun,
    ::testing::Values(StartsCase{"OneFileOneThread", "sine_5s.mp3", 1, "1", Cutter::Worker, 1},
                      StartsCase{"FourFilesTwoThreads", "sine_5s.mp3", 4, "2", Cutter::Worker, 2},
                      StartsCase{"TwoFilesThreeThreads", "sine_5s.mp3", 2, "3", Cutter::Worker, 2},
                      StartsCase{"FfmpegCutterThreeFilesTwoThreads", "sine_5s.mp3", 3, "2",
                                 Cutter::Ffmpeg, 2},
                      StartsCase{"FfmpegCutterSmallVideos", "av_3s.mkv", 2, "1", Cutter::Ffmpeg, 1},
                      StartsCase{"SmallVideos", "av_3s.mkv", 2, "1", Cutter::Worker, 1}),
    [](const auto& run) { return std::string(run.param.name); });

}  // namespace
}  // namespace mediasplit::testing
