#pragma once

#include "media/child_registry.h"
#include "engine/front_end.h"
#include "engine/result_queue.h"
#include "engine/run_state.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace mediasplit {

// Turns a source list into a run: start checks, file lister, worker pool,
// result pump, completion and stop. Headless; talks to its FrontEnd only.
class BatchEngine {
 public:
  explicit BatchEngine(FrontEnd& front_end);  // starts "QueueProcessor"
  ~BatchEngine();
  BatchEngine(const BatchEngine&) = delete;
  BatchEngine& operator=(const BatchEngine&) = delete;

  // Front-end thread. `source_items` is copied for the run's file lister;
  // `thread_text` is the thread-count drop-down's text.
  void start_processing(const QStringList& source_items, const QString& thread_text);
  void stop_processing();

  // Any thread: one log line through result_queue.
  void log(const QString& line);

  // Closing the program during a run: end every FFmpeg child and remove the
  // piece it was writing. No child starts afterwards.
  void end_children_for_exit();

  // The current run (null before the first one).
  std::shared_ptr<RunState> current_run() const;

  ResultQueue& result_queue();

 private:
  // Shared so that a call still scheduled on the front end when the engine is
  // gone finds out and does nothing.
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace mediasplit
