// The mediasplit-probe children a run starts at once, lent to its probing threads, then its
// workers.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>

#include "media/child_control.h"

namespace mediasplit {

class ProbeHelper;

// A helper's start (loading the FFmpeg libraries) costs more than most of
// what it then does, so a run starts one per worker thread as soon as it
// begins, side by side, while it is still listing its files. The probing
// threads borrow them and give them back when their probes are over; each
// worker then takes one for good. A helper nobody took is ended with the
// shelf. Shared by the threads that use it.
class HelperShelf {
 public:
  // Starts `count` helpers of `program`, registered through `control`,
  // loading libavformat ahead with `load_libavformat`. On a thread that
  // outlives the run: on Linux a child dies with the thread that started it.
  HelperShelf(const QString& program, int count, const ChildControl& control,
              bool load_libavformat = true);
  ~HelperShelf();
  HelperShelf(const HelperShelf&) = delete;
  HelperShelf& operator=(const HelperShelf&) = delete;

  // A waiting helper, lent until give_back(); null when none waits. The
  // thread that uses it calls ProbeHelper::take_over() first.
  std::shared_ptr<ProbeHelper> lend();
  // Returns a lent helper (whether it still runs or not) once the calling
  // thread is done with it; one that no longer runs is ended here.
  void give_back(std::shared_ptr<ProbeHelper> helper);
  // A helper for good, taken over by the calling thread under `control`:
  // a waiting one, or one that comes back while some are lent; null when
  // none is left.
  std::shared_ptr<ProbeHelper> take(const ChildControl& control);
  // How many helpers wait to be lent or taken.
  int waiting() const;

 private:
  const ChildControl control_;  // the helpers' while they wait
  mutable std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::shared_ptr<ProbeHelper>> idle_;
  int lent_ = 0;
};

}  // namespace mediasplit
