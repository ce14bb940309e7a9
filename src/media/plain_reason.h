#pragma once

#include <QString>

namespace mediasplit {

// What a child was doing when it failed.
enum class ChildTask { ReadMedia, WriteMedia };

// A failure whose only reason is a child's own text, said plainly first
// ("磁盘空间不足: …"), the child's text kept after it. Text that matches
// nothing known is returned as it is, except that a failed read always says
// the file could not be read as media, followed by the read's last line
// (without the demuxer's address tag).
QString plain_reason(ChildTask task, const QString& child_text);

}  // namespace mediasplit
