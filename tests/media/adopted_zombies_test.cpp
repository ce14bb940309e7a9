// Reaping what a detached start leaves with us as its reaper, and never a child QProcess waits for.
#include <chrono>

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "media/child_leftovers.h"
#include "support/hang_bound.h"

namespace mediasplit {
namespace {

using namespace std::chrono_literals;

// The state letter and the parent of /proc/<pid>/stat; state 0: no such process.
struct ProcessFacts {
  char state = 0;
  qint64 parent = 0;
};

ProcessFacts facts_of(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) {
    return {};
  }
  const QByteArray fields = stat.readAll();
  const QList<QByteArray> after = fields.mid(fields.lastIndexOf(')') + 1).trimmed().split(' ');
  return after.size() < 2 || after[0].isEmpty() ? ProcessFacts{}
                                                : ProcessFacts{after[0][0], after[1].toLongLong()};
}

// An ended process that is ours to reap (or someone's, for QProcess's own).
bool wait_until_our_zombie(qint64 pid) {
  const QDeadlineTimer deadline(testing::hang_bound(20s).count());
  while (!deadline.hasExpired()) {
    const ProcessFacts facts = facts_of(pid);
    if (facts.state == 'Z' && facts.parent == ::getpid()) {
      return true;
    }
    QThread::msleep(10);
  }
  return false;
}

#ifdef Q_OS_LINUX
TEST(AdoptedZombies, WhatADetachedStartLeavesIsReaped) {
  become_child_subreaper();
  qint64 pid = 0;
  ASSERT_TRUE(QProcess::startDetached(QStringLiteral("/bin/sh"), {"-c", "exit 0"}, {}, &pid));
  // Its starter is gone at once, so it ends as our orphan.
  ASSERT_TRUE(wait_until_our_zombie(pid));

  reap_adopted_zombies();

  EXPECT_EQ(facts_of(pid).state, 0) << "the ended opener stayed a zombie";
}

// Children QProcess started and waits for, in our session or leading one of
// their own: each keeps its exit code for QProcess to collect.
class OwnChildren : public ::testing::TestWithParam<const char*> {};

TEST_P(OwnChildren, AreLeftToQProcess) {
  become_child_subreaper();
  QProcess child;
  child.start(QStringLiteral("/bin/sh"), {"-c", QString::fromUtf8(GetParam())});
  ASSERT_TRUE(child.waitForStarted());
  // Without an event loop, QProcess has not collected it yet.
  ASSERT_TRUE(wait_until_our_zombie(child.processId()));

  reap_adopted_zombies();

  ASSERT_TRUE(child.waitForFinished(testing::hang_bound_ms(20000)));
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 3);
}

INSTANTIATE_TEST_SUITE_P(Sessions, OwnChildren,
                         ::testing::Values("exit 3", "exec setsid /bin/sh -c 'exit 3'"));
#endif

}  // namespace
}  // namespace mediasplit
