// Cutting several pieces in one ffmpeg child: one input per piece, or one shared input.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <QString>
#include <QStringList>

#include "media/child_control.h"
#include "media/keyframes.h"
#include "media/media_ops.h"

namespace mediasplit {

// How one ffmpeg child reads its source for several pieces.
enum class GroupForm {
  // One input per piece, each seeking like the single-piece cut: the same
  // bytes as single cuts for every kind of stream (video starts at the
  // keyframe before its start), but each input opens the source again.
  InputPerPiece,
  // The source read once, each output taking its own range: within one frame
  // of single cuts for audio, and far faster when pieces are many. Video
  // would start at the keyframe after its start, so audio only.
  SharedInput,
};

struct GroupPiece {
  QString target;
  double start = 0.0;
  double end = 0.0;
  LeadIn lead_in = LeadIn::Shown;             // of a copy that starts before its start
  std::optional<double> seek = std::nullopt;  // the input's "-ss", when not `start`
  // How far its video's decode times run behind its play times, for a copy
  // that may hold video (see video_copy_end()); the cut fills it.
  std::optional<double> decode_delay = std::nullopt;
  // Where its picture's input ends when its packets told it (see
  // picture_input_end()); the cut fills it.
  std::optional<PictureInputEnd> picture_end = std::nullopt;
};

// A piece of one of several sources that share one child.
struct SourcedPiece {
  QString source;
  GroupPiece piece;
};

// What a group child left: one result per piece, in order, and the kinds of
// the source's streams as ffmpeg listed them ("Audio", "Video", …).
struct GroupCutOutcome {
  std::vector<CutResult> results;
  QStringList input_stream_kinds;
};

// The start of every command line of a child that writes several pieces:
// ffmpeg, its log options, "-y", and the progress report on standard output
// that shows a long child still moves.
QStringList command_head(const QString& ffmpeg);

// The command line of the child that cuts `pieces` from `src` (for its length).
QStringList group_cut_command(const QString& ffmpeg, const QString& src,
                              std::span<const GroupPiece> pieces, GroupForm form);

// Cuts `pieces` of `src` in one ffmpeg child. Every piece is written under
// its temporary name and takes its real name only once all of them are
// known to be whole; a piece too short to hold media is skipped as by
// run_ffmpeg_cut. Nothing when the child failed, or any piece came out
// missing, empty or invalid: then no piece of the group is left and the
// caller cuts them one by one, which tells why. Throws UserError when
// ffmpeg is missing, when the child cannot be started, is refused at
// shutdown or hangs (as run_ffmpeg_cut does), and when a rename fails.
std::optional<GroupCutOutcome> run_ffmpeg_group_cut(const QString& src,
                                                    std::span<const GroupPiece> pieces,
                                                    GroupForm form,
                                                    const ChildControl& control = {});

// Reads back the `written` files of the pieces marked in `to_look_at` (in
// one mediasplit-probe child): which of them hold too little that decodes,
// their files removed.
std::vector<bool> drop_undecodable(std::span<const GroupPiece> pieces, const QStringList& written,
                                   const std::vector<bool>& to_look_at,
                                   const ChildControl& control);

// The child that writes `pieces` under their temporary names with the
// command line `command` builds for an ffmpeg, and the checks and renames
// once it is over, as run_ffmpeg_group_cut() does; `onto_a_source` tells a
// target that would replace one of the child's sources, `too_short_below`
// is check_cut_piece()'s; `on_written` sees each piece's temporary file (by
// its index) once the child is over, before it is checked, and tells how
// many of its packets only prime the decoder. `cover_expected`: a source's
// header shows a cover picture (see run_copy_for_cover()).
std::optional<GroupCutOutcome> run_cut_child(
    std::span<const GroupPiece> pieces, const std::function<bool(const QString&)>& onto_a_source,
    const std::function<QStringList(const QString& ffmpeg)>& command, const ChildControl& control,
    double too_short_below,
    const std::function<qint64(std::size_t, const QString&)>& on_written = {},
    bool cover_expected = false);

// The command line of the child that cuts pieces of several sources, one
// input per piece as InputPerPiece reads it: the same bytes as single cuts.
QStringList multi_source_cut_command(const QString& ffmpeg, std::span<const SourcedPiece> pieces);

// Cuts pieces of several sources in one ffmpeg child, with the temporary
// names, checks and outcomes of run_ffmpeg_group_cut (the stream kinds are
// those of the first source).
std::optional<GroupCutOutcome> run_ffmpeg_multi_source_cut(std::span<const SourcedPiece> pieces,
                                                           const ChildControl& control = {});

}  // namespace mediasplit
