// Lays out cut times for one pass of the segment muxer and checks each segment it wrote.
#include "media/segment_cut.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include "media/ffmpeg_log.h"
#include "media/group_cut.h"
#include "media/media_ops.h"
#include "media/media_ops_p.h"
#include "media/mp3_copy.h"
#include "media/path_names.h"
#include "media/raw_sound_frames.h"
#include "media/temporary_files.h"
#include "media/time_values.h"
#include "media/tool_discovery.h"
#include "media/user_error.h"

namespace mediasplit {

namespace {

// Shorter pieces and gaps end a pass: a cut time closer than a frame to the
// next would be crossed by one packet together with it, and the muxer would
// number the segments after it differently.
constexpr double kShortestInPass = 0.2;
// How far a segment may begin or end from its planned time: the frame that
// straddles a cut goes to the earlier segment.
constexpr double kSegmentSlack = 0.15;
// How far before its keyframe a cut time over video lies: less than any
// frame interval, more than the rounding of written times.
constexpr double kKeyframeLead = 0.002;

// A time as the command line carries it (three decimals).
double as_written(double seconds) { return format_ffmpeg_time(seconds).toDouble(); }

QString folder_of(const QString& path) { return QFileInfo(path).absolutePath(); }

QString extension_of(const QString& path) { return path_extension(path).toString(); }

QString escaped_for_pattern(QString text) {
  return text.replace(QLatin1Char('%'), QStringLiteral("%%"));
}

// Whether the pass may trust the muxer with these input streams: sound
// only, or for video one video stream and sound.
bool streams_fit(QStringList kinds, PassSource source) {
  if (source == PassSource::Audio) {
    return sound_only(kinds);
  }
  return kinds.removeAll(QStringLiteral("Video")) == 1 && (kinds.isEmpty() || sound_only(kinds));
}

// How a single cut of a tiny range compares with the pass's segment of it,
// by the source's codecs, as measured on tails of a frame or so: with MP3 it
// holds no more packets; with AAC or PCM it may hold one more; with Opus
// or Vorbis, whose decoders need what comes before, it keeps a packet from
// before the start even where the segment got none.
enum class TinyCut { SamePackets, MayAddOne, AddsPreRoll };
TinyCut tiny_cut_of(const QStringList& codecs) {
  const auto all = [&](auto match) { return std::all_of(codecs.begin(), codecs.end(), match); };
  if (!codecs.isEmpty() &&
      all([](const QString& codec) { return codec == QLatin1String("mp3"); })) {
    return TinyCut::SamePackets;
  }
  if (all([](const QString& codec) {
        return codec != QLatin1String("opus") && codec != QLatin1String("vorbis");
      })) {
    return TinyCut::MayAddOne;
  }
  return TinyCut::AddsPreRoll;
}

// The segments the muxer finished, by file name: start and end, counted
// from the input's seek point. Each line is "name,start,end"; a name with a
// comma or quote comes quoted.
std::map<QString, std::pair<double, double>> read_segment_list(const QString& list) {
  std::map<QString, std::pair<double, double>> segments;
  QFile file(list);
  if (!file.open(QIODevice::ReadOnly)) {
    return segments;
  }
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    const qsizetype end_comma = line.lastIndexOf(QLatin1Char(','));
    const qsizetype start_comma =
        end_comma > 0 ? line.lastIndexOf(QLatin1Char(','), end_comma - 1) : -1;
    if (start_comma <= 0) {
      continue;
    }
    QString name = line.left(start_comma);
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) {
      name = name.mid(1, name.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    }
    bool start_ok = false;
    bool end_ok = false;
    const double start = line.mid(start_comma + 1, end_comma - start_comma - 1).toDouble(&start_ok);
    const double end = line.mid(end_comma + 1).toDouble(&end_ok);
    if (start_ok && end_ok) {
      segments[name] = {start, end};
    }
  }
  return segments;
}

}  // namespace

std::size_t pieces_in_one_pass(std::span<const GroupPiece> pieces) {
  if (pieces.empty()) {
    return 0;
  }
  const QString folder = folder_of(pieces.front().target);
  const QString extension = extension_of(pieces.front().target);
  std::size_t count = 0;
  for (const GroupPiece& piece : pieces) {
    const double start = as_written(piece.start);
    const double end = as_written(piece.end);
    if (end - start < 0.001 || folder_of(piece.target) != folder ||
        extension_of(piece.target).compare(extension, Qt::CaseInsensitive) != 0) {
      break;
    }
    if (count > 0) {
      const double gap = start - as_written(pieces[count - 1].end);
      if (gap < 0.0 || (gap > 0.0 && gap < kShortestInPass)) {
        break;
      }
    }
    ++count;
    if (end - start < kShortestInPass && count > 1) {
      break;  // its end would come too close to the next cut
    }
    if (end - start < kShortestInPass && pieces.size() > 1) {
      // First and tiny: its end and the next start are one cut, but a
      // following gap or piece too short could not be told apart.
      const double next_start = as_written(pieces[1].start);
      if (next_start != end && next_start - end < kShortestInPass) {
        break;
      }
    }
  }
  return count;
}

std::size_t pieces_on_keyframes(std::span<const GroupPiece> pieces,
                                std::span<const double> keyframes) {
  // The first keyframe the muxer meets from the cut time on is the one at
  // or just before `time`, where a copy from `time` starts.
  const auto on_keyframe = [&](double time) {
    const auto first = std::lower_bound(keyframes.begin(), keyframes.end(), time - kKeyframeLead);
    return first != keyframes.end() && *first <= time + kTimeTolerance;
  };
  std::size_t count = 0;
  for (const GroupPiece& piece : pieces) {
    const double start = as_written(piece.start);
    if (as_written(piece.end) - start < kShortestInPass || !on_keyframe(start)) {
      break;
    }
    if (count > 0) {
      const double end_before = as_written(pieces[count - 1].end);
      if (end_before != start && !on_keyframe(end_before)) {
        break;  // the gap's segment would start late
      }
    }
    ++count;
  }
  return count;
}

SegmentLayout plan_segments(std::span<const GroupPiece> pieces, PassSource source,
                            double raw_frame) {
  SegmentLayout layout;
  if (pieces.empty()) {
    return layout;
  }
  // The input seeks where the first piece's copy would: its demuxer then
  // starts at the keyframe of that piece.
  const double first_start = as_written(pieces.front().start);
  layout.from = as_written(pieces.front().seek.value_or(pieces.front().start));
  layout.to = as_written(pieces.back().end);
  // Every start and end between the two is a cut; equal ones are one cut.
  // Each time as written once: a pass of thousands of pieces asks often.
  std::vector<double> starts;
  std::vector<double> points{first_start};
  for (const GroupPiece& piece : pieces) {
    starts.push_back(as_written(piece.start));
    for (const double time : {starts.back(), as_written(piece.end)}) {
      if (time > points.back() && time < layout.to) {
        points.push_back(time);
      }
    }
  }
  // Raw sound frames count from zero at the frame the seek lands in (the
  // command makes it so); a start's segment begins on the frame that holds
  // it, an end's after the frame that holds it, the cut in the middle of
  // the frame before.
  const auto frame_of = [&](double time, bool start) {
    return start ? std::floor(time / raw_frame + 1e-9) : std::ceil(time / raw_frame - 1e-9);
  };
  const double lead = source == PassSource::Video ? kKeyframeLead : 0.0;
  for (std::size_t index = 1; index < points.size(); ++index) {
    const bool start = std::find(starts.begin(), starts.end(), points[index]) != starts.end();
    layout.cut_times.push_back(
        raw_frame > 0.0 && source == PassSource::Audio
            ? (frame_of(points[index], start) - frame_of(layout.from, true) - 0.5) * raw_frame
            : points[index] - layout.from - lead);
  }
  for (const double start : starts) {
    const auto at = std::find(points.begin(), points.end(), start);
    layout.segment_of_piece.push_back(static_cast<std::size_t>(at - points.begin()));
  }
  return layout;
}

std::map<QString, qint64> segment_packet_counts(const QString& stderr_text,
                                                std::optional<qint64> muxed_packets) {
  static const QRegularExpression started(
      QStringLiteral("segment:'(.*)' starts with packet .* frame:(\\d+)\\s*$"));
  // Each segment's first packet number, in order; a nameless entry where
  // the middle of a long log was dropped, as what came before it is unknown.
  std::vector<std::pair<QString, qint64>> firsts;
  for (const QStringView line : QStringView(stderr_text).split(QLatin1Char('\n'))) {
    if (line == u"…") {
      firsts.emplace_back();
      continue;
    }
    const QRegularExpressionMatch match = started.match(line);
    if (match.hasMatch()) {
      firsts.emplace_back(QFileInfo(match.captured(1)).fileName(), match.captured(2).toLongLong());
    }
  }
  std::map<QString, qint64> counts;
  for (std::size_t index = 0; index < firsts.size(); ++index) {
    const auto& [name, first] = firsts[index];
    if (name.isEmpty()) {
      continue;
    }
    if (index + 1 < firsts.size()) {
      if (!firsts[index + 1].first.isEmpty()) {
        counts[name] = firsts[index + 1].second - first;
      }
    } else if (muxed_packets) {
      counts[name] = *muxed_packets - first;
    }
  }
  return counts;
}

QString SegmentFiles::segment(std::size_t number) const {
  const QString digits = QStringLiteral("%1").arg(number, 5, 10, QLatin1Char('0'));
  return QDir(folder).filePath(temporary_file_name(tag + QStringLiteral("-s") + digits, extension));
}

QString SegmentFiles::pattern() const {
  // The muxer reads "%" as the start of a number: every other one is doubled.
  const QString placeholder = QStringLiteral("\u0001");
  QString path = QDir(folder).filePath(
      temporary_file_name(tag + QStringLiteral("-s") + placeholder, extension));
  return escaped_for_pattern(path).replace(placeholder, QStringLiteral("%05d"));
}

QString SegmentFiles::list() const {
  return QDir(folder).filePath(
      temporary_file_name(tag + QStringLiteral("-list"), QStringLiteral(".csv")));
}

SegmentFiles segment_files_for(std::span<const GroupPiece> pieces) {
  if (pieces.empty()) {
    return {};
  }
  // Named after the first target, which the run holds while it cuts, so
  // that no other pass writes the same names at the same time. Ending like
  // temporary_path_for()'s names, what a killed pass left is cleaned up by
  // a later run.
  const QString first = QFileInfo(pieces.front().target).absoluteFilePath();
  return {folder_of(first), QString::number(qHash(first, 0x5e9), 16), extension_of(first)};
}

namespace {

// What ends every segment pass: its cut times, segments timed from zero,
// and the list of the files written.
QStringList segment_output_tail(const QStringList& times, const SegmentFiles& files) {
  QStringList tail;
  if (!times.isEmpty()) {
    tail << QStringLiteral("-segment_times") << times.join(QLatin1Char(','));
  }
  tail << QStringLiteral("-reset_timestamps") << QStringLiteral("1")
       << QStringLiteral("-segment_list") << safe_path_arg(files.list())
       << QStringLiteral("-segment_list_type") << QStringLiteral("csv")
       << safe_path_arg(files.pattern());
  return tail;
}

// The frames where the segments of a pass of MP3 copies begin: at each
// piece's first frame and after its last, so that every piece is a run of
// whole segments, its priming frames included, however pieces overlap.
std::vector<std::int64_t> mp3_segment_starts(std::span<const Mp3Copy> copies) {
  std::vector<std::int64_t> starts;
  for (const Mp3Copy& copy : copies) {
    starts.push_back(copy.first_frame);
    starts.push_back(copy.last_frame + 1);
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

// The pass over MP3 copies: the input reads from the first segment's frame
// to the last, whose times then count from zero; each later segment starts
// at a time in the middle of the frame before its first, which the muxer's
// rounding can't move across a frame.
QStringList mp3_pass_command(const QString& ffmpeg, const QString& src, const Mp3Grid& grid,
                             const std::vector<std::int64_t>& starts, const SegmentFiles& files) {
  QStringList times;
  for (std::size_t index = 1; index + 1 < starts.size(); ++index) {
    times << mp3_time_arg((static_cast<double>(starts[index] - starts.front()) - 0.5) *
                          grid.frame_samples / grid.rate);
  }
  QStringList command = command_head(ffmpeg) +
                        mp3_copy_input(grid, starts.front(), starts.back() - 1, src) +
                        QStringList{QStringLiteral("-map"),
                                    QStringLiteral("0"),
                                    QStringLiteral("-c"),
                                    QStringLiteral("copy"),
                                    QStringLiteral("-avoid_negative_ts"),
                                    QStringLiteral("make_zero"),
                                    QStringLiteral("-f"),
                                    QStringLiteral("segment")};
  return command + segment_output_tail(times, files);
}

std::vector<Mp3Copy> mp3_copies_of(const Mp3Grid& grid, std::span<const GroupPiece> pieces) {
  std::vector<Mp3Copy> copies;
  for (const GroupPiece& piece : pieces) {
    copies.push_back(plan_mp3_copy(grid, piece.start, piece.end));
  }
  return copies;
}

// The grid of a pass of MP3 copies (see mp3_copy.h), else nothing.
std::optional<Mp3Grid> mp3_pass_grid(const QString& src, std::span<const GroupPiece> pieces,
                                     PassSource source) {
  if (source != PassSource::Audio || pieces.empty()) {
    return std::nullopt;
  }
  return trimmable_mp3_copy(src, pieces.front().target);
}

}  // namespace

namespace {

// The frame of raw sound frames; 0 for anything else.
double raw_frame_of(const QString& src, PassSource source) {
  const std::optional<double> frame =
      source == PassSource::Audio ? raw_frame_seconds(src) : std::nullopt;
  return frame.value_or(0.0);
}

}  // namespace

QStringList segment_cut_command(const QString& ffmpeg, const QString& src,
                                std::span<const GroupPiece> pieces, PassSource source) {
  if (const std::optional<Mp3Grid> mp3 = mp3_pass_grid(src, pieces, source)) {
    return mp3_pass_command(ffmpeg, src, *mp3, mp3_segment_starts(mp3_copies_of(*mp3, pieces)),
                            segment_files_for(pieces));
  }
  const double raw_frame = raw_frame_of(src, source);
  const SegmentLayout layout = plan_segments(pieces, source, raw_frame);
  const SegmentFiles files = segment_files_for(pieces);
  QStringList times;
  for (const double time : layout.cut_times) {
    // Times in the middle of a frame need the digits that keep them so.
    times << (raw_frame > 0.0 ? QString::number(time, 'f', 6) : format_ffmpeg_time(time));
  }
  QStringList command =
      command_head(ffmpeg) + QStringList{QStringLiteral("-ss"),  format_ffmpeg_time(layout.from),
                                         QStringLiteral("-to"),  format_ffmpeg_time(layout.to),
                                         QStringLiteral("-i"),   safe_path_arg(src),
                                         QStringLiteral("-map"), QStringLiteral("0"),
                                         QStringLiteral("-c"),   QStringLiteral("copy"),
                                         QStringLiteral("-f"),   QStringLiteral("segment")};
  if (raw_frame > 0.0) {
    command << QStringLiteral("-avoid_negative_ts") << QStringLiteral("make_zero");
  }
  return command + segment_output_tail(times, files);
}

namespace {

// What one pass wrote: every file it may have made, the muxer's own list of
// the segments it finished, and the packets each segment holds.
struct PassFiles {
  SegmentLayout layout;
  SegmentFiles files;
  QStringList written;
  std::map<QString, std::pair<double, double>> finished;
  std::map<QString, qint64> packets;
};

// Runs the pass; nothing when it failed or its log can't be trusted (what it
// wrote is then removed), else its result with what it wrote.
std::optional<std::pair<FfmpegLog, PassFiles>> run_segment_pass(const QString& ffmpeg,
                                                                const QString& src,
                                                                std::span<const GroupPiece> pieces,
                                                                PassSource source,
                                                                const ChildControl& control) {
  PassFiles pass{plan_segments(pieces, source, raw_frame_of(src, source)),
                 segment_files_for(pieces),
                 {},
                 {},
                 {}};
  // The pattern itself too: a tool that took it for a name leaves no trace.
  pass.written = QStringList{pass.files.list(), pass.files.pattern()};
  for (std::size_t number = 0; number <= pass.layout.cut_times.size(); ++number) {
    pass.written << pass.files.segment(number);
  }
  ChildOptions options;
  options.other_targets = pass.written;
  watch_progress_blocks(options);
  ChildResult result;
  try {
    result = _run_checked(segment_cut_command(ffmpeg, src, pieces, source), control, options);
  } catch (const UserError&) {
    remove_each_if_exists(pass.written);
    throw;
  }
  FfmpegLog log = read_ffmpeg_log(result.stderr_text);
  pass.finished = read_segment_list(pass.files.list());
  _remove_if_exists(pass.files.list());
  if (result.crash_signal != 0 || result.exit_code != 0 || !log.error_lines.isEmpty() ||
      log.input_stream_kinds.isEmpty()) {
    // An ffmpeg that does not list its input leaves nothing to trust.
    remove_each_if_exists(pass.written);
    return std::nullopt;
  }
  pass.packets = segment_packet_counts(result.stderr_text, log.muxed_packets);
  return std::pair{std::move(log), std::move(pass)};
}

// A piece planned too short to hold a frame: a segment of no packet is never
// started, so the single cut would hold one straddling frame at most. With
// two or more packets it holds media; with one, the single cut may have one
// more, unless the codec says not. A codec with a pre-roll leaves every tiny
// piece to the single cut (nothing).
std::optional<CutResult> tiny_piece_result(const PassFiles& pass, const QString& segment,
                                           TinyCut tiny_cut) {
  const QString name = QFileInfo(segment).fileName();
  const auto count = pass.packets.find(name);
  const bool none =
      count == pass.packets.end() && !QFileInfo::exists(segment) && !pass.finished.contains(name);
  const bool one = count != pass.packets.end() && count->second == 1;
  if (tiny_cut == TinyCut::AddsPreRoll) {
    return std::nullopt;
  }
  if (none || (one && tiny_cut == TinyCut::SamePackets)) {
    return CutResult::SkippedTooShort;
  }
  if (count != pass.packets.end() && count->second >= 2 && _ensure_valid_output(segment)) {
    return CutResult::Written;
  }
  return std::nullopt;
}

// Each piece must be the segment planned for it: finished, not empty, and
// beginning and ending where the piece does.
bool segment_in_place(const PassFiles& pass, const QString& segment, const GroupPiece& piece) {
  const auto listed = pass.finished.find(QFileInfo(segment).fileName());
  const double start = as_written(piece.start) - pass.layout.from;
  const double end = as_written(piece.end) - pass.layout.from;
  return listed != pass.finished.end() && std::abs(listed->second.first - start) <= kSegmentSlack &&
         std::abs(listed->second.second - end) <= kSegmentSlack && _ensure_valid_output(segment);
}

// The result of every piece, and the segments kept for them; nothing when
// a piece's segment is not the one planned (the whole pass is then undone).
std::optional<QStringList> judge_segments(const PassFiles& pass, const FfmpegLog& log,
                                          std::span<const GroupPiece> pieces,
                                          SegmentCutOutcome& outcome) {
  QStringList kept;
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    const QString segment = pass.files.segment(pass.layout.segment_of_piece[index]);
    if (pieces[index].end - pieces[index].start < kTooShortPieceSeconds) {
      const std::optional<CutResult> result =
          tiny_piece_result(pass, segment, tiny_cut_of(log.input_stream_codecs));
      if (result == CutResult::Written) {
        kept << segment;
      }
      outcome.results.push_back(result);
      continue;
    }
    if (!segment_in_place(pass, segment, pieces[index])) {
      return std::nullopt;
    }
    outcome.results.emplace_back(CutResult::Written);
    kept << segment;
  }
  return kept;
}

// The kept segments that decode take their pieces' names; the rest are
// removed. A failed rename removes the segments after it, then throws.
void commit_segments(const PassFiles& pass, std::span<const GroupPiece> pieces,
                     SegmentCutOutcome& outcome, const ChildControl& control) {
  QStringList segments;
  std::vector<bool> to_look_at;
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    segments << pass.files.segment(pass.layout.segment_of_piece[index]);
    to_look_at.push_back(outcome.results[index] == CutResult::Written);
  }
  const std::vector<bool> dropped = drop_undecodable(pieces, segments, to_look_at, control);
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    if (dropped[index]) {
      outcome.results[index] = CutResult::Undecodable;
    }
  }
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    if (outcome.results[index] != CutResult::Written) {
      continue;
    }
    try {
      commit_temporary(segments[index], pieces[index].target);
    } catch (const UserError&) {
      for (std::size_t rest = index + 1; rest < pieces.size(); ++rest) {
        _remove_if_exists(segments[rest]);
      }
      throw;
    }
  }
}

}  // namespace

namespace {

// MP3 pieces in one pass: a segment starts without the frames before it
// that prime the decoder, so each piece is joined from the segments of its
// frames, priming ones included, and its LAME header trims them. A piece
// that can't be joined undoes the pass; one that does not decode is left
// to the single cut, which tells why.
std::optional<SegmentCutOutcome> cut_mp3_pieces_in_one_pass(const QString& ffmpeg,
                                                            const QString& src,
                                                            std::span<const GroupPiece> pieces,
                                                            const Mp3Grid& grid,
                                                            const ChildControl& control) {
  const std::vector<Mp3Copy> copies = mp3_copies_of(grid, pieces);
  const std::vector<std::int64_t> starts = mp3_segment_starts(copies);
  const SegmentFiles files = segment_files_for(pieces);
  QStringList written{files.list(), files.pattern()};
  for (std::size_t number = 0; number + 1 < starts.size(); ++number) {
    written << files.segment(number);
  }
  QStringList temporaries;
  for (const GroupPiece& piece : pieces) {
    temporaries << temporary_path_for(piece.target);
  }
  ChildOptions options;
  options.other_targets = written + temporaries;
  watch_progress_blocks(options);
  ChildResult result;
  try {
    result = _run_checked(mp3_pass_command(ffmpeg, src, grid, starts, files), control, options);
  } catch (const UserError&) {
    remove_each_if_exists(written);
    throw;
  }
  const FfmpegLog log = read_ffmpeg_log(result.stderr_text);
  if (result.crash_signal != 0 || result.exit_code != 0 || !log.error_lines.isEmpty() ||
      log.input_stream_kinds.isEmpty()) {
    remove_each_if_exists(written);
    return std::nullopt;
  }
  SegmentCutOutcome outcome;
  outcome.input_stream_kinds = log.input_stream_kinds;
  if (!streams_fit(log.input_stream_kinds, PassSource::Audio)) {
    remove_each_if_exists(written);
    return outcome;
  }
  std::vector<bool> to_look_at;
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    const Mp3Copy& copy = copies[index];
    const auto first = std::lower_bound(starts.begin(), starts.end(), copy.first_frame);
    const auto end = std::lower_bound(starts.begin(), starts.end(), copy.last_frame + 1);
    QStringList segments;
    for (auto at = first; at != end; ++at) {
      segments << files.segment(static_cast<std::size_t>(at - starts.begin()));
    }
    const QString& temporary = temporaries[static_cast<qsizetype>(index)];
    std::optional<CutResult> piece_result;
    if (join_mp3_segments(segments, temporary, grid, copy)) {
      const qint64 own =
          own_mp3_packets(copy.last_frame - copy.first_frame + 1, copy.priming_frames);
      switch (check_cut_piece(own, temporary, pieces[index].end - pieces[index].start)) {
        case PieceCheck::Whole:
          piece_result = CutResult::Written;
          break;
        case PieceCheck::TooShort:
          piece_result = CutResult::SkippedTooShort;
          break;
        case PieceCheck::Invalid:
          break;
      }
    }
    if (!piece_result) {
      // Not the frames planned: the pass is undone, as for other sound.
      remove_each_if_exists(written + temporaries);
      return std::nullopt;
    }
    if (piece_result != CutResult::Written) {
      _remove_if_exists(temporary);
    }
    outcome.results.push_back(piece_result);
    to_look_at.push_back(piece_result == CutResult::Written);
  }
  remove_each_if_exists(written);
  const std::vector<bool> dropped = drop_undecodable(pieces, temporaries, to_look_at, control);
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    if (dropped[index]) {
      outcome.results[index] = std::nullopt;  // the single cut tells why
    }
  }
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    if (outcome.results[index] == CutResult::Written) {
      try {
        commit_temporary(temporaries[static_cast<qsizetype>(index)], pieces[index].target);
      } catch (const UserError&) {
        remove_each_if_exists(temporaries.mid(static_cast<qsizetype>(index) + 1));
        throw;
      }
    }
  }
  return outcome;
}

}  // namespace

std::optional<SegmentCutOutcome> run_ffmpeg_segment_cut(const QString& src,
                                                        std::span<const GroupPiece> pieces,
                                                        PassSource source,
                                                        const ChildControl& control) {
  const ToolPaths tools = get_ff_paths();
  if (!tools.ffmpeg) {
    throw UserError(QCoreApplication::translate("Media", "找不到 ffmpeg"));
  }
  for (const GroupPiece& piece : pieces) {
    if (writes_onto_source(src, piece.target)) {
      return std::nullopt;  // the single cut refuses it with its message
    }
  }
  if (const std::optional<Mp3Grid> mp3 = mp3_pass_grid(src, pieces, source)) {
    return cut_mp3_pieces_in_one_pass(*tools.ffmpeg, src, pieces, *mp3, control);
  }
  std::optional<std::pair<FfmpegLog, PassFiles>> ran =
      run_segment_pass(*tools.ffmpeg, src, pieces, source, control);
  if (!ran) {
    return std::nullopt;
  }
  const auto& [log, pass] = *ran;
  SegmentCutOutcome outcome;
  outcome.input_stream_kinds = log.input_stream_kinds;
  if (!streams_fit(log.input_stream_kinds, source)) {
    remove_each_if_exists(pass.written);
    return outcome;
  }
  const std::optional<QStringList> kept = judge_segments(pass, log, pieces, outcome);
  if (!kept) {
    remove_each_if_exists(pass.written);
    return std::nullopt;
  }
  for (const QString& file : pass.written) {
    if (!kept->contains(file)) {
      _remove_if_exists(file);  // the gaps, and pieces not written
    }
  }
  commit_segments(pass, pieces, outcome, control);
  return outcome;
}

}  // namespace mediasplit
