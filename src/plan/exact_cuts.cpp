// Decides per piece whether a stream copy starts close enough to its keyframe or must re-encode.
#include "plan/exact_cuts.h"

#include <algorithm>
#include <iterator>

#include <QFile>

#include "media/keyframes.h"
#include "media/path_names.h"
#include "media/time_values.h"

namespace mediasplit {

namespace {

// A copy that starts this much early, or less, is taken as it is.
double allowed_early_start(double planned_length) { return std::max(0.1, 0.1 * planned_length); }

// A keyframe's own time and the times just before it are kept apart by
// this much in a seek.
constexpr double kPastKeyframe = 0.002;
// How far before its keyframe a seek over the bytes aims: more than the
// few frames a keyframe is decoded before it is shown, less than a GOP.
constexpr double kBeforeKeyframe = 0.06;

// The last keyframe at or before `start`, and the one after it.
struct KeyframesAround {
  std::optional<double> at_or_before;
  std::optional<double> after;
};

KeyframesAround keyframes_around(std::span<const double> keyframes, double start) {
  const auto after = std::upper_bound(keyframes.begin(), keyframes.end(), start + kTimeTolerance);
  KeyframesAround around;
  if (after != keyframes.begin()) {
    around.at_or_before = *std::prev(after);
  }
  if (after != keyframes.end()) {
    around.after = *after;
  }
  return around;
}

}  // namespace

DemuxerSeek demuxer_seek_of(QByteArrayView head) {
  // MP4 and QuickTime: a box size, then the box type.
  static const QByteArrayView boxes[] = {"ftyp", "moov", "mdat", "free", "wide", "skip"};
  if (head.size() >= 8 && std::any_of(std::begin(boxes), std::end(boxes), [&](QByteArrayView box) {
        return head.sliced(4, 4) == box;
      })) {
    return DemuxerSeek::ToKeyframe;
  }
  // MPEG-TS packets of 188 bytes (192 in M2TS) start with 0x47; MPEG-PS
  // with a pack or sequence header.
  const auto synced = [&](qsizetype first, qsizetype step) {
    return head.size() > first + step && head[first] == 0x47 && head[first + step] == 0x47;
  };
  const bool program_stream = head.startsWith(QByteArrayView("\x00\x00\x01\xba", 4)) ||
                              head.startsWith(QByteArrayView("\x00\x00\x01\xb3", 4));
  if (synced(0, 188) || synced(4, 192) || program_stream) {
    return DemuxerSeek::ToAnyPacket;
  }
  return DemuxerSeek::ToKeyframeEarly;
}

DemuxerSeek demuxer_seek_of_file(const QString& path) {
  constexpr qint64 kHeadBytes = 400;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return DemuxerSeek::ToKeyframeEarly;
  }
  return demuxer_seek_of(file.read(kHeadBytes));
}

double copy_seek_time(std::span<const double> keyframes, double start, DemuxerSeek seek) {
  const KeyframesAround around = keyframes_around(keyframes, start);
  if (seek == DemuxerSeek::ToKeyframe || !around.at_or_before) {
    return start;
  }
  const double keyframe = *around.at_or_before;
  if (seek == DemuxerSeek::ToAnyPacket) {
    // Landing after the keyframe before, the copy begins at this one.
    return std::max(0.0, keyframe - kBeforeKeyframe);
  }
  // Far enough past the keyframe that an early seek still lands on it, and
  // before the next one, which a seek without B-frames would land on.
  double seek_time = std::max(start, keyframe + kSeekLeadWithBFrames + kPastKeyframe);
  if (around.after) {
    seek_time = std::min(seek_time, std::max(start, *around.after - kPastKeyframe));
  }
  return seek_time;
}

double reencode_seek_time(std::span<const double> keyframes, double start, DemuxerSeek seek) {
  const KeyframesAround around = keyframes_around(keyframes, start);
  if (seek != DemuxerSeek::ToAnyPacket || !around.at_or_before) {
    return start;  // the demuxer lands on a keyframe at or before it
  }
  return std::min(start, std::max(0.0, *around.at_or_before - kBeforeKeyframe));
}

PieceCut choose_piece_cut(std::span<const double> keyframes, double start, double end,
                          ExactMode mode) {
  if (mode == ExactMode::Never || keyframes.empty()) {
    return PieceCut::Copy;
  }
  // The last keyframe at or before the start (within the tolerance).
  const auto after = std::upper_bound(keyframes.begin(), keyframes.end(), start + kTimeTolerance);
  if (after == keyframes.begin()) {
    return PieceCut::Copy;
  }
  const double early_by = start - *std::prev(after);
  const double allowed =
      kTimeTolerance + (mode == ExactMode::Always ? 0.0 : allowed_early_start(end - start));
  return early_by <= allowed ? PieceCut::Copy : PieceCut::Reencode;
}

PieceCutChoice choose_piece_cuts(const QString& source, std::span<const PlannedPiece> pieces,
                                 ExactMode mode, const ChildControl& control,
                                 const KeyframeListing* listed) {
  PieceCutChoice choice{std::vector<PieceCut>(pieces.size(), PieceCut::Copy), std::nullopt};
  if (mode == ExactMode::Never || pieces.empty() || is_audio_container(source)) {
    return choice;
  }
  choice.keyframes = listed != nullptr ? *listed : list_keyframe_times(source, control);
  if (!choice.keyframes) {
    return choice;  // audio only: a copy is exact to one audio frame
  }
  std::transform(pieces.begin(), pieces.end(), choice.cuts.begin(), [&](const PlannedPiece& piece) {
    return choose_piece_cut(*choice.keyframes, piece.start, piece.end, mode);
  });
  return choice;
}

}  // namespace mediasplit
