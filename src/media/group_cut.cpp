// Builds and runs ffmpeg commands that write several pieces from one child.
#include "media/group_cut.h"

#include <algorithm>
#include <functional>
#include <map>

#include <QCoreApplication>

#include "media/cover_picture.h"
#include "media/ffmpeg_log.h"
#include "media/keyframes.h"
#include "media/media_ops_p.h"
#include "media/mp3_copy.h"
#include "media/piece_look.h"
#include "media/raw_sound_frames.h"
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
                             const std::optional<Mp3Grid>& mp3, int first_input) {
  if (mp3) {
    // An MP3 copy reads the frames that prime its decoder.
    const Mp3Copy copy = plan_mp3_copy(*mp3, piece.start, piece.end);
    command += mp3_copy_input(*mp3, copy.first_frame, copy.last_frame, src);
    return {{QStringLiteral("-map"), QString::number(first_input)}, 1};
  }
  const double from = piece.seek.value_or(piece.start);
  const std::optional<double> video_end = piece.picture_end && piece.picture_end->to > from
                                              ? piece.picture_end->to
                                              : video_copy_end(piece.decode_delay, from, piece.end);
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

// The MP3 grid of `src` when its pieces are MP3 copies that the LAME header
// trims (see mp3_copy.h); pieces with a seek of their own are not.
std::optional<Mp3Grid> mp3_grid_for(const QString& src, std::span<const GroupPiece> pieces) {
  if (pieces.empty() || std::any_of(pieces.begin(), pieces.end(), [](const GroupPiece& piece) {
        return piece.seek.has_value();
      })) {
    return std::nullopt;
  }
  return trimmable_mp3_copy(src, pieces.front().target);
}

// Each piece's inputs, then each piece's output.
QStringList input_per_piece_command(const QString& ffmpeg, std::span<const SourcedPiece> pieces) {
  QStringList command = command_head(ffmpeg);
  std::vector<QStringList> maps;
  int inputs = 0;
  for (const SourcedPiece& sourced : pieces) {
    PieceInputs added = add_piece_inputs(command, sourced.piece, sourced.source,
                                         mp3_grid_for(sourced.source, {&sourced.piece, 1}), inputs);
    maps.push_back(std::move(added.maps));
    inputs += added.count;
  }
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    command += copied_output(maps[index], pieces[index].piece);
  }
  return command;
}

// The shared input of MP3 copies reads from the first frame any piece takes
// to the last; each output keeps its frames: an output "-ss" in the middle
// of the frame before its first drops that one and all before it.
QStringList shared_mp3_command(QStringList command, const QString& src,
                               std::span<const GroupPiece> pieces, const Mp3Grid& grid) {
  std::vector<Mp3Copy> copies;
  for (const GroupPiece& piece : pieces) {
    copies.push_back(plan_mp3_copy(grid, piece.start, piece.end));
  }
  std::int64_t first = copies.front().first_frame;
  std::int64_t last = copies.front().last_frame;
  for (const Mp3Copy& copy : copies) {
    first = std::min(first, copy.first_frame);
    last = std::max(last, copy.last_frame);
  }
  command += mp3_copy_input(grid, first, last + 1, src);
  const double from = first > 0 ? mp3_frame_middle(grid, first) : 0.0;
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    QStringList output =
        copied_output({QStringLiteral("-map"), QStringLiteral("0")}, pieces[index]);
    QStringList range;
    if (copies[index].first_frame > first) {
      range << QStringLiteral("-ss")
            << mp3_time_arg(mp3_frame_middle(grid, copies[index].first_frame - 1) - from);
    }
    range << QStringLiteral("-to")
          << mp3_time_arg(mp3_frame_middle(grid, copies[index].last_frame) - from);
    command += output.mid(0, 4) + range + output.mid(4);
  }
  return command;
}

// Trims each written MP3 copy of `pieces` to its planned samples; tells
// the packets of each that only prime the decoder.
std::function<qint64(std::size_t, const QString&)> mp3_trimmer(
    std::span<const GroupPiece> pieces, std::vector<std::optional<Mp3Grid>> grids) {
  return [pieces, grids = std::move(grids)](std::size_t index, const QString& temporary) -> qint64 {
    if (!grids[index]) {
      return 0;
    }
    const GroupPiece& piece = pieces[index];
    const Mp3Copy copy = plan_mp3_copy(*grids[index], piece.start, piece.end);
    trim_mp3_piece(temporary, *grids[index], copy);
    return copy.priming_frames;
  };
}

// Whether a copy of any of `pieces` makes its timestamps non-negative (see
// lead_in_args()), which a cover picture's time would mislead.
bool shows_a_lead_in(std::span<const GroupPiece> pieces) {
  return std::any_of(pieces.begin(), pieces.end(),
                     [](const GroupPiece& piece) { return piece.lead_in == LeadIn::Shown; });
}

// After each written copy of `pieces`: the MP3 trim of `trimmed`, and the
// picture of an MP4 or MOV shown up to its end.
std::function<qint64(std::size_t, const QString&)> after_copy(
    std::span<const GroupPiece> pieces,
    std::function<qint64(std::size_t, const QString&)> trimmed) {
  return [pieces, trimmed = std::move(trimmed)](std::size_t index,
                                                const QString& temporary) -> qint64 {
    const GroupPiece& piece = pieces[index];
    end_copied_picture(temporary, piece.lead_in, piece.seek.value_or(piece.start), piece.end);
    return trimmed(index, temporary);
  };
}

// `pieces` with the decode delay of each copy that may hold video, read once per source.
std::vector<SourcedPiece> with_decode_delays(std::span<const SourcedPiece> pieces,
                                             const ChildControl& control) {
  std::vector<SourcedPiece> filled(pieces.begin(), pieces.end());
  std::map<QString, std::optional<double>> delays;
  for (SourcedPiece& sourced : filled) {
    if (!ends_picture_by_decode_delay(sourced.source, sourced.piece.lead_in)) {
      continue;
    }
    auto known = delays.find(sourced.source);
    if (known == delays.end()) {
      known = delays.emplace(sourced.source, video_decode_delay(sourced.source, control)).first;
    }
    sourced.piece.decode_delay = known->second;
    if (known->second) {
      sourced.piece.picture_end = picture_input_end(sourced.source, sourced.piece.end, control);
    }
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
  if (const std::optional<Mp3Grid> mp3 = mp3_grid_for(src, pieces)) {
    return shared_mp3_command(command, src, pieces, *mp3);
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
  // Raw sound frames: each output keeps the frame that holds its start.
  const std::optional<double> frame = raw_frame_seconds(src);
  for (const GroupPiece& piece : pieces) {
    QStringList output = copied_output({QStringLiteral("-map"), QStringLiteral("0")}, piece);
    QStringList range;
    const double start = as_written(piece.start) - from - (frame ? raw_frame_lead(*frame) : 0.0);
    // From the seek point on: a "-ss 0" would drop the frame the seek landed in.
    if (start > 0.0) {
      range << QStringLiteral("-ss")
            << (frame ? QString::number(start, 'f', 6) : format_ffmpeg_time(start));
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
    double too_short_below, const std::function<qint64(std::size_t, const QString&)>& on_written,
    bool cover_expected) {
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
    result = run_copy_for_cover(arguments, cover_expected, [&](const QStringList& copy) {
      return _run_checked(copy, control, options);
    });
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
    const qint64 priming =
        on_written ? on_written(index, temporaries[static_cast<qsizetype>(index)]) : 0;
    const auto packets = log.muxed_packets_by_output.find(static_cast<int>(index));
    const std::optional<qint64> muxed =
        packets == log.muxed_packets_by_output.end()
            ? std::nullopt
            : std::optional<qint64>(own_mp3_packets(packets->second, priming));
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
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    written.push_back(outcome.results[index] == CutResult::Written);
    if (pieces[index].picture_end && pieces[index].picture_end->shows_after_end &&
        control.judge != nullptr) {
      control.judge->shows_after_end(temporaries[static_cast<qsizetype>(index)]);
    }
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
      kTooShortPieceSeconds,
      after_copy(filled, mp3_trimmer(filled, std::vector<std::optional<Mp3Grid>>(
                                                 filled.size(), mp3_grid_for(src, filled)))),
      shows_a_lead_in(filled) && header_shows_cover(src));
}

QStringList multi_source_cut_command(const QString& ffmpeg, std::span<const SourcedPiece> pieces) {
  return input_per_piece_command(ffmpeg, pieces);
}

std::optional<GroupCutOutcome> run_ffmpeg_multi_source_cut(std::span<const SourcedPiece> pieces,
                                                           const ChildControl& control) {
  std::vector<GroupPiece> plain;
  std::vector<std::optional<Mp3Grid>> grids;
  QStringList sources;
  for (const SourcedPiece& sourced : pieces) {
    plain.push_back(sourced.piece);
    grids.push_back(mp3_grid_for(sourced.source, {&sourced.piece, 1}));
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
      kTooShortPieceSeconds, after_copy(plain, mp3_trimmer(plain, std::move(grids))),
      shows_a_lead_in(plain) && std::any_of(sources.begin(), sources.end(), header_shows_cover));
}

}  // namespace mediasplit
