// Builds and runs ffmpeg commands that write several pieces from one child.
#include "media/group_cut.h"

#include <algorithm>
#include <functional>
#include <map>

#include <QCoreApplication>

#include "media/ffmpeg_log.h"
#include "media/keyframes.h"
#include "media/media_ops_p.h"
#include "media/piece_look.h"
#include "media/temporary_files.h"
#include "media/time_values.h"
#include "media/tool_discovery.h"
#include "media/user_error.h"

namespace mediasplit {

namespace {

// Input-side -ss/-to as the single-piece cut's first strategy uses them.
QStringList seeking_input(double start, double end, const QString& src) {
  return {QStringLiteral("-ss"),   format_ffmpeg_time(start), QStringLiteral("-to"),
          format_ffmpeg_time(end), QStringLiteral("-i"),      safe_path_arg(src)};
}

// The inputs of one piece's copy, appended to `command`, and the maps of its
// output, given the index of its first input. A video copy of an MP4 with
// B-frames reads its picture from one input and its sound from another:
// "-to" counts decode times, so that the picture's input ends earlier by
// the video's decode delay and the sound's at the end itself.
struct PieceInputs {
  QStringList maps;  // of the piece's output
  int count = 1;     // inputs added
};
PieceInputs add_piece_inputs(QStringList& command, const GroupPiece& piece, const QString& src,
                             int first_input) {
  const double from = piece.seek.value_or(piece.start);
  const std::optional<double> video_end = video_copy_end(piece.decode_delay, from, piece.end);
  if (!video_end) {
    command += seeking_input(from, piece.end, src);
    return {{QStringLiteral("-map"), QString::number(first_input)}, 1};
  }
  command += seeking_input(from, *video_end, src);
  command += seeking_input(from, piece.end, src);
  return {split_copy_maps(first_input), 2};
}

// A time as the command line carries it (three decimals), so that ranges
// counted from the group's start add up to the single cut's.
double as_written(double seconds) { return format_ffmpeg_time(seconds).toDouble(); }

QStringList copied_output(const QStringList& maps, const GroupPiece& piece) {
  return maps + QStringList{QStringLiteral("-c"), QStringLiteral("copy")} +
         lead_in_args(piece.lead_in) + QStringList{safe_path_arg(temporary_path_for(piece.target))};
}

// Each piece's inputs, then each piece's output.
QStringList input_per_piece_command(const QString& ffmpeg, std::span<const SourcedPiece> pieces) {
  QStringList command = command_head(ffmpeg);
  std::vector<QStringList> maps;
  int inputs = 0;
  for (const SourcedPiece& sourced : pieces) {
    PieceInputs added = add_piece_inputs(command, sourced.piece, sourced.source, inputs);
    maps.push_back(std::move(added.maps));
    inputs += added.count;
  }
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    command += copied_output(maps[index], pieces[index].piece);
  }
  return command;
}

// `pieces` with the decode delay of each copy that may hold video, read once per source.
std::vector<SourcedPiece> with_decode_delays(std::span<const SourcedPiece> pieces,
                                             const ChildControl& control) {
  std::vector<SourcedPiece> filled(pieces.begin(), pieces.end());
  std::map<QString, std::optional<double>> delays;
  for (SourcedPiece& sourced : filled) {
    if (!may_copy_video(sourced.source, sourced.piece.lead_in)) {
      continue;
    }
    auto known = delays.find(sourced.source);
    if (known == delays.end()) {
      known = delays.emplace(sourced.source, video_decode_delay(sourced.source, control)).first;
    }
    sourced.piece.decode_delay = known->second;
  }
  return filled;
}

}  // namespace

std::vector<bool> drop_undecodable(std::span<const GroupPiece> pieces, const QStringList& written,
                                   const std::vector<bool>& to_look_at,
                                   const ChildControl& control) {
  QStringList files;
  std::vector<double> planned;
  std::vector<std::size_t> indexes;
  for (std::size_t index = 0; index < to_look_at.size(); ++index) {
    if (to_look_at[index]) {
      files << written[static_cast<qsizetype>(index)];
      planned.push_back(pieces[index].end - pieces[index].start);
      indexes.push_back(index);
    }
  }
  const std::vector<bool> holds = pieces_hold_content(files, planned, control);
  std::vector<bool> dropped(to_look_at.size(), false);
  for (std::size_t at = 0; at < indexes.size(); ++at) {
    if (!holds[at]) {
      _remove_if_exists(files[static_cast<qsizetype>(at)]);
      dropped[indexes[at]] = true;
    }
  }
  return dropped;
}

QStringList command_head(const QString& ffmpeg) {
  return QStringList{ffmpeg} + ffmpeg_log_args() +
         QStringList{QStringLiteral("-y"), QStringLiteral("-progress"), QStringLiteral("pipe:1"),
                     QStringLiteral("-nostats")};
}

QStringList group_cut_command(const QString& ffmpeg, const QString& src,
                              std::span<const GroupPiece> pieces, GroupForm form) {
  QStringList command = command_head(ffmpeg);
  if (pieces.empty()) {
    return command;
  }
  if (form == GroupForm::InputPerPiece) {
    std::vector<SourcedPiece> sourced;
    for (const GroupPiece& piece : pieces) {
      sourced.push_back({src, piece});
    }
    return input_per_piece_command(ffmpeg, sourced);
  }
  // The input seeks to the group's first start and stops at its last end;
  // each output then keeps its range, counted from that start.
  const auto lowest =
      std::min_element(pieces.begin(), pieces.end(),
                       [](const GroupPiece& a, const GroupPiece& b) { return a.start < b.start; });
  const double from = as_written(lowest->start);
  double to = from;
  for (const GroupPiece& piece : pieces) {
    to = std::max(to, piece.end);
  }
  command += seeking_input(from, to, src);
  for (const GroupPiece& piece : pieces) {
    QStringList output = copied_output({QStringLiteral("-map"), QStringLiteral("0")}, piece);
    QStringList range;
    const double start = as_written(piece.start) - from;
    // From the seek point on: a "-ss 0" would drop the frame the seek landed in.
    if (start > 0.0) {
      range << QStringLiteral("-ss") << format_ffmpeg_time(start);
    }
    range << QStringLiteral("-to") << format_ffmpeg_time(as_written(piece.end) - from);
    output = output.mid(0, 4) + range + output.mid(4);
    command += output;
  }
  return command;
}

std::optional<GroupCutOutcome> run_cut_child(
    std::span<const GroupPiece> pieces, const std::function<bool(const QString&)>& onto_a_source,
    const std::function<QStringList(const QString& ffmpeg)>& command, const ChildControl& control,
    double too_short_below) {
  const ToolPaths tools = get_ff_paths();
  if (!tools.ffmpeg) {
    throw UserError(QCoreApplication::translate("Media", "找不到 ffmpeg"));
  }
  QStringList temporaries;
  for (const GroupPiece& piece : pieces) {
    if (onto_a_source(piece.target)) {
      return std::nullopt;  // the single cut refuses it with its message
    }
    temporaries << temporary_path_for(piece.target);
  }
  ChildOptions options;
  options.other_targets = temporaries;
  watch_progress_blocks(options);
  ChildResult result;
  try {
    const QStringList arguments = command(*tools.ffmpeg);
    result = _run_checked(arguments, control, options);
    if (lists_attached_picture(result.stderr_text)) {
      const QStringList unshifted = without_timestamp_shift(arguments);
      if (unshifted != arguments) {
        result = _run_checked(unshifted, control, options);
      }
    }
  } catch (const UserError&) {
    remove_each_if_exists(temporaries);
    throw;
  }
  const FfmpegLog log = read_ffmpeg_log(result.stderr_text);
  if (result.crash_signal != 0 || result.exit_code != 0 || !log.error_lines.isEmpty()) {
    remove_each_if_exists(temporaries);
    return std::nullopt;
  }
  GroupCutOutcome outcome;
  outcome.input_stream_kinds = log.input_stream_kinds;
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    const auto packets = log.muxed_packets_by_output.find(static_cast<int>(index));
    const std::optional<qint64> muxed = packets == log.muxed_packets_by_output.end()
                                            ? std::nullopt
                                            : std::optional<qint64>(packets->second);
    switch (check_cut_piece(muxed, temporaries[index], pieces[index].end - pieces[index].start,
                            too_short_below)) {
      case PieceCheck::Whole:
        outcome.results.push_back(CutResult::Written);
        break;
      case PieceCheck::TooShort:
        _remove_if_exists(temporaries[index]);
        outcome.results.push_back(CutResult::SkippedTooShort);
        break;
      case PieceCheck::Invalid:
        remove_each_if_exists(temporaries);
        return std::nullopt;
    }
  }
  std::vector<bool> written;
  for (const CutResult piece_result : outcome.results) {
    written.push_back(piece_result == CutResult::Written);
  }
  const std::vector<bool> dropped = drop_undecodable(pieces, temporaries, written, control);
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    if (dropped[index]) {
      outcome.results[index] = CutResult::Undecodable;
    }
  }
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    if (outcome.results[index] == CutResult::Written) {
      try {
        commit_temporary(temporaries[index], pieces[index].target);
      } catch (const UserError&) {
        remove_each_if_exists(temporaries.mid(static_cast<qsizetype>(index)));
        throw;
      }
    }
  }
  return outcome;
}

std::optional<GroupCutOutcome> run_ffmpeg_group_cut(const QString& src,
                                                    std::span<const GroupPiece> pieces,
                                                    GroupForm form, const ChildControl& control) {
  std::vector<GroupPiece> filled(pieces.begin(), pieces.end());
  if (form == GroupForm::InputPerPiece) {
    std::vector<SourcedPiece> sourced;
    for (const GroupPiece& piece : pieces) {
      sourced.push_back({src, piece});
    }
    const std::vector<SourcedPiece> delayed = with_decode_delays(sourced, control);
    std::transform(delayed.begin(), delayed.end(), filled.begin(),
                   [](const SourcedPiece& piece) { return piece.piece; });
  }
  return run_cut_child(
      filled, [&](const QString& target) { return writes_onto_source(src, target); },
      [&](const QString& ffmpeg) { return group_cut_command(ffmpeg, src, filled, form); }, control,
      kTooShortPieceSeconds);
}

QStringList multi_source_cut_command(const QString& ffmpeg, std::span<const SourcedPiece> pieces) {
  return input_per_piece_command(ffmpeg, pieces);
}

std::optional<GroupCutOutcome> run_ffmpeg_multi_source_cut(std::span<const SourcedPiece> pieces,
                                                           const ChildControl& control) {
  std::vector<GroupPiece> plain;
  QStringList sources;
  for (const SourcedPiece& sourced : pieces) {
    plain.push_back(sourced.piece);
    if (!sources.contains(sourced.source)) {
      sources << sourced.source;
    }
  }
  // No piece may replace any input of the child, not only its own.
  const auto onto_a_source = [&](const QString& target) {
    return std::any_of(sources.begin(), sources.end(),
                       [&](const QString& source) { return writes_onto_source(source, target); });
  };
  const std::vector<SourcedPiece> filled = with_decode_delays(pieces, control);
  return run_cut_child(
      plain, onto_a_source,
      [&](const QString& ffmpeg) { return multi_source_cut_command(ffmpeg, filled); }, control,
      kTooShortPieceSeconds);
}

}  // namespace mediasplit
