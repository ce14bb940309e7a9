// Builds and runs the ffmpeg child that cuts PCM and lossless pieces on their samples.
#include "media/exact_sound_cut.h"

#include <algorithm>

#include <QStringList>

#include "media/child_process.h"
#include "media/media_ops.h"
#include "media/media_ops_p.h"
#include "media/mp3_copy.h"
#include "media/path_names.h"
#include "media/temporary_files.h"
#include "media/tool_discovery.h"
#include "media/user_error.h"

namespace mediasplit {

namespace {

// Six decimals: a microsecond is under half a sample at any rate up to
// 384 kHz, so each time names its sample.
QString exact_time(double seconds) { return QString::number(std::max(0.0, seconds), 'f', 6); }

// How long before the first piece a lossy source is decoded: farther than
// the bit reservoir of any MP3 reaches (255 bytes of 8-kbit/s frames at
// 16 kHz: about 0.6 s).
constexpr double kLossyDecoderLead = 1.0;

}  // namespace

bool may_hold_exact_sound(QStringView path) {
  static const QStringList extensions{
      QStringLiteral(".wav"),  QStringLiteral(".wave"), QStringLiteral(".aif"),
      QStringLiteral(".aiff"), QStringLiteral(".aifc"), QStringLiteral(".w64"),
      QStringLiteral(".caf"),  QStringLiteral(".flac"), QStringLiteral(".wv"),
      QStringLiteral(".m4a"),  QStringLiteral(".tta")};
  return extensions.contains(path_extension(path).toString(), Qt::CaseInsensitive);
}

bool seeks_by_page(QStringView path) {
  static const QStringList extensions{QStringLiteral(".ogg"), QStringLiteral(".oga"),
                                      QStringLiteral(".opus"), QStringLiteral(".spx")};
  return extensions.contains(path_extension(path).toString(), Qt::CaseInsensitive);
}

std::optional<double> frame_seconds_of(const SoundStream& stream) {
  const std::optional<int> samples = frame_samples_of(stream.codec);
  if (!samples || stream.sample_rate <= 0) {
    return std::nullopt;
  }
  return static_cast<double>(*samples) / stream.sample_rate;
}

std::optional<SoundStream> probe_sound_stream(const QString& path, const ChildControl& control) {
  const ToolPaths tools = get_ff_paths();
  if (!tools.ffprobe) {
    return std::nullopt;
  }
  ChildResult result;
  try {
    result = _run_checked(
        {*tools.ffprobe, QStringLiteral("-v"), QStringLiteral("error"),
         QStringLiteral("-select_streams"), QStringLiteral("a:0"), QStringLiteral("-show_entries"),
         QStringLiteral("stream=codec_name,sample_rate"), QStringLiteral("-of"),
         QStringLiteral("csv=p=0"), safe_path_arg(path)},
        control);
  } catch (const UserError&) {
    if (control.cancel != nullptr && control.cancel->load()) {
      throw;
    }
    return std::nullopt;
  }
  if (result.crash_signal != 0 || result.exit_code != 0) {
    return std::nullopt;
  }
  const QStringList fields = result.stdout_text.trimmed().split(QLatin1Char(','));
  bool rate_ok = false;
  const int rate = fields.value(1).toInt(&rate_ok);
  if (fields.size() != 2 || fields.front().isEmpty() || !rate_ok || rate <= 0) {
    return std::nullopt;
  }
  return SoundStream{fields.front(), rate};
}

std::optional<ExactSound> exact_sound_of(const SoundStream& stream) {
  const std::optional<QString> encoder = lossless_encoder_for(stream.codec);
  if (!encoder || stream.sample_rate <= 0) {
    return std::nullopt;
  }
  return ExactSound{*encoder, stream.sample_rate, {}};
}

QStringList exact_sound_cut_command(const QString& ffmpeg, const QString& src,
                                    std::span<const GroupPiece> pieces, const ExactSound& exact) {
  QStringList command = command_head(ffmpeg);
  if (pieces.empty()) {
    return command;
  }
  double from = pieces.front().start;
  double to = pieces.front().end;
  for (const GroupPiece& piece : pieces) {
    from = std::min(from, piece.start);
    to = std::max(to, piece.end);
  }
  // A seek before the input decodes from the packet before it and drops
  // the samples up to it; the trims of each output count from there. A
  // lossy decoder is started earlier: a frame right after a seek lacks the
  // frames its sound overlaps and the bit reservoir it borrows (an MP3's, up
  // to 511 bytes back), and decodes to silence or worse.
  if (!lossless_encoder_for(exact.encoder)) {
    from = std::max(0.0, from - kLossyDecoderLead);
  }
  command << QStringLiteral("-ss") << exact_time(from) << QStringLiteral("-to") << exact_time(to)
          << QStringLiteral("-i") << safe_path_arg(src);
  for (const GroupPiece& piece : pieces) {
    command << QStringLiteral("-map") << QStringLiteral("0:a:0");
    if (piece.start > from) {
      command << QStringLiteral("-ss") << exact_time(piece.start - from);
    }
    command << QStringLiteral("-to") << exact_time(piece.end - from) << QStringLiteral("-c:a")
            << exact.encoder << exact.options << safe_path_arg(temporary_path_for(piece.target));
  }
  return command;
}

ExactSound lossy_reencoding(const QString& src, const SoundStream& stream, const QString& encoder) {
  ExactSound sound{encoder, stream.sample_rate, {}};
  if (stream.codec == QLatin1String("mp3") && encoder == QLatin1String("libmp3lame")) {
    sound.options = mp3_encoder_options(src);
  }
  return sound;
}

std::optional<GroupCutOutcome> run_ffmpeg_exact_sound_cut(const QString& src,
                                                          std::span<const GroupPiece> pieces,
                                                          const ExactSound& exact,
                                                          const ChildControl& control) {
  return run_cut_child(
      pieces, [&](const QString& target) { return writes_onto_source(src, target); },
      [&](const QString& ffmpeg) { return exact_sound_cut_command(ffmpeg, src, pieces, exact); },
      control, 1.0 / exact.sample_rate);
}

}  // namespace mediasplit
