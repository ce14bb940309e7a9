// What the engine's tests may see of a run inside a BatchEngine.
#pragma once

#include <memory>

#include "engine/batch_engine.h"
#include "engine/run_state.h"

namespace mediasplit {

class BatchEngineInspector {
 public:
  // The current run (null before the first one), for watching its counts.
  static std::shared_ptr<RunState> current_run(const BatchEngine& engine);
};

}  // namespace mediasplit
