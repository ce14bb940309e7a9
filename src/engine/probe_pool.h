// Probes a run's files ahead of the lister on a few threads, handing results back in list order.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

#include "media/child_control.h"
#include "media/keyframes.h"
#include "plan/split_settings.h"

namespace mediasplit {

class HelperShelf;
class ProbeHelper;
struct RunState;

// One file's probe: its duration and, for a video, its keyframes; or why
// there is no duration.
struct ProbeOutcome {
  std::optional<double> duration;
  std::shared_ptr<const KeyframeListing> keyframes;
  QString error;
};

// Probes run ahead of the file being estimated on up to `max_threads`
// probing threads, each taking the next file of the list in turn; results
// are taken strictly in the list's order. Each thread feeds a
// mediasplit-probe when there is one (taken from the run's shelf, and put
// back there for a worker once it has probed its last file), and asks
// ffprobe about the files the helper cannot answer. A stop ends the probes
// in flight, and the taker waits for none of them.
class ProbePool {
 public:
  // Starts a background thread of the engine under a name.
  using ThreadStarter = std::function<void(const QString& name, std::function<void()> body)>;

  // The threads hold `run`, whose stop flag ends them and their probes.
  // `helpers` is null when no helper is installed.
  ProbePool(std::shared_ptr<RunState> run, QStringList files, ExactMode exact, int max_threads,
            ChildControl control, std::shared_ptr<HelperShelf> helpers, ThreadStarter start_thread);

  // The outcome of file `index`, once probed; nothing when the run stopped.
  // Called by one thread, with indices counting up from 0.
  std::optional<ProbeOutcome> take(qsizetype index);

 private:
  struct Shared;
  // A thread probing through `lent`, a helper of the shelf, or else one of
  // its own.
  void start_probing_thread(std::shared_ptr<ProbeHelper> lent);

  std::shared_ptr<RunState> run_;
  std::shared_ptr<Shared> shared_;
  ThreadStarter start_thread_;
  qsizetype more_threads_ = 0;
};

}  // namespace mediasplit
