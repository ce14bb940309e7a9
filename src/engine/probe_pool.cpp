// The probing threads of a run's file lister and the board they post their results on.
#include "engine/probe_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include <QFileInfo>

#include "media/media_ops.h"
#include "media/path_names.h"
#include "media/probe_helper.h"
#include "media/tool_discovery.h"
#include "media/user_error.h"
#include "engine/helper_shelf.h"
#include "engine/run_state.h"

namespace mediasplit {

namespace {

using namespace std::chrono_literals;

// How often the taker, waiting for a probe, looks at its run's stop flag.
constexpr auto kProbeLook = 50ms;
// A helper's start, loading the FFmpeg libraries, costs as much as a hundred
// probes of a sound file, and two helpers starting together slow each other
// down. So beyond the helpers the run started anyway, one probing thread
// starts; the others join only when the list is still being probed after
// this long (many files, or videos whose keyframes are read).
constexpr auto kMoreProbesAfter = 150ms;
// How many files a probing thread asks its helper about at once at most: a
// round trip to the helper costs several times what it takes to read a
// small file's head, so a long list is probed a batch at a time. A short
// one is not, so that each probing thread still gets files.
constexpr qsizetype kFilesPerBatch = 16;
constexpr qsizetype kBatchesPerThread = 4;

qsizetype files_per_batch(qsizetype files, qsizetype threads) {
  return std::clamp<qsizetype>(files / (std::max<qsizetype>(1, threads) * kBatchesPerThread), 1,
                               kFilesPerBatch);
}

// Files up to this size have their keyframes read with their duration: a
// look that stays well within the probe's time limit even from a slow
// share. A larger file's keyframes are listed when it is cut, by a read
// that is judged by whether it still moves.
constexpr qint64 kKeyframesWithProbeBytes = 64LL * 1024 * 1024;

// Whether the probe of `path` should read its keyframes too: they decide
// how its video pieces are cut, unless every piece is copied as it comes.
bool keyframes_worth_probing(const QString& path, ExactMode exact) {
  return exact != ExactMode::Never && !is_audio_container(path) &&
         QFileInfo(path).size() <= kKeyframesWithProbeBytes;
}

}  // namespace

// What the probing threads share with the taker; shared, so that a taker
// that leaves at a stop does not wait for them.
struct ProbePool::Shared {
  Shared(QStringList list, ExactMode mode, ChildControl child_control,
         std::shared_ptr<HelperShelf> shelf, qsizetype threads)
      : files(std::move(list)),
        batch(files_per_batch(files.size(), threads)),
        exact(mode),
        control(std::move(child_control)),
        helpers(std::move(shelf)) {}

  // Read by all probing threads at once, so only through const access: a
  // non-const one copies a list whose data is still shared (here with the
  // run's request), a write under the other readers.
  const QStringList files;
  const qsizetype batch;  // files asked of a helper at once
  const ExactMode exact;
  const ChildControl control;
  const std::shared_ptr<HelperShelf> helpers;
  std::optional<QString> helper_program;
  std::atomic<qsizetype> next_to_probe{0};  // the first file of the next batch
  std::chrono::steady_clock::time_point since;

  std::mutex mutex;
  std::condition_variable arrived;
  std::map<qsizetype, ProbeOutcome> outcomes;
};

ProbePool::ProbePool(std::shared_ptr<RunState> run, QStringList files, ExactMode exact,
                     int max_threads, ChildControl control, std::shared_ptr<HelperShelf> helpers,
                     ThreadStarter start_thread)
    : run_(std::move(run)),
      shared_(std::make_shared<Shared>(std::move(files), exact, std::move(control),
                                       std::move(helpers), std::max(1, max_threads))),
      start_thread_(std::move(start_thread)) {
  if (shared_->helpers) {
    shared_->helper_program = find_probe_helper();
  }
  shared_->since = std::chrono::steady_clock::now();
  const qsizetype threads = std::min<qsizetype>(std::max(1, max_threads), shared_->files.size());
  // Each helper on the shelf, loading already, gets a thread at once; lent
  // here, so that none is missing when the workers take them.
  std::vector<std::shared_ptr<ProbeHelper>> lent;
  while (shared_->helpers && static_cast<qsizetype>(lent.size()) < threads) {
    std::shared_ptr<ProbeHelper> helper = shared_->helpers->lend();
    if (!helper) {
      break;
    }
    lent.push_back(std::move(helper));
  }
  if (lent.empty()) {
    lent.emplace_back();
  }
  more_threads_ = std::max<qsizetype>(0, threads - static_cast<qsizetype>(lent.size()));
  for (std::shared_ptr<ProbeHelper>& helper : lent) {
    start_probing_thread(std::move(helper));
  }
}

void ProbePool::start_probing_thread(std::shared_ptr<ProbeHelper> lent) {
  start_thread_(QStringLiteral("FileProbe"), [shared = shared_, run = run_, lent]() mutable {
    std::shared_ptr<ProbeHelper> helper = std::move(lent);
    // Only a helper of the shelf goes back to it: one started on this
    // thread would die with it.
    const bool from_shelf = helper != nullptr;
    if (helper) {
      helper->take_over(shared->control);
    } else if (shared->helper_program) {
      helper = std::make_shared<ProbeHelper>(*shared->helper_program, shared->control);
    }
    const auto give_back = [&] {
      if (from_shelf && helper) {
        shared->helpers->give_back(std::move(helper));
      }
    };
    const qsizetype count = shared->files.size();
    qsizetype first = shared->next_to_probe.fetch_add(shared->batch);
    while (first < count && !run->stop_event.load()) {
      const qsizetype end = std::min(first + shared->batch, count);
      std::vector<ProbeOutcome> outcomes(static_cast<std::size_t>(end - first));
      try {
        std::vector<ProbeHelper::ProbeRequest> requests;
        for (qsizetype index = first; index < end; ++index) {
          const QString& path = shared->files[index];
          requests.push_back({path, keyframes_worth_probing(path, shared->exact)});
        }
        std::vector<ProbeHelper::Probe> answers =
            helper ? helper->probe_each(requests)
                   : std::vector<ProbeHelper::Probe>(requests.size());
        for (std::size_t at = 0; at < requests.size(); ++at) {
          ProbeOutcome& outcome = outcomes[at];
          try {
            // What the helper could not answer, ffprobe is asked.
            outcome.duration = answers[at].seconds
                                   ? *answers[at].seconds
                                   : probe_duration_seconds(requests[at].path, shared->control);
            if (answers[at].keyframes) {
              outcome.keyframes =
                  std::make_shared<const KeyframeListing>(std::move(*answers[at].keyframes));
            }
          } catch (...) {
            outcome.error = reason_of_current_exception();
          }
        }
      } catch (...) {
        // A stop while the helper was asked: no file of the batch has a duration.
        const QString reason = reason_of_current_exception();
        for (ProbeOutcome& outcome : outcomes) {
          outcome = ProbeOutcome{std::nullopt, nullptr, reason};
        }
      }
      // A thread with no file left puts its helper back before it posts:
      // the worker that starts once the last outcome is taken finds it.
      const qsizetype next = shared->next_to_probe.fetch_add(shared->batch);
      if (next >= count) {
        give_back();
      }
      {
        std::lock_guard lock(shared->mutex);
        for (qsizetype index = first; index < end; ++index) {
          shared->outcomes[index] = std::move(outcomes[static_cast<std::size_t>(index - first)]);
        }
      }
      shared->arrived.notify_all();
      first = next;
    }
    give_back();
  });
}

std::optional<ProbeOutcome> ProbePool::take(qsizetype index) {
  std::unique_lock lock(shared_->mutex);
  while (shared_->outcomes.count(index) == 0) {
    if (run_->stop_event.load()) {
      return std::nullopt;
    }
    if (more_threads_ > 0 &&
        std::chrono::steady_clock::now() - shared_->since >= kMoreProbesAfter &&
        shared_->next_to_probe.load() < shared_->files.size()) {
      lock.unlock();
      for (; more_threads_ > 0; --more_threads_) {
        start_probing_thread(nullptr);
      }
      lock.lock();
      continue;
    }
    shared_->arrived.wait_for(lock, kProbeLook);
  }
  ProbeOutcome outcome = std::move(shared_->outcomes[index]);
  shared_->outcomes.erase(index);
  return outcome;
}

}  // namespace mediasplit
