// Appends paths to the source list without repeats, in linear time.
#include "sources/source_paths.h"

namespace mediasplit {

bool SourceItems::_append_source(const QStringList& files) {
  if (files.isEmpty()) {
    return false;
  }
  // Membership against the set keeps appending n paths linear; a repeat
  // inside `files` is taken once, so the list never holds a path twice.
  for (const QString& path : files) {
    if (!present_.contains(path)) {
      present_.insert(path);
      items_.append(path);
    }
  }
  return true;
}

void SourceItems::_set_source(const QStringList& files) {
  clear();
  present_.reserve(files.size());
  _append_source(files);
}

void SourceItems::clear() {
  items_.clear();
  present_.clear();
}

}  // namespace mediasplit
