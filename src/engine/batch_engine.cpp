// Runs a request: start checks, file lister, workers, result pump, completion and stop.
#include "engine/batch_engine.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include "media/cut_worker.h"
#include "media/media_ops.h"
#include "media/path_names.h"
#include "media/probe_helper.h"
#include "media/tool_discovery.h"
#include "media/user_error.h"
#include "plan/copy_indices.h"
#include "plan/subtitle_method.h"
#include "plan/time_methods.h"
#include "outputs/manifest_file.h"
#include "engine/batch_engine_p.h"
#include "engine/file_batch.h"
#include "engine/folder_locks.h"
#include "engine/folder_opener.h"
#include "engine/helper_shelf.h"
#include "engine/one_file_split.h"
#include "engine/probe_pool.h"
#include "engine/target_locks.h"
#include "engine/thread_naming.h"

namespace mediasplit {

namespace {

using namespace std::chrono_literals;

// How long a worker waits for an item before it looks at its run again.
constexpr auto kWorkerWait = 500ms;
// Paces the pump's idle passes; a message is taken as soon as it arrives.
constexpr auto kPumpWait = 150ms;
constexpr qsizetype kMaxLogBatch = 500;
// The folder opener runs this long after completion was reported.
constexpr int kOpenFolderDelayMs = 500;
constexpr int kExampleNameCount = 5;

QString file_name_of(const QString& path) { return QFileInfo(path).fileName(); }

// "共 N 个文件：成功 A，复制 C，失败 F", and the manifests that could not be
// written when there are any.
QString summary_line(const RunSummary& summary, int manifests_failed) {
  QString line = QCoreApplication::translate("Engine", "共 %1 个文件：成功 %2，复制 %3，失败 %4")
                     .arg(summary.processed + summary.copied + summary.failed + summary.stopped)
                     .arg(summary.processed)
                     .arg(summary.copied)
                     .arg(summary.failed);
  if (manifests_failed > 0) {
    line += QCoreApplication::translate("Engine", "，清单写入失败 %1").arg(manifests_failed);
  }
  return line;
}

// A thread the engine started, joined at the latest by the engine's destructor.
struct TrackedThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> finished;
};

}  // namespace

struct BatchEngine::Impl : std::enable_shared_from_this<BatchEngine::Impl> {
  explicit Impl(FrontEnd& target) : front_end(target) {}

  FrontEnd& front_end;
  ResultQueue result_queue;
  ChildRegistry children;
  TargetLocks target_locks;
  FolderLocks folder_locks;

  mutable std::mutex run_mutex;
  std::shared_ptr<RunState> current;
  // Every run whose threads may still be going, so that teardown can stop them.
  std::vector<std::weak_ptr<RunState>> runs;

  std::mutex threads_mutex;
  std::vector<TrackedThread> threads;
  std::thread queue_processor;
  std::atomic<bool> pump_quit{false};

  void log(const QString& line) { result_queue.put(ResultMessage::log(line)); }
  void post(ResultMessage message) { result_queue.put(std::move(message)); }

  // The run hands the front end back to idle; a new run may start from now.
  // The front end hears it in order with the run's messages, so that it is
  // idle only once the lines before (the summary line) are shown.
  void return_to_idle(RunState& run) {
    run.returned_to_idle.store(true);
    post(ResultMessage::idle());
  }

  // A thread of `run` is done; the last one reports the run's end, after
  // every other message of the run.
  void leave(RunState& run) {
    if (run.lifetime.leave()) {
      // Another process may write into the run's folders from now on.
      run.folders.release_all();
      post(ResultMessage::run_ended(run.summary()));
    }
  }

  void show_error(const QString& title, const QString& text) {
    FrontEnd* target = &front_end;
    front_end.schedule(0, [target, title, text] { target->show_error(title, text); });
  }

  // Starts a background thread under `name` (none: the system's default).
  void start_thread(const QString& name, std::function<void()> body) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([name, body = std::move(body), finished] {
      if (!name.isEmpty()) {
        set_current_thread_name(name);
      }
      try {
        body();
      } catch (...) {
        // Each body reports its own failures; nothing may escape a thread.
      }
      finished->store(true);
    });
    std::lock_guard lock(threads_mutex);
    // Threads of earlier runs that have ended are joined here, so the list
    // stays short over many runs.
    std::erase_if(threads, [](TrackedThread& tracked) {
      if (!tracked.finished->load()) {
        return false;
      }
      tracked.thread.join();
      return true;
    });
    threads.push_back({std::move(thread), std::move(finished)});
  }

  void stop_every_run() {
    std::lock_guard lock(run_mutex);
    for (const auto& weak : runs) {
      if (auto run = weak.lock()) {
        run->stop_event.store(true);
      }
    }
  }

  void start_processing(RunRequest request);
  // A file of the run as the lister found it: probed and estimated.
  struct ListedFile {
    std::optional<double> duration;
    std::shared_ptr<const KeyframeListing> keyframes;
    int estimate = 1;
  };

  // The file lister: probes, estimates, queues the work and starts the workers.
  void prepare_file_list(const std::shared_ptr<RunState>& run, const RunRequest& request,
                         const std::shared_ptr<HelperShelf>& helpers);
  // The run's helpers, one per worker thread, started at once; null when
  // none is installed.
  std::shared_ptr<HelperShelf> start_helpers(const RunRequest& request);
  // Every file probed and estimated, in list order; nothing after a stop.
  std::optional<std::vector<ListedFile>> probe_and_estimate(
      const std::shared_ptr<RunState>& run, const RunRequest& request,
      const std::shared_ptr<HelperShelf>& helpers);
  int estimate_file_pieces(const QString& path, double duration, const SplitSettings& settings);
  // False when a stop came before the items were queued (they are taken back).
  bool queue_work_items(RunState& run, const SplitSettings& settings, const QStringList& files,
                        std::vector<ListedFile> listed);
  int start_worker_threads(const std::shared_ptr<RunState>& run, const SplitSettings& settings,
                           int file_count, int max_threads,
                           const std::shared_ptr<HelperShelf>& helpers);
  void process_files(const std::shared_ptr<RunState>& run, const SplitSettings& settings,
                     const std::shared_ptr<HelperShelf>& helpers);
  // Reports how one item ended and counts it as handled.
  void report_file(RunState& run, const WorkItem& item, const FileEnd& end);
  void on_processing_complete(const std::shared_ptr<RunState>& run);
  void open_output_directory(RunState& run);
  void stop_processing();
  void process_queue();
  void shutdown();
};

void BatchEngine::Impl::start_processing(RunRequest request) {
  {
    // A second start while the current run is active (a double click)
    // does nothing.
    std::lock_guard lock(run_mutex);
    if (current && !current->returned_to_idle.load()) {
      return;
    }
  }
  if (!has_ffmpeg()) {
    show_error(missing_tools_title(), missing_tools_message());
    return;
  }
  const ToolPaths paths = get_ff_paths();
  if (paths.ffmpeg) {
    log(QStringLiteral("FFMPEG: %1").arg(*paths.ffmpeg));
  }
  if (paths.ffprobe) {
    log(QStringLiteral("FFPROBE: %1").arg(*paths.ffprobe));
  }
  if (request.sources.isEmpty()) {
    show_error(QCoreApplication::translate("Engine", "错误"),
               QCoreApplication::translate("Engine", "请先添加或拖入媒体文件/文件夹"));
    return;
  }
  request.threads = std::max(1, request.threads);

  auto run = std::make_shared<RunState>();
  run->open_folder_when_done.store(request.settings.open_folder);
  {
    std::lock_guard lock(run_mutex);
    std::erase_if(runs, [](const std::weak_ptr<RunState>& weak) { return weak.expired(); });
    runs.push_back(run);
    current = run;
  }
  run->lifetime.join();  // the file lister
  // On the front end's thread already: running state before this returns.
  front_end.update_ui_state(true);

  // Started here, on the front end's thread, which lives as long as the
  // program: a child started by a thread that ends dies with it on Linux.
  std::shared_ptr<HelperShelf> helpers = start_helpers(request);
  start_thread(QStringLiteral("FileLister"), [this, run, request = std::move(request), helpers] {
    prepare_file_list(run, request, helpers);
    leave(*run);
  });
}

void BatchEngine::Impl::prepare_file_list(const std::shared_ptr<RunState>& run,
                                          const RunRequest& request,
                                          const std::shared_ptr<HelperShelf>& helpers) {
  try {
    const QStringList& files = request.sources;
    const SplitSettings& settings = request.settings;
    if (settings.split_method == SplitMethod::SubtitleItems) {
      const QString chosen = _clean_segment_file_field(settings.segment_file);
      if (!chosen.isEmpty() && !QFileInfo(chosen).isFile()) {
        log(QCoreApplication::translate("Engine",
                                        "[字幕] 指定的分割依据文件不存在，改用同名字幕: ") +
            chosen);
      }
    }

    std::optional<std::vector<ListedFile>> listed = probe_and_estimate(run, request, helpers);
    if (!listed || run->stop_event.load()) {
      return;
    }
    qint64 estimate_sum = 0;
    for (const ListedFile& file : *listed) {
      estimate_sum += file.estimate;
    }
    run->set_total_tasks(
        static_cast<int>(std::clamp<qint64>(estimate_sum, 1, std::numeric_limits<int>::max())));
    log(QCoreApplication::translate("Engine", "预估总片段数: %1").arg(run->total_tasks()));
    QStringList example_names;
    for (qsizetype i = 0; i < std::min<qsizetype>(kExampleNameCount, files.size()); ++i) {
      example_names << file_name_of(files[i]);
    }
    log(QCoreApplication::translate("Engine", "将处理 %1 个文件；示例: %2")
            .arg(files.size())
            .arg(example_names.join(QStringLiteral(", "))));
    // One transcript cut against several media is most often a slip: said
    // once, the run goes on as asked.
    if (settings.split_method == SplitMethod::SubtitleItems && files.size() > 1) {
      const QString shared_cue = _clean_segment_file_field(settings.segment_file);
      if (!shared_cue.isEmpty() && QFileInfo(shared_cue).isFile()) {
        log(QCoreApplication::translate("Engine", "[字幕] 同一个字幕文件用于 %1 个媒体: %2")
                .arg(QString::number(files.size()), QDir::toNativeSeparators(shared_cue)));
      }
    }

    if (!queue_work_items(*run, settings, files, std::move(*listed))) {
      return;
    }
    // Announced before any worker runs, so that a run that ends at once
    // still ends on its final status.
    const int worker_count = std::max(0, std::min(request.threads, static_cast<int>(files.size())));
    post(ResultMessage::status(
        QCoreApplication::translate("Engine", "正在处理 %1 个文件").arg(files.size())));
    log(QCoreApplication::translate("Engine", "启动 %1 个工作线程").arg(worker_count));
    start_worker_threads(run, settings, worker_count, request.threads, helpers);
  } catch (...) {
    log(QCoreApplication::translate("Engine", "文件列表准备失败: %1")
            .arg(reason_of_current_exception()));
    return_to_idle(*run);
  }
}

std::shared_ptr<HelperShelf> BatchEngine::Impl::start_helpers(const RunRequest& request) {
  const std::optional<QString> program = find_probe_helper();
  if (!program) {
    return nullptr;
  }
  ChildControl control(&children);
  control.limits = request.settings.child_limits;
  // One for each worker thread, which keeps it to the end; more loading at
  // once than the machine has cores would only delay the first.
  const int count = std::min({request.threads, static_cast<int>(request.sources.size()),
                              std::max(1, QThread::idealThreadCount())});
  return std::make_shared<HelperShelf>(*program, count, control,
                                       may_need_libavformat(request.sources));
}

std::optional<std::vector<BatchEngine::Impl::ListedFile>> BatchEngine::Impl::probe_and_estimate(
    const std::shared_ptr<RunState>& run, const RunRequest& request,
    const std::shared_ptr<HelperShelf>& helpers) {
  const QStringList& files = request.sources;
  const SplitSettings& settings = request.settings;
  ChildControl probe_control(&children);
  probe_control.cancel = &run->stop_event;
  probe_control.limits = settings.child_limits;
  ProbePool probes(run, files, settings.exact, request.threads, probe_control, helpers,
                   [this](const QString& name, std::function<void()> body) {
                     start_thread(name, std::move(body));
                   });

  std::vector<ListedFile> listed;
  listed.reserve(static_cast<std::size_t>(files.size()));
  for (qsizetype index = 0; index < files.size(); ++index) {
    if (run->stop_event.load()) {
      return std::nullopt;
    }
    std::optional<ProbeOutcome> probed = probes.take(index);
    if (!probed || run->stop_event.load()) {
      return std::nullopt;
    }
    ListedFile file{probed->duration, std::move(probed->keyframes), 1};
    try {
      if (!file.duration) {
        throw UserError(probed->error);
      }
      file.estimate = std::max(1, estimate_file_pieces(files[index], *file.duration, settings));
    } catch (...) {
      file.duration.reset();
      file.estimate = 1;
      log(QCoreApplication::translate("Engine", "[跳过预估失败] %1: %2")
              .arg(file_name_of(files[index]), reason_of_current_exception()));
    }
    listed.push_back(std::move(file));
  }
  return listed;
}

int BatchEngine::Impl::estimate_file_pieces(const QString& path, double duration,
                                            const SplitSettings& settings) {
  if (settings.split_method == SplitMethod::FixedSeconds && settings.only_first) {
    return 1;
  }
  if (settings.split_method == SplitMethod::SubtitleItems) {
    return estimate_subtitle_pieces(path, settings.segment_file,
                                    [this](const QString& line) { log(line); });
  }
  return estimate_chunks_count(duration, settings.split_method, settings.keep_last, settings);
}

bool BatchEngine::Impl::queue_work_items(RunState& run, const SplitSettings& settings,
                                         const QStringList& files, std::vector<ListedFile> listed) {
  // Every item is queued before the first worker exists, so the unfinished
  // count cannot reach 0 while files are still to come.
  // No piece of this run may replace one of its sources, even a source
  // that has not started yet.
  for (const QString& path : files) {
    run.targets.protect(path);
  }
  const std::vector<int> copy_indices = assign_copy_indices(files, settings);
  for (qsizetype i = 0; i < files.size(); ++i) {
    const auto at = static_cast<std::size_t>(i);
    run.work_queue.put({files[i], listed[at].duration, listed[at].estimate, copy_indices[at],
                        std::move(listed[at].keyframes), QFileInfo(files[i]).size()});
  }
  // A stop that came after the last look but before the items were queued
  // found an empty queue to drain: take the items back here, so the run
  // has no unfinished item left, and start nobody.
  if (run.stop_event.load()) {
    while (run.work_queue.try_take()) {
      run.work_queue.task_done();
    }
    return false;
  }
  return true;
}

int BatchEngine::Impl::start_worker_threads(const std::shared_ptr<RunState>& run,
                                            const SplitSettings& settings, int file_count,
                                            int max_threads,
                                            const std::shared_ptr<HelperShelf>& helpers) {
  const int worker_count = std::max(0, std::min(max_threads, file_count));
  for (int i = 1; i <= worker_count; ++i) {
    // Joined here, while the lister still counts, so the run cannot end
    // between two starts.
    run->lifetime.join();
    start_thread(QStringLiteral("Worker-%1").arg(i), [this, run, settings, helpers] {
      process_files(run, settings, helpers);
      leave(*run);
    });
  }
  return worker_count;
}

void BatchEngine::Impl::process_files(const std::shared_ptr<RunState>& run,
                                      const SplitSettings& settings,
                                      const std::shared_ptr<HelperShelf>& helpers) {
  // This thread's helper that reads written pieces back and, as its cut
  // worker, writes them: one child, the one the run started for it, or
  // else started at once so that it loads while the first file is prepared.
  std::shared_ptr<ProbeHelper> piece_looks;
  std::optional<CutWorker> cut_worker;
  if (helpers) {
    ChildControl worker_control(&children);
    worker_control.limits = settings.child_limits;
    piece_looks = helpers->take(worker_control);
    if (!piece_looks) {
      if (const std::optional<QString> program = find_probe_helper()) {
        piece_looks = std::make_shared<ProbeHelper>(*program, worker_control);
        piece_looks->start();
      }
    }
    // With the ffmpeg cutter too: it copies again what ffmpeg's copies
    // could not hold to their contract.
    if (piece_looks) {
      cut_worker.emplace(*piece_looks, worker_control);
    }
  }
  // Whether small files share a child is the ffmpeg cutter's call when no
  // worker is installed.
  SplitSettings sharing = settings;
  if (!cut_worker) {
    sharing.cutter = Cutter::Ffmpeg;
  }
  while (!run->stop_event.load()) {
    std::optional<WorkItem> item = run->work_queue.take_until_all_done(kWorkerWait);
    if (!item) {
      if (run->work_queue.unfinished() == 0) {
        return;
      }
      continue;
    }
    std::vector<WorkItem> batch{std::move(*item)};
    // Small files that follow go with this one, their pieces cut together.
    BatchBudget budget;
    const auto admit = [&](const WorkItem& w) {
      return budget.admit(w, resolve_output_dir(settings, w.path));
    };
    // A small file alone takes the same cut as in company, so that its
    // pieces never depend on how the queue happened to be filled.
    const bool small = files_may_share_child(sharing) && admit(batch.front());
    if (small) {
      for (WorkItem& next : run->work_queue.take_while(admit)) {
        batch.push_back(std::move(next));
      }
    }
    SplitContext context{*run, result_queue, &children};
    context.target_locks = &target_locks;
    context.folder_locks = &folder_locks;
    context.cut_worker = cut_worker ? &*cut_worker : nullptr;
    context.piece_looks = piece_looks.get();
    if (small) {
      process_file_batch(context, settings, batch,
                         [&](std::size_t index, const std::optional<FileEnd>& end) {
                           if (end) {
                             report_file(*run, batch[index], *end);
                           } else {
                             run->work_queue.task_done();  // never started, as if drained
                           }
                         });
    } else {
      const WorkItem& single = batch.front();
      FileEnd end;
      try {
        context.estimated_pieces = single.estimate;
        context.copy_index = single.copy_index;
        context.tally = &end.tally;
        end.outcome = process_single_file(context, settings, single.path, single.probed_duration,
                                          single.probed_keyframes.get());
      } catch (...) {
        end.error = reason_of_current_exception();
      }
      report_file(*run, single, end);
    }
    if (run->work_queue.unfinished() == 0) {
      if (!run->stop_event.load()) {
        on_processing_complete(run);
      }
      return;
    }
  }
}

void BatchEngine::Impl::report_file(RunState& run, const WorkItem& item, const FileEnd& end) {
  const QString name = file_name_of(item.path);
  FileReport report;
  report.file_path = item.path;
  report.pieces_planned = item.estimate;
  if (end.outcome) {
    const FileOutcome& outcome = *end.outcome;
    run.add_output_dir(outcome.output_dir);
    report.pieces_done = outcome.pieces_done;
    report.pieces_planned = outcome.pieces_planned;
    switch (outcome.action) {
      case FileOutcome::Action::Copied:
        report.outcome = FileReport::Outcome::Copied;
        log(QCoreApplication::translate("Engine", "已原样复制: %1").arg(name));
        break;
      case FileOutcome::Action::Stopped:
        report.outcome = FileReport::Outcome::Stopped;
        log(QCoreApplication::translate("Engine", "已停止: %1（已完成 %2/%3 个片段）")
                .arg(name)
                .arg(outcome.pieces_done)
                .arg(outcome.pieces_planned));
        break;
      case FileOutcome::Action::Processed:
        report.outcome = FileReport::Outcome::Processed;
        log(QCoreApplication::translate("Engine", "成功处理: %1").arg(name));
        break;
    }
  } else {
    report.outcome = FileReport::Outcome::Failed;
    report.error = end.error;
    report.pieces_done = end.tally.pieces_done;
    if (end.tally.pieces_planned > 0) {
      report.pieces_planned = end.tally.pieces_planned;
    }
    log(QCoreApplication::translate("Engine", "处理失败 [%1]: %2").arg(name, report.error));
  }
  run.count_outcome(report.outcome);
  post(ResultMessage::file_done(std::move(report)));
  run.work_queue.task_done();
}

void BatchEngine::Impl::on_processing_complete(const std::shared_ptr<RunState>& run) {
  // Two workers finishing the last items together report once.
  if (run->processing_completed.exchange(true)) {
    return;
  }
  post(ResultMessage::status(QCoreApplication::translate("Engine", "处理完成")));
  post(ResultMessage::progress(100.0));
  const RunSummary summary = run->summary();
  // The summary line comes from the queue's own thread, once the manifests
  // are written.
  post(ResultMessage::work_done(summary));
  if (summary.failed > 0) {
    post(ResultMessage::status(
        QCoreApplication::translate("Engine", "处理完成（失败 %1 个）").arg(summary.failed)));
  }
  return_to_idle(*run);
  // The opening belongs to the run: the run ends once it has been logged.
  if (run->open_folder_when_done.load() && !run->output_dirs_snapshot().empty() &&
      run->lifetime.join()) {
    std::weak_ptr<Impl> weak = weak_from_this();
    front_end.schedule(kOpenFolderDelayMs, [weak, run] {
      if (auto self = weak.lock()) {
        self->open_output_directory(*run);
        self->leave(*run);
      }
    });
  }
}

void BatchEngine::Impl::open_output_directory(RunState& run) {
  try {
    const std::set<QString> dirs = run.output_dirs_snapshot();
    if (dirs.empty()) {
      throw UserError(QCoreApplication::translate("Engine", "没有可打开的输出目录"));
    }
    const QString folder = *dirs.begin();
    open_folder_in_file_manager(folder);
    log(QCoreApplication::translate("Engine", "已打开输出目录: %1").arg(folder));
  } catch (...) {
    log(QCoreApplication::translate("Engine", "打开文件夹失败: %1")
            .arg(reason_of_current_exception()));
  }
}

void BatchEngine::Impl::stop_processing() {
  std::shared_ptr<RunState> run;
  {
    std::lock_guard lock(run_mutex);
    run = current;
  }
  // Nothing to stop once the run went back to idle, and one stop is enough.
  if (!run || run->returned_to_idle.load() || run->stop_event.exchange(true)) {
    return;
  }
  if (!run->lifetime.join()) {
    return;
  }
  start_thread({}, [this, run] {
    while (run->work_queue.try_take()) {
      run->work_queue.task_done();
    }
    post(ResultMessage::status(QCoreApplication::translate("Engine", "已停止")));
    log(QCoreApplication::translate("Engine", "用户主动停止处理"));
    return_to_idle(*run);
    leave(*run);
  });
}

void BatchEngine::Impl::process_queue() {
  FrontEnd* target = &front_end;
  // Log lines go over in batches: every line that can be taken without
  // waiting, up to a bound, before anything else that was posted after them.
  QStringList buffer;
  auto flush = [&] {
    if (!buffer.isEmpty()) {
      target->schedule(0, [target, batch = buffer] { target->flush_log_buffer(batch); });
      buffer.clear();
    }
  };
  // This thread alone writes the manifests, once a run is over, so workers
  // cutting into one folder never write it at the same time.
  ManifestBook manifests;
  int manifests_failed = 0;  // in the run in progress
  const auto write_manifests = [&] {
    for (const auto& [folder, rows] : manifests.take()) {
      try {
        const int count =
            update_manifest(folder, rows, [&](const QString& line) { buffer << line; });
        buffer << QCoreApplication::translate("Engine", "[清单] %1: %2 行")
                      .arg(QDir::toNativeSeparators(
                          QDir(folder).filePath(QString::fromUtf16(kManifestFileName))))
                      .arg(count);
      } catch (...) {
        buffer << QCoreApplication::translate("Engine", "[清单写入失败] %1")
                      .arg(reason_of_current_exception());
        ++manifests_failed;
      }
    }
  };
  auto hand_over = [&](ResultMessage message) {
    if (message.kind == ResultMessage::Kind::Log) {
      buffer << message.text;
      if (buffer.size() >= kMaxLogBatch) {
        flush();
      }
      return;
    }
    flush();
    switch (message.kind) {
      case ResultMessage::Kind::Log:
        break;
      case ResultMessage::Kind::Progress:
        target->schedule(0, [target, value = message.value] { target->set_progress(value); });
        break;
      case ResultMessage::Kind::Status:
        target->schedule(0, [target, text = message.text] { target->set_status(text); });
        break;
      case ResultMessage::Kind::FileDone:
        if (const std::optional<FileReport>& report = message.file) {
          target->schedule(0, [target, report = *report] { target->file_finished(report); });
        }
        break;
      case ResultMessage::Kind::PieceDone:
        if (const std::optional<PieceReport>& report = message.piece) {
          if (report->into_manifest) {
            manifests.add(*report);
          }
          target->schedule(0, [target, report = *report] { target->piece_finished(report); });
        }
        break;
      case ResultMessage::Kind::WorkDone:
        write_manifests();
        buffer << summary_line(message.summary, manifests_failed);
        flush();
        break;
      case ResultMessage::Kind::Idle:
        target->schedule(0, [target] { target->update_ui_state(false); });
        break;
      case ResultMessage::Kind::RunEnded: {
        write_manifests();
        flush();
        RunSummary summary = message.summary;
        summary.manifests_failed = std::exchange(manifests_failed, 0);
        target->schedule(0, [target, summary] { target->run_ended(summary); });
        break;
      }
    }
  };
  while (!pump_quit.load()) {
    for (auto message = result_queue.take(kPumpWait); message; message = result_queue.take(0ms)) {
      hand_over(std::move(*message));
    }
    flush();
  }
  // Whatever was posted before the engine went away is still shown.
  while (auto message = result_queue.take(0ms)) {
    hand_over(std::move(*message));
  }
  // Pieces of a run the engine's end cut short still get their rows.
  write_manifests();
  flush();
}

void BatchEngine::Impl::shutdown() {
  stop_every_run();
  // The pump keeps running meanwhile, so no writer stays stuck on a full queue.
  for (;;) {
    std::vector<TrackedThread> batch;
    {
      std::lock_guard lock(threads_mutex);
      batch.swap(threads);
    }
    if (batch.empty()) {
      break;
    }
    for (auto& tracked : batch) {
      tracked.thread.join();
    }
  }
  pump_quit.store(true);
  result_queue.wake();
  if (queue_processor.joinable()) {
    queue_processor.join();
  }
}

BatchEngine::BatchEngine(FrontEnd& front_end) : impl_(std::make_shared<Impl>(front_end)) {
  Impl* impl = impl_.get();
  impl_->queue_processor = std::thread([impl] {
    set_current_thread_name(QStringLiteral("QueueProcessor"));
    impl->process_queue();
  });
}

BatchEngine::~BatchEngine() { impl_->shutdown(); }

void BatchEngine::start_processing(RunRequest request) {
  impl_->start_processing(std::move(request));
}

void BatchEngine::set_open_folder_when_done(bool open) {
  std::lock_guard lock(impl_->run_mutex);
  if (impl_->current) {
    impl_->current->open_folder_when_done.store(open);
  }
}

void BatchEngine::stop_processing() { impl_->stop_processing(); }

void BatchEngine::log(const QString& line) { impl_->log(line); }

void BatchEngine::end_children_for_exit() {
  // Nothing of a run may carry on or report completion once its children
  // were ended for the exit.
  impl_->stop_every_run();
  impl_->children.terminate_all();
}

std::shared_ptr<RunState> BatchEngineInspector::current_run(const BatchEngine& engine) {
  std::lock_guard lock(engine.impl_->run_mutex);
  return engine.impl_->current;
}

}  // namespace mediasplit
