// The batch engine: a run from its request to its end, behind the FrontEnd interface.
#pragma once

#include <memory>

#include <QString>
#include <QStringList>

#include "media/child_registry.h"
#include "engine/front_end.h"
#include "engine/result_queue.h"
#include "engine/run_request.h"
#include "engine/run_state.h"

namespace mediasplit {

// Turns a source list into a run: start checks, file lister, worker pool,
// result pump, completion and stop. Headless; talks to its FrontEnd only.
class BatchEngine {
 public:
  explicit BatchEngine(FrontEnd& front_end);  // starts "QueueProcessor"
  ~BatchEngine();
  BatchEngine(const BatchEngine&) = delete;
  BatchEngine& operator=(const BatchEngine&) = delete;

  // Front-end thread. The run works from `request` alone, as it stands now.
  void start_processing(RunRequest request);
  void stop_processing();
  // Whether the current run opens an output folder once it completes.
  void set_open_folder_when_done(bool open);

  // Any thread: one log line through result_queue.
  void log(const QString& line);

  // Closing the program during a run: end every FFmpeg child and remove the
  // piece it was writing. No child starts afterwards.
  void end_children_for_exit();

 private:
  friend class BatchEngineInspector;
  // Shared so that a call still scheduled on the front end when the engine is
  // gone finds out and does nothing.
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace mediasplit
