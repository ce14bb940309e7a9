// Cuts one planned file: its folder held, the source copied or its pieces cut and reported.
#include "engine/one_file_split.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include "media/keyframes.h"
#include "media/media_ops.h"
#include "media/path_names.h"
#include "media/piece_look.h"
#include "media/temporary_files.h"
#include "media/time_values.h"
#include "media/user_error.h"
#include "plan/exact_cuts.h"
#include "plan/naming.h"
#include "outputs/aligned_srt.h"
#include "outputs/earlier_pieces.h"
#include "engine/folder_locks.h"
#include "engine/piece_check.h"
#include "engine/piece_cutting.h"
#include "engine/result_queue.h"
#include "engine/run_state.h"
#include "engine/target_locks.h"

namespace mediasplit {

namespace {

void create_output_dir(const QString& output_dir) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(output_dir.toStdU16String()), error);
  if (error) {
    throw UserError(
        QCoreApplication::translate("Engine", "无法创建输出目录 '%1': %2")
            .arg(QDir::toNativeSeparators(output_dir), QString::fromLocal8Bit(error.message())));
  }
}

// Copies the source unchanged with its time stamps, under a temporary name
// that becomes the target only once the copy is whole.
void copy_keeping_times(const QString& source, const QString& target) {
  const QString temporary = temporary_path_for(target);
  QFile::remove(temporary);
  QFile file(source);
  if (!file.copy(temporary)) {
    const QString reason = file.errorString();
    QFile::remove(temporary);
    throw UserError(QCoreApplication::translate("Engine", "复制失败: ") + reason);
  }
  const QFileInfo original(source);
  {
    QFile copy(temporary);
    // Time stamps are a courtesy: a file system that refuses them keeps the copy.
    if (copy.open(QIODevice::ReadWrite)) {
      copy.setFileTime(original.lastModified(), QFileDevice::FileModificationTime);
      copy.setFileTime(original.lastRead(), QFileDevice::FileAccessTime);
    }
  }
  commit_temporary(temporary, target);
}

PieceReport piece_report(const QString& source, const QString& target, const PlannedPiece& piece,
                         const SplitSettings& settings, std::size_t planned,
                         const std::optional<RealTimes>& real = std::nullopt) {
  PieceReport report{source,
                     target,
                     piece.start,
                     piece.end,
                     piece.label,
                     settings.split_method,
                     piece.boundary_silence_ms,
                     piece.score,
                     settings.write_manifest,
                     static_cast<int>(planned)};
  if (real) {
    report.real_start = real->start;
    report.real_end = real->end;
  }
  return report;
}

// Counts one finished piece; the percentage is taken under the lock, the
// message is posted after it.
void count_finished_piece(const SplitContext& context) {
  const double percent = context.run.count_finished_task();
  context.result_queue.put(ResultMessage::progress(percent));
}

// The status that names the file whose speech is about to be analysed (a
// plain text cue file); an unresolvable cue file fails later, in the plan.
void announce_speech_analysis(const SplitContext& context, const SplitSettings& settings,
                              const QString& file_path) {
  if (settings.split_method != SplitMethod::SubtitleItems) {
    return;
  }
  try {
    if (_is_plain_text_cue_file(_resolve_segment_file(file_path, settings.segment_file))) {
      context.result_queue.put(
          ResultMessage::status(QCoreApplication::translate("Engine", "正在分析语音停顿: ") +
                                QFileInfo(file_path).fileName()));
    }
  } catch (...) {
    // Reported by the plan itself.
  }
}

// How each piece is cut: video pieces whose copy would start too early are
// re-encoded at their planned times.
PieceCutChoice decide_piece_cuts(const SplitSettings& settings, const QString& file_path,
                                 const FilePlan& plan, const KeyframeListing* probed_keyframes,
                                 const ChildControl& control) {
  if (plan.is_copy()) {
    return {std::vector<PieceCut>(plan.pieces.size(), PieceCut::Copy), std::nullopt};
  }
  return choose_piece_cuts(file_path, plan.pieces, settings.exact, control, probed_keyframes);
}

// Logged once for a file whose pieces were cut at their planned times by
// decoding them: those planned so, and those whose written copy fell
// outside their contract.
void log_exact_cuts(const LogSink& log, const QString& file_path,
                    std::span<const PlannedPiece> pieces, int cut_again) {
  const auto reencoded =
      cut_again + std::count_if(pieces.begin(), pieces.end(),
                                [](const PlannedPiece& piece) { return piece.reencode; });
  if (reencoded > 0) {
    // One pass, so that a "%2" in the file name stays as it is.
    log(QCoreApplication::translate("Engine", "[精确切割] %1: %2 个片段重新编码")
            .arg(QFileInfo(file_path).fileName(), QString::number(reencoded)));
  }
}

LogSink file_log(const SplitContext& context) {
  return [&context](const QString& line) { context.result_queue.put(ResultMessage::log(line)); };
}

void log_skipped_too_short(const SplitContext& context, const QString& name, double seconds) {
  context.result_queue.put(
      ResultMessage::log(QCoreApplication::translate("Engine", "[跳过过短片段] %1: %2")
                             .arg(name, QString::number(seconds, 'f', 3))));
}

// One piece of the file is over: written, skipped as too short, or not
// written because it held nothing that decodes (counted in `undecodable`).
void finish_piece(const SplitContext& context, const SplitSettings& settings,
                  const QString& file_path, const PlannedPiece& piece, std::size_t planned,
                  const QString& target, CutResult result, int& done,
                  std::vector<UndecodablePiece>& undecodable,
                  const std::optional<RealTimes>& real = std::nullopt) {
  if (result == CutResult::Undecodable) {
    undecodable.push_back({piece.start, QFileInfo(target).fileName(), piece.end});
  } else if (result == CutResult::SkippedTooShort) {
    log_skipped_too_short(context, QFileInfo(target).fileName(), piece.end - piece.start);
  } else {
    context.result_queue.put(
        ResultMessage::piece_done(piece_report(file_path, target, piece, settings, planned, real)));
  }
  count_finished_piece(context);
  ++done;
  if (context.tally != nullptr) {
    context.tally->pieces_done = done;
  }
}

// Fails the file whose pieces were not all written for want of decodable
// content: a source whose data ends early (every piece from the first such
// one on failed) is named incomplete, with where its sound really ends. A
// tail that lies wholly in the stretch a whole source's probed length runs
// past its sound (an MP3's padding, see kSourceEndSlack) holds nothing to
// decode by nature: it is skipped as too short, as a cut that knows where
// the sound ends skips it.
void fail_on_undecodable(const SplitContext& context,
                         const std::vector<UndecodablePiece>& undecodable,
                         const PreparedFile& prepared, const ChildControl& control) {
  if (undecodable.empty()) {
    return;
  }
  const FilePlan& plan = prepared.plan;
  if (undecodable_tail(undecodable, plan.pieces)) {
    double data_end = undecodable.front().start;
    // The whole source is read: a child of its own, under the limit of a
    // cut rather than the helper's answer limit.
    ChildControl whole_source = control;
    whole_source.piece_looks = nullptr;
    bool looked = false;
    if (const auto looks = look_at_pieces({prepared.file_path}, whole_source);
        looks && looks->front() && looks->front()->sound_seconds) {
      data_end = *looks->front()->sound_seconds;
      looked = true;
    }
    const double slack_from = plan.duration - kSourceEndSlack;
    if (looked && data_end >= slack_from && undecodable.front().start >= slack_from) {
      for (const UndecodablePiece& piece : undecodable) {
        log_skipped_too_short(context, piece.name, piece.end - piece.start);
      }
      return;
    }
    throw UserError(
        QCoreApplication::translate("Engine",
                                    "源文件不完整：数据在约 %1 秒处结束（文件头声明 %2 秒）")
            .arg(QString::number(data_end, 'f', 1), QString::number(plan.duration, 'f', 1)));
  }
  QStringList names;
  for (const UndecodablePiece& piece : undecodable) {
    names << piece.name;
  }
  throw UserError(QCoreApplication::translate("Engine", "片段没有可解码的内容: ") +
                  names.join(QStringLiteral(", ")));
}

// Every piece of the file is written: with the manifest, the source's pieces
// of an earlier run that this run did not make again go, and the log says
// how many of them were replaced.
void finish_replacing(const SplitContext& context, const PreparedFile& prepared) {
  const FilePlan& plan = prepared.plan;
  if (plan.earlier_pieces.isEmpty()) {
    return;
  }
  QStringList targets;
  for (const PlannedPiece& piece : plan.pieces) {
    targets << piece.target;
  }
  const int replaced = replace_earlier_pieces(
      plan.earlier_pieces, targets,
      [&](const QString& path) { return context.run.targets.is_reserved(path); });
  if (replaced == 0) {
    return;  // another source of the run took their names, or they were gone
  }
  context.result_queue.put(ResultMessage::log(
      QCoreApplication::translate("Engine", "[清单] 替换上次运行的 %1 个片段: %2")
          .arg(QString::number(replaced), QDir::toNativeSeparators(prepared.file_path))));
}

// Fails a file whose every piece was skipped as too short: nothing of it
// was written, which is no success.
void fail_when_nothing_written(std::span<const CutResult> results) {
  if (!results.empty() && std::all_of(results.begin(), results.end(), [](CutResult result) {
        return result == CutResult::SkippedTooShort;
      })) {
    throw UserError(QCoreApplication::translate("Engine", "所有片段都过短，未写出任何片段"));
  }
}

}  // namespace

bool undecodable_tail(std::span<const UndecodablePiece> undecodable,
                      std::span<const PlannedPiece> pieces) {
  if (undecodable.empty()) {
    return false;
  }
  // Every later piece failed too, but for a remainder too short to tell.
  const double first = undecodable.front().start;
  return std::all_of(pieces.begin(), pieces.end(), [&](const PlannedPiece& piece) {
    return piece.start < first || piece.end - piece.start < kTooShortPieceSeconds ||
           std::any_of(undecodable.begin(), undecodable.end(),
                       [&](const UndecodablePiece& failed) { return failed.start == piece.start; });
  });
}

std::variant<PreparedFile, FileOutcome> prepare_file(const SplitContext& context,
                                                     const SplitSettings& settings,
                                                     const QString& file_path,
                                                     std::optional<double> probed_duration,
                                                     const KeyframeListing* probed_keyframes) {
  RunState& run = context.run;
  run.targets.protect(file_path);
  const QString output_dir = resolve_output_dir(settings, file_path);
  create_output_dir(output_dir);
  const LogSink log = file_log(context);
  const auto stopped = [&](int planned) {
    return FileOutcome{output_dir, FileOutcome::Action::Stopped, 0, planned};
  };

  // A stop ends the preparation (a probe, the speech analysis) at once.
  ChildControl preparing(context.children);
  preparing.cancel = &run.stop_event;
  preparing.limits = settings.child_limits;

  PreparedFile prepared;
  prepared.file_path = file_path;
  FilePlan& plan = prepared.plan;
  PieceCutChoice choice;
  try {
    const double duration = file_duration(file_path, probed_duration, preparing);
    announce_speech_analysis(context, settings, file_path);
    plan = plan_file(settings, file_path, output_dir, duration, run.targets, log, preparing,
                     context.copy_index, earlier_pieces_for(settings, file_path));
    choice = decide_piece_cuts(settings, file_path, plan, probed_keyframes, preparing);
  } catch (...) {
    if (run.stop_event.load()) {
      return stopped(context.estimated_pieces);
    }
    throw;
  }
  const DemuxerSeek seek =
      choice.keyframes ? demuxer_seek_of_file(file_path) : DemuxerSeek::ToKeyframe;
  for (std::size_t index = 0; index < plan.pieces.size(); ++index) {
    PlannedPiece& piece = plan.pieces[index];
    piece.reencode = choice.cuts[index] == PieceCut::Reencode;
    // With its keyframes known, a video copy plays from its planned start
    // where the container allows.
    if (choice.keyframes && !piece.reencode && can_hide_lead_in(piece.target)) {
      piece.lead_in = LeadIn::Hidden;
    }
    if (choice.keyframes) {
      const double seek_time = piece.reencode
                                   ? reencode_seek_time(*choice.keyframes, piece.start, seek)
                                   : copy_seek_time(*choice.keyframes, piece.start, seek);
      if (seek_time != piece.start) {
        piece.seek = seek_time;
      }
    }
  }
  prepared.keyframes = std::move(choice.keyframes);
  const int planned = static_cast<int>(plan.pieces.size());
  if (context.tally != nullptr) {
    context.tally->pieces_planned = planned;
  }

  if (context.folder_locks != nullptr && planned > 0) {
    bool waited = false;
    {
      const auto wait_over = qScopeGuard([&] {
        if (waited) {
          run.folders.wait_ends();
        }
      });
      prepared.folder_hold = context.folder_locks->acquire(
          output_dir, run.stop_event,
          [&] {
            waited = true;
            run.folders.wait_begins();
            log(QCoreApplication::translate("Engine", "[等待] 输出目录正被另一个进程使用: ") +
                QDir::toNativeSeparators(output_dir));
          },
          [&] { remove_stale_temporaries(output_dir); });
    }
    if (!prepared.folder_hold) {
      return stopped(planned);
    }
    run.folders.keep(*context.folder_locks, output_dir);
  }

  if (settings.write_aligned_srt && !plan.aligned_lines.empty()) {
    try {
      const QString cue_path = _resolve_segment_file(file_path, settings.segment_file);
      save_alignment(run.targets, output_dir, file_path, cue_path, plan.aligned_lines,
                     plan.duration, log);
    } catch (const std::exception& error) {
      log(QCoreApplication::translate("Engine", "[对齐字幕失败] %1: %2")
              .arg(QFileInfo(file_path).fileName(), error_message(error)));
    }
  }
  return prepared;
}

QString final_target(RunState& run, const QString& planned_target, const QString& source) {
  // The file system may have changed since planning (a link put in place).
  return clashes_with_source(planned_target, source) ? run.targets.reserve_unique(planned_target)
                                                     : planned_target;
}

FileOutcome write_prepared_file(const SplitContext& context, const SplitSettings& settings,
                                const PreparedFile& prepared, std::span<const EarlierCut> earlier) {
  RunState& run = context.run;
  const QString& file_path = prepared.file_path;
  const FilePlan& plan = prepared.plan;
  const QString& output_dir = plan.output_dir;
  const LogSink log = file_log(context);
  const int planned = static_cast<int>(plan.pieces.size());
  const auto hold_target = [&](const QString& target) {
    return context.target_locks != nullptr ? context.target_locks->acquire(target, run.stop_event)
                                           : TargetLocks::Hold();
  };

  if (plan.is_copy()) {
    const PlannedPiece& piece = plan.pieces.front();
    const TargetLocks::Hold target_hold = hold_target(piece.target);
    if (context.target_locks != nullptr && !target_hold) {
      return {output_dir, FileOutcome::Action::Stopped, 0, 1};
    }
    copy_keeping_times(file_path, piece.target);
    context.result_queue.put(
        ResultMessage::piece_done(piece_report(file_path, piece.target, piece, settings, 1)));
    count_finished_piece(context);
    log(QCoreApplication::translate("Engine", "[不足固定秒数→原样复制] ") +
        QFileInfo(file_path).fileName() + QStringLiteral(" -> ") +
        QDir::toNativeSeparators(output_dir));
    finish_replacing(context, prepared);
    return {output_dir, FileOutcome::Action::Copied, 1, 1};
  }

  run.raise_total_tasks(plan.pieces.size());
  // The cuts get no cancel flag, so the piece or group in progress finishes.
  ChildControl cutting_control(context.children);
  cutting_control.limits = settings.child_limits;
  cutting_control.piece_looks = context.piece_looks;
  PieceCutting cutting;
  cutting.source = file_path;
  cutting.per_piece = settings.per_piece;
  cutting.worker = settings.cutter == Cutter::Worker ? context.cut_worker : nullptr;
  cutting.again_worker = context.cut_worker;
  cutting.control = cutting_control;
  cutting.stop = &run.stop_event;
  if (prepared.keyframes) {
    cutting.keyframes = *prepared.keyframes;
    cutting.video_passes = !may_reorder_frames(file_path);
  }
  cutting.final_target = [&](const QString& planned_target) {
    return final_target(run, planned_target, file_path);
  };
  cutting.hold_target = [&](const QString& target) -> std::optional<TargetLocks::Hold> {
    TargetLocks::Hold hold = hold_target(target);
    if (context.target_locks != nullptr && !hold) {
      return std::nullopt;  // stopped while another run's cut held this target
    }
    return hold;
  };
  cutting.exact = settings.exact;
  cutting.source_end = plan.duration;
  int done = 0;
  int cut_again = 0;
  std::vector<UndecodablePiece> undecodable;
  std::vector<CutResult> results;
  cutting.piece_finished = [&](const PlannedPiece& piece, const QString& target, CutResult result,
                               const std::optional<RealTimes>& real) {
    results.push_back(result);
    finish_piece(context, settings, file_path, piece, plan.pieces.size(), target, result, done,
                 undecodable, real);
  };
  cutting.piece_cut_again = [&cut_again] { ++cut_again; };
  cutting.earlier = earlier;
  try {
    cut_planned_pieces(plan.pieces, cutting);
  } catch (...) {
    log_exact_cuts(log, file_path, plan.pieces, cut_again);
    throw;
  }
  log_exact_cuts(log, file_path, plan.pieces, cut_again);
  if (done < planned) {
    return {output_dir, FileOutcome::Action::Stopped, done, planned};
  }
  fail_on_undecodable(context, undecodable, prepared, cutting_control);
  fail_when_nothing_written(results);
  finish_replacing(context, prepared);
  return {output_dir, FileOutcome::Action::Processed, done, planned};
}

FileOutcome report_written_pieces(const SplitContext& context, const SplitSettings& settings,
                                  const PreparedFile& prepared, std::span<const QString> targets,
                                  std::span<const CutResult> results,
                                  std::span<const std::optional<RealTimes>> real) {
  const FilePlan& plan = prepared.plan;
  context.run.raise_total_tasks(plan.pieces.size());
  int done = 0;
  std::vector<UndecodablePiece> undecodable;
  for (std::size_t index = 0; index < plan.pieces.size(); ++index) {
    finish_piece(context, settings, prepared.file_path, plan.pieces[index], plan.pieces.size(),
                 targets[index], results[index], done, undecodable,
                 index < real.size() ? real[index] : std::nullopt);
  }
  ChildControl control(context.children);
  control.limits = settings.child_limits;
  control.piece_looks = context.piece_looks;
  fail_on_undecodable(context, undecodable, prepared, control);
  fail_when_nothing_written(results);
  finish_replacing(context, prepared);
  return {plan.output_dir, FileOutcome::Action::Processed, done, done};
}

FileOutcome process_single_file(const SplitContext& context, const SplitSettings& settings,
                                const QString& file_path, std::optional<double> probed_duration,
                                const KeyframeListing* probed_keyframes) {
  std::variant<PreparedFile, FileOutcome> prepared =
      prepare_file(context, settings, file_path, probed_duration, probed_keyframes);
  if (const FileOutcome* outcome = std::get_if<FileOutcome>(&prepared)) {
    return *outcome;
  }
  return write_prepared_file(context, settings, std::get<PreparedFile>(prepared));
}

}  // namespace mediasplit
