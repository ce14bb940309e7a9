// Cutting a run of pieces in one pass of ffmpeg's segment muxer.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <vector>

#include <QString>
#include <QStringList>

#include "media/child_control.h"
#include "media/group_cut.h"

namespace mediasplit {

// What a pass reads. A segment of video starts at the first keyframe at or
// after its cut time, so a pass over video cuts only where keyframes are.
enum class PassSource { Audio, Video };

// How one pass of ffmpeg's segment muxer covers a run of pieces: the source
// is read from the first start to the last end and cut at every start and
// end between them, so each piece is one segment and each gap another.
struct SegmentLayout {
  double from = 0.0;              // the input's seek point: the first start, or its seek
  double to = 0.0;                // where the input stops: the last end
  std::vector<double> cut_times;  // counted from `from`, increasing
  std::vector<std::size_t> segment_of_piece;  // segment number of each piece
};

// How many of `pieces`, from the first on, one pass can cut: each begins at
// or after the end of the one before and is not empty, as the command line
// writes the times, and all go to one folder with one extension. Pieces and
// gaps shorter than a few frames end a pass; such a piece may be its last.
std::size_t pieces_in_one_pass(std::span<const GroupPiece> pieces);

// How many of `pieces` (taken by pieces_in_one_pass()), from the first on, a
// pass over video can cut as single copies would: the first start, every
// later start and every end followed by a gap lie on one of `keyframes`
// (sorted, in seconds as "-ss" counts), so that each segment begins where
// a copy of its piece would. Pieces shorter than a few frames end the run.
std::size_t pieces_on_keyframes(std::span<const GroupPiece> pieces,
                                std::span<const double> keyframes);

// The layout of pieces that pieces_in_one_pass() takes whole (at least one).
// Over video, each cut time lies just before its keyframe, so that the
// rounding of times never lets the muxer pass that keyframe by; over raw
// sound frames `raw_frame` seconds long (see raw_sound_frames.h), in the
// middle of a frame, so that each segment starts on the frame that holds
// its piece's start and ends after the one that holds its end.
SegmentLayout plan_segments(std::span<const GroupPiece> pieces,
                            PassSource source = PassSource::Audio, double raw_frame = 0.0);

// The hidden temporary files of one pass: the numbered pattern that the
// muxer fills (its "%" in folder and name written "%%") and the list of the
// segments it finished. Recognised as leftovers of a killed run.
struct SegmentFiles {
  QString folder;
  QString tag;        // sets the pass's names apart from other passes
  QString extension;  // the pieces' own, with its dot
  QString pattern() const;
  QString list() const;
  QString segment(std::size_t number) const;  // the file of one segment
};
SegmentFiles segment_files_for(std::span<const GroupPiece> pieces);

// The packets each segment of a pass got, by file name, from ffmpeg's
// verbose log (each segment's first packet number) and the total the log
// gave as muxed. A segment missing here got none, or its line was not kept.
std::map<QString, qint64> segment_packet_counts(const QString& stderr_text,
                                                std::optional<qint64> muxed_packets);

// What a pass left of one piece.
struct SegmentCutOutcome {
  // Per piece: written, or skipped as too short; nothing where the single
  // cut must decide (a tiny piece whose segment holds one packet, which the
  // single cut may give one more).
  std::vector<std::optional<CutResult>> results;
  QStringList input_stream_kinds;
};

// The command line of the pass that cuts `pieces` from `src`.
QStringList segment_cut_command(const QString& ffmpeg, const QString& src,
                                std::span<const GroupPiece> pieces,
                                PassSource source = PassSource::Audio);

// Cuts `pieces` (taken whole by pieces_in_one_pass(), and for video by
// pieces_on_keyframes()) in one pass, reading the source once. Each piece is
// a segment under a temporary name and takes its real name once every piece
// is known to be whole. A source whose streams are not what the pass
// expects (more than sound for Audio; other than one video stream and sound
// for Video) gives an outcome without results and nothing written: its
// segments could start elsewhere than planned. Nothing, and nothing left,
// when the child failed or a piece came out missing, empty or out of place.
// Throws as run_ffmpeg_group_cut does.
std::optional<SegmentCutOutcome> run_ffmpeg_segment_cut(const QString& src,
                                                        std::span<const GroupPiece> pieces,
                                                        PassSource source,
                                                        const ChildControl& control = {});

}  // namespace mediasplit
