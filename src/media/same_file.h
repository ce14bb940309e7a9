// Whether two paths name one file: the single test that keeps a source from being written over.
#pragma once

#include <QString>

namespace mediasplit {

// True when both paths name one existing file, however spelt (a link, a
// hard link, other letter case on a case-insensitive file system, "./").
bool is_same_file(const QString& a, const QString& b);

}  // namespace mediasplit
