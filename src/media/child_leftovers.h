// What a child leaves running after it ends: its process group, and on Linux
// descendants that left the group and were handed to us as their reaper.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace mediasplit {

// The environment variable that marks every process started for one child,
// so that its descendants can be told apart from the others' after they left
// its process group.
inline constexpr char kChildMarkVariable[] = "MEDIASPLIT_CHILD";

// Ends what is still running in the process group `group` (led by a child
// that has ended) and returns once all of it is gone. True when something of
// it was still alive: whatever it wrote can't be trusted.
bool end_leftover_group(qint64 group);

// Ends our adopted children whose environment holds `mark` (see
// kChildMarkVariable), and theirs in turn, until none is left. Linux only.
void end_marked_orphans(const QByteArray& mark);

// Makes this process the reaper of its orphaned descendants (Linux), so that
// a descendant that left its child's process group still ends with the run.
void become_child_subreaper();

// Reaps the ended processes that came to us as their reaper from a session
// of their own and that no one else waits for: what a detached start (the
// file manager opener) leaves. Our own children share our session and are
// left to whoever started them. Linux only; call it from time to time.
void reap_adopted_zombies();

}  // namespace mediasplit
