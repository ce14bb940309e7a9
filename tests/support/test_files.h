// Writes a test file with its folders.
#pragma once

#include <QByteArray>
#include <QString>

namespace mediasplit::testing {

// Writes `content` to `path`, making missing folders first; a file that
// cannot be written fails the test. Returns `path`.
QString write_file(const QString& path, const QByteArray& content);

}  // namespace mediasplit::testing
