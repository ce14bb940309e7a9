// A cutting thread's helper and worker, as the engine gives each of its threads, for tests of one
// file.
#pragma once

#include <optional>

#include "media/child_registry.h"
#include "media/cut_worker.h"
#include "media/probe_helper.h"
#include "media/tool_discovery.h"
#include "engine/one_file_split.h"

namespace mediasplit::testing {

// The helper found as the engine finds it (the one built beside the test
// programs), reading pieces back and cutting copies in one child, so that
// a test of process_single_file cuts as a run's thread does. Without a
// helper, the context gets none and copies go to ffmpeg.
class ThreadCutter {
 public:
  ThreadCutter() {
    if (const std::optional<QString> program = find_probe_helper()) {
      looks_.emplace(*program, control_);
      worker_.emplace(*looks_, control_);
    }
  }

  // `context` with this thread's helper and worker.
  SplitContext& install(SplitContext& context) {
    context.piece_looks = looks_ ? &*looks_ : nullptr;
    context.cut_worker = worker_ ? &*worker_ : nullptr;
    return context;
  }

  bool has_worker() const { return worker_.has_value(); }

 private:
  ChildRegistry children_;
  ChildControl control_{&children_};
  std::optional<ProbeHelper> looks_;
  std::optional<CutWorker> worker_;
};

}  // namespace mediasplit::testing
