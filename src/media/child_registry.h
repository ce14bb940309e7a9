// The running FFmpeg children and their targets, ended together when the program exits.
#pragma once

#include <map>
#include <mutex>

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace mediasplit {

// The FFmpeg children that are running on behalf of the engine, with the file
// each one is writing. Closing the program (or a second Ctrl+C) ends them all
// and removes their unfinished files, so that no truncated piece is left.
// Shared by the worker threads; every member is thread-safe.
class ChildRegistry {
 public:
  // Records a started child with the files it writes. Returns false once the
  // registry is closed: the caller must then end the child itself and not
  // start another one.
  bool add(qint64 pid, const QStringList& targets);
  void remove(qint64 pid);

  // Refuses new children, ends every registered child with its process
  // group and removes its targets (the temporary files it was writing).
  void terminate_all();
  bool closed() const;

 private:
  mutable std::mutex mutex_;
  bool closed_ = false;
  std::map<qint64, QStringList> children_;
};

}  // namespace mediasplit
