// The cutting contract for sound: codec kinds, frame lengths, windows and the verdict.
#include "media/sound_contract.h"

#include <QStringList>

namespace mediasplit {

namespace {

// Codecs that ffmpeg both decodes and encodes without loss.
const QStringList& lossless_codecs() {
  static const QStringList codecs{QStringLiteral("flac"), QStringLiteral("alac"),
                                  QStringLiteral("wavpack"), QStringLiteral("tta")};
  return codecs;
}

// Two names with the prefix are left out. As neither is in the lossless list or the frame table,
// sound_kind_of() calls them Unknown, contract_for() gives no windows and reencoder_for() finds no
// encoder.
bool is_pcm(const QString& codec) {
  return codec.startsWith(QLatin1String("pcm_")) && codec != QLatin1String("pcm_bluray") &&
         codec != QLatin1String("pcm_dvd");
}

}  // namespace

SoundKind sound_kind_of(const QString& codec) {
  if (is_pcm(codec)) {
    return SoundKind::Pcm;
  }
  if (lossless_codecs().contains(codec)) {
    return SoundKind::Lossless;
  }
  // The frame table doubles as the list of known lossy codecs: a codec added there becomes Lossy
  // here at once, and contract_for() relies on this when it reads the frame length unchecked.
  return frame_samples_of(codec) ? SoundKind::Lossy : SoundKind::Unknown;
}

std::optional<QString> lossless_encoder_for(const QString& codec) {
  if (is_pcm(codec) || lossless_codecs().contains(codec)) {
    // The codec name serves as the encoder name, as ffmpeg calls both the same for these codecs.
    return codec;
  }
  return std::nullopt;
}

std::optional<QString> reencoder_for(const QString& codec) {
  if (const std::optional<QString> lossless = lossless_encoder_for(codec)) {
    return lossless;
  }
  struct Encoder {
    const char* codec;
    const char* encoder;
  };
  // Holds the same codecs as the table in frame_samples_of(). One added only there would count as
  // Lossy but have no encoder here.
  static constexpr Encoder encoders[] = {
      {"mp3", "libmp3lame"},   {"mp2", "mp2"}, {"aac", "aac"},  {"opus", "libopus"},
      {"vorbis", "libvorbis"}, {"ac3", "ac3"}, {"eac3", "eac3"}};
  for (const Encoder& encoder : encoders) {
    if (codec == QLatin1String(encoder.codec)) {
      return QString::fromLatin1(encoder.encoder);
    }
  }
  return std::nullopt;
}

std::optional<int> frame_samples_of(const QString& codec) {
  struct Frame {
    const char* codec;
    int samples;
  };
  // Vorbis: its long block; AC-3: six blocks of 256; Opus: 20 ms at 48 kHz,
  // the size encoders use (a 60-ms frame is rare and still one packet).
  static constexpr Frame frames[] = {{"mp3", 1152},    {"mp2", 1152}, {"aac", 1024}, {"opus", 960},
                                     {"vorbis", 2048}, {"ac3", 1536}, {"eac3", 1536}};
  for (const Frame& frame : frames) {
    if (codec == QLatin1String(frame.codec)) {
      return frame.samples;
    }
  }
  return std::nullopt;
}

std::optional<PieceWindows> contract_for(const SoundStream& stream) {
  // A rate of 0 is the default of SoundStream and would make the division below meaningless.
  if (stream.sample_rate <= 0) {
    return std::nullopt;
  }
  const double sample = 1.0 / stream.sample_rate;
  switch (sound_kind_of(stream.codec)) {
    case SoundKind::Pcm:
    case SoundKind::Lossless:
      return PieceWindows{{sample, sample}, {sample, sample}};
    case SoundKind::Lossy: {
      // Lossy means that the table has an entry, so the optional holds a value. For mp3 at 44100
      // Hz a frame is 1152 / 44100 = 0.0261 s.
      const double frame = *frame_samples_of(stream.codec) * sample;
      // The start may lie a frame and a sample early but only one sample late, so a piece can
      // carry extra sound before its start but hardly lose any. The end may be off by a frame and
      // a sample either way.
      return PieceWindows{{frame + sample, sample}, {frame + sample, frame + sample}};
    }
    case SoundKind::Unknown:
      break;
  }
  return std::nullopt;
}

bool keeps_contract(const PieceWindows& windows, double planned_start, double planned_end,
                    double real_start, double real_seconds) {
  const auto within = [](const TimeWindow& window, double planned, double real) {
    return real >= planned - window.early && real <= planned + window.late;
  };
  // The end is judged from the real start, so a shifted start shifts the end too. An mp3 piece at
  // 44100 Hz planned from 10 to 20 that starts at 9.98 and lasts 10 s ends at 19.98, and both lie
  // within the 0.0261 s window.
  return within(windows.start, planned_start, real_start) &&
         within(windows.end, planned_end, real_start + real_seconds);
}

bool holds_one_frame(const SoundStream& stream, double seconds, double fallback) {
  // A lossless codec written again ends on a short frame of its own.
  const SoundKind kind = sound_kind_of(stream.codec);
  if (kind == SoundKind::Pcm || kind == SoundKind::Lossless) {
    // Half a sample is enough, as it rounds to a whole one: about 0.0000104 s at 48000 Hz. With no
    // known rate the answer is true whatever the length.
    return stream.sample_rate <= 0 || seconds * stream.sample_rate >= 0.5;
  }
  const std::optional<int> frame = frame_samples_of(stream.codec);
  if (!frame || stream.sample_rate <= 0) {
    return seconds >= fallback;
  }
  // For mp3 at 44100 Hz, 0.026 s is 1146.6 samples and too short for a frame of 1152, while 0.027
  // s is 1190.7 and enough.
  return seconds * stream.sample_rate >= *frame;
}

}  // namespace mediasplit
