/*
 * Times transcript lines against a medium's audio in one decoding pass. The WAV blocks feed the
 * speech detector and, in words mode, the feature extractor as well; once the stream ends, one of
 * two aligners places the lines. Both branches then share the last step, which measures the
 * silence at each line's end.
 */
#include "subtitle/txt_alignment.h"

#include "media/media_ops.h"
#include "subtitle/line_alignment.h"
#include "subtitle/recording_features.h"
#include "subtitle/speech_detection.h"
#include "subtitle/word_alignment.h"

namespace mediasplit {

QString align_mode_name(AlignMode mode) {
  return mode == AlignMode::Words ? QStringLiteral("words") : QStringLiteral("pauses");
}

// Ignores case and outer spaces, so " Words " gives Words; any other name, the empty one included,
// gives nullopt rather than a default mode.
std::optional<AlignMode> parse_align_mode(const QString& name) {
  const QString key = name.trimmed().toLower();
  if (key == QLatin1String("pauses")) {
    return AlignMode::Pauses;
  }
  if (key == QLatin1String("words")) {
    return AlignMode::Words;
  }
  return std::nullopt;
}

TxtAlignment align_txt_to_media(const QStringList& lines, const QString& media_path,
                                const TxtAlignmentOptions& options, const ChildControl& control) {
  const bool words = options.mode == AlignMode::Words;
  StreamedSpeechAnalysis speech(options.frame_ms, options.silence_ms, options.min_chunk_ms,
                                options.merge_gap_ms);
  StreamedRecordingFeatures features;
  media_to_wav16k_mono_stream(
      media_path,
      [&](QByteArrayView bytes) {
        speech.feed(bytes);
        if (words) {
          features.feed(bytes);
        }
      },
      control);
  // Must follow the whole stream, since the detector's threshold comes from the median of all
  // frame energies.
  const SpeechAnalysis analysis = speech.finish();
  TxtAlignment result;
  if (words) {
    ScoredAlignment aligned = align_lines_to_words(lines, analysis, features.finish(),
                                                   options.language, options.frame_ms);
    result.lines = std::move(aligned.lines);
    result.scores = std::move(aligned.scores);
  } else {
    result.lines = align_lines_to_speech(lines, analysis, options.frame_ms, options.min_sub_ms);
    result.scores = score_by_speaking_rate(result.lines);
  }
  result.end_silence_ms.reserve(result.lines.size());
  for (const SubtitleItem& line : result.lines) {
    // Uses the same frame_ms as the detector, because energies are indexed by frame: at 30 ms,
    // frame 10 starts at 0.3 s.
    result.end_silence_ms.push_back(
        _boundary_silence_ms(line.end, analysis.energies, analysis.th, options.frame_ms));
  }
  return result;
}

}  // namespace mediasplit
