// The test program's own child processes, looked up in /proc (Linux).
#pragma once

#include <QList>
#include <QString>

namespace mediasplit::testing {

// The running children of this process whose program is `name` ("ffmpeg").
QList<qint64> our_children_named(const QString& name);
// Whether process `pid` still exists (a zombie not yet collected counts).
bool is_running(qint64 pid);

}  // namespace mediasplit::testing
