// The output folders one run keeps locked from its first file in each to its end.
#pragma once

#include <map>
#include <mutex>

#include <QString>

#include "engine/folder_locks.h"

namespace mediasplit {

// The output folders one run keeps locked from its first file in each to
// its end, so that each is locked, and cleared of leftover temporaries,
// once per run rather than again for every file (a run of 5,000 files into
// one folder scanned it whenever its workers were between files at once).
//
// A run that waits for a folder another process holds lets go of those it
// keeps: two runs that each keep a folder the other waits for would
// otherwise wait for each other for good. The folders its files are
// writing into stay held by those files. Thread-safe.
class RunFolders {
 public:
  // Keeps `folder`, which the caller holds through `locks` (so that the
  // hold is counted at once), unless a wait of the run is on.
  void keep(FolderLocks& locks, const QString& folder);
  // A file of the run waits for a folder another process holds: what the
  // run keeps is let go, and nothing is kept until the wait is over.
  void wait_begins();
  void wait_ends();
  // The run is over: every folder it kept is let go.
  void release_all();

 private:
  std::mutex mutex_;
  std::map<QString, FolderLocks::Hold> kept_;
  int waits_ = 0;
};

}  // namespace mediasplit
