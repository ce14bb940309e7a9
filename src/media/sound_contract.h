// Where a piece of sound must start and end, by the kind of codec it holds, and the verdict on a
// written one.
#pragma once

#include <optional>

#include <QString>

namespace mediasplit {

// How exactly a codec's sound can be cut. PCM holds whole samples at any
// length; a lossless codec can be decoded and encoded again without loss;
// a lossy codec is copied a whole frame at a time.
enum class SoundKind { Pcm, Lossless, Lossy, Unknown };

// The kind of sound an ffmpeg codec name ("pcm_s16le", "flac", "mp3", …) holds.
SoundKind sound_kind_of(const QString& codec);

// The ffmpeg encoder that writes `codec` again without loss: the same name
// for PCM and the lossless codecs it can encode; nothing for any other.
std::optional<QString> lossless_encoder_for(const QString& codec);

// The ffmpeg encoder that writes `codec` again when a copy can't keep the
// contract: the lossless one where there is one, else the usual encoder of
// the lossy codecs of the frame table; nothing for any other.
std::optional<QString> reencoder_for(const QString& codec);

// The samples of one frame of a lossy codec (the longest it uses), nothing
// for codecs this table does not know.
std::optional<int> frame_samples_of(const QString& codec);

// A source's sound as the contract judges it.
struct SoundStream {
  QString codec;
  int sample_rate = 0;
};

// How far a piece's real start and end may lie from the planned ones, in
// seconds: [planned - early, planned + late].
struct TimeWindow {
  double early = 0.0;
  double late = 0.0;
};
struct PieceWindows {
  TimeWindow start;
  TimeWindow end;
};

// The contract for a piece of `stream`: PCM and lossless on the planned
// sample (one sample either way); lossy never after the planned start and
// at most one frame before it, the end within one frame. Nothing for a
// codec the table does not know.
std::optional<PieceWindows> contract_for(const SoundStream& stream);

// Whether a piece planned from `planned_start` to `planned_end` that really
// starts at `real_start` and lasts `real_seconds` keeps `windows`.
bool keeps_contract(const PieceWindows& windows, double planned_start, double planned_end,
                    double real_start, double real_seconds);

// Whether a piece of `seconds` can hold media of `stream`: a sample of PCM
// or of a lossless codec (written again); a lossy codec needs one whole
// frame (unknown codecs: `fallback` seconds).
bool holds_one_frame(const SoundStream& stream, double seconds, double fallback);

}  // namespace mediasplit
