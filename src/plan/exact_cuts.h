// Whether each video piece is stream-copied or re-encoded to start where it was planned.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include <QByteArrayView>
#include <QString>

#include "media/child_control.h"
#include "media/keyframes.h"
#include "plan/file_plan.h"
#include "plan/split_settings.h"

namespace mediasplit {

// How one piece of a source is cut: a stream copy, which starts at the
// keyframe at or before the planned start, or a re-encode at the planned times.
enum class PieceCut { Copy, Reencode };

// The choice for a piece from `start` to `end`, given the video's sorted
// keyframe times. `Auto` copies when that keyframe lies at most
// max(0.1 s, 10 % of the planned length) before the start, so that a copy
// adds only a sliver of the piece before; `Always` re-encodes every piece
// that does not start on a keyframe; `Never` copies. A start before the first
// keyframe counts as on it: the video shows nothing earlier.
PieceCut choose_piece_cut(std::span<const double> keyframes, double start, double end,
                          ExactMode mode);

// How a container's demuxer answers ffmpeg's input "-ss", which asks it for
// the last keyframe at or before the time.
enum class DemuxerSeek {
  // By presentation time (MP4, MOV): that keyframe.
  ToKeyframe,
  // By a keyframe index (Matroska, WebM, AVI, FLV): ffmpeg asks for 3/23 s
  // earlier when the video has B-frames, so that keyframe or the one before.
  ToKeyframeEarly,
  // By a search over the bytes (MPEG-TS, MPEG-PS): the packet at about the
  // time (3/23 s earlier with B-frames), keyframe or not; a copy then starts
  // at the next keyframe, and a decode shows nothing before it.
  ToAnyPacket,
};

// The seeking of the container whose file begins with `head` (its first
// few hundred bytes), told by its signature: a name may lie. An unknown one
// seeks by a keyframe index, which the seek times below suit with or
// without B-frames.
DemuxerSeek demuxer_seek_of(QByteArrayView head);
// The same for the file at `path` (unreadable: as an unknown container).
DemuxerSeek demuxer_seek_of_file(const QString& path);

// How far before "-ss" ffmpeg asks a demuxer that does not seek by
// presentation time to go, when the video has B-frames.
inline constexpr double kSeekLeadWithBFrames = 3.0 / 23.0;

// The input "-ss" for a copy of a piece from `start` whose demuxer seeks as
// `seek`, so that the copy starts at the last of `keyframes` (sorted) at or
// before `start`, with B-frames or without: `start` itself, or a little
// later where ffmpeg's early seek would land a keyframe too soon, or a
// little before that keyframe where any packet may be landed on.
double copy_seek_time(std::span<const double> keyframes, double start, DemuxerSeek seek);

// The input "-ss" of a re-encode from `start`, at or before `start` (the
// piece's own start is then cut after the decoder), from which the decoder
// meets the last keyframe at or before `start`.
double reencode_seek_time(std::span<const double> keyframes, double start, DemuxerSeek seek);

// How the pieces of one source are cut.
struct PieceCutChoice {
  std::vector<PieceCut> cuts;  // per piece, in order
  // The video's keyframe times (seconds as "-ss" counts them), when they
  // were listed: copies that start on them may share one read.
  std::optional<std::vector<double>> keyframes;
};

// The choice for every piece of `source`, in order. Only a source with a
// video stream (cover art aside) has its keyframes listed, and only when
// `mode` is not `Never`; every other piece is copied. A source in an audio
// container (".mp3", ".m4a", ".flac" …) is not looked at. Throws UserError when
// the listing fails or is stopped. `listed`: the keyframes when a probe
// already read them, so that they are not listed again.
PieceCutChoice choose_piece_cuts(const QString& source, std::span<const PlannedPiece> pieces,
                                 ExactMode mode, const ChildControl& control,
                                 const KeyframeListing* listed = nullptr);

}  // namespace mediasplit
