// Finds a medium's cue file, reads or aligns its cues, and turns them into pieces.
#include "plan/subtitle_method.h"

#include <algorithm>
#include <array>
#include <limits>

#include <QCoreApplication>
#include <QFileInfo>

#include "media/media_ops.h"
#include "media/path_names.h"
#include "media/time_values.h"
#include "media/user_error.h"
#include "subtitle/align_score.h"
#include "subtitle/cue_parsers.h"
#include "subtitle/line_alignment.h"
#include "subtitle/speech_detection.h"

namespace mediasplit {

namespace {

// QT_TRANSLATE_NOOP only marks a text for translation. The lookup happens where the error is
// thrown and must use the same "Plan" context, or the untranslated text appears.
const char* const kNoCueFileMessage = QT_TRANSLATE_NOOP(
    "Plan",
    "未找到分割依据文件；可手动选择 .txt / .srt / .vtt / .lrc，或将同名文件放到媒体文件旁边");
const char* const kNoCuesMessage = QT_TRANSLATE_NOOP("Plan", "字幕文件没有解析出可用片段");
const char* const kAllCuesOutsideMessage =
    QT_TRANSLATE_NOOP("Plan", "字幕时间全部超出媒体时长，无法分割");

// Tried in this order: a timed file beats a plain text file of the same name.
constexpr std::array<const char*, 4> kSidecarExtensions = {".srt", ".vtt", ".lrc", ".txt"};

// A caller without a log view may pass an empty sink.
void post(const LogSink& log, const QString& line) {
  if (log) {
    log(line);
  }
}

// A folder gives false; a link to a file gives true.
bool is_regular_file(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

}  // namespace

// White space goes before the quotes, so blanks inside the quotes stay part of the path: a field
// holding "my cues.srt" in quotes with blanks around it becomes my cues.srt.
QString _clean_segment_file_field(const QString& field) {
  QString text = field.trimmed();
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && text.at(first) == QLatin1Char('"')) {
    ++first;
  }
  // The bound is `first`, not 0: in a field of quotes alone the loop above has consumed them all,
  // and the result is an empty path.
  while (last > first && text.at(last - 1) == QLatin1Char('"')) {
    --last;
  }
  return text.mid(first, last - first);
}

QString _path_file_name(const QString& path, PlatformStyle style) {
  return path.mid(file_name_start(path, style));
}

QStringList _sidecar_candidates(const QString& media_path, PlatformStyle style) {
  // Only the extension is cut off, so folder and stem keep their spelling and each candidate lies
  // beside the medium.
  const QString stem = media_path.chopped(path_extension(media_path, style).size());
  QStringList candidates;
  for (const char* extension : kSidecarExtensions) {
    candidates << stem + QLatin1String(extension);
  }
  return candidates;
}

bool _is_plain_text_cue_file(const QString& cue_path, PlatformStyle style) {
  // The same extension rule that chooses the timed reader.
  return cue_file_extension(_path_file_name(cue_path, style)) == QLatin1String(".txt");
}

// Clamps each cue to [0, duration] and keeps what is left, in the order of the file. With a
// duration of 10, a cue from -1 to 2 becomes 0 to 2, one from 9 to 12 becomes 9 to 10, and one
// from 11 to 12 is dropped because its end (10) lies before its start. Dropped cues leave no gap,
// so a piece's index need not be its cue's index.
std::vector<Segment> _plan_from_timed_cues(const std::vector<SubtitleItem>& cues, double duration) {
  if (cues.empty()) {
    throw UserError(QCoreApplication::translate("Plan", kNoCuesMessage));
  }
  std::vector<Segment> plan;
  plan.reserve(cues.size());
  for (const SubtitleItem& cue : cues) {
    const double start = std::max(0.0, cue.start);
    const double end = std::min(duration, cue.end);
    // Also drops cues whose end is at or before their start in the file itself.
    if (end > start + kTimeTolerance) {
      // A cue with blank text still gets a label, an empty one, rather than none.
      plan.push_back(
          Segment{round_to_6_decimals(start), round_to_6_decimals(end), cue.text.trimmed()});
    }
  }
  // Cues were read but none survived the clamping, hence a different message from the one for an
  // empty cue list.
  if (plan.empty()) {
    throw UserError(QCoreApplication::translate("Plan", kAllCuesOutsideMessage));
  }
  return plan;
}

std::vector<Segment> build_segments_from_txt_vad(const QString& media_path, const QString& txt_path,
                                                 int frame_ms, int silence_ms, int min_chunk_ms,
                                                 int merge_gap_ms, int min_sub_ms,
                                                 const ChildControl& control) {
  // The text is read first, so a file without usable lines fails before the audio is decoded.
  const QStringList lines = load_txt_lines(txt_path);
  if (lines.isEmpty()) {
    throw UserError(QCoreApplication::translate("Plan", "TXT 文件没有可用的非空行"));
  }
  // The audio streams from ffmpeg straight into the analysis: no analysis
  // file exists that an exit could leave behind.
  StreamedSpeechAnalysis streamed(frame_ms, silence_ms, min_chunk_ms, merge_gap_ms);
  media_to_wav16k_mono_stream(
      media_path, [&](QByteArrayView bytes) { streamed.feed(bytes); }, control);
  // Taken only after the stream call has returned, when all the bytes have been fed.
  const SpeechAnalysis analysis = streamed.finish();
  std::vector<Segment> segments;
  for (SubtitleItem& line : align_lines_to_speech(lines, analysis, frame_ms, min_sub_ms)) {
    // `frame_ms` must be the value the analysis and the alignment used, because `energies` holds
    // one entry per frame of that length.
    const int end_silence_ms =
        _boundary_silence_ms(line.end, analysis.energies, analysis.th, frame_ms);
    segments.push_back(Segment{line.start, line.end, std::move(line.text), end_silence_ms});
  }
  return segments;
}

// Hands the lines to the word alignment and returns its times as pieces. The scores leave through
// `scores` and not in the pieces; plan_subtitle_segments attaches them.
std::vector<Segment> build_segments_from_txt_words(const QString& media_path,
                                                   const QString& txt_path, const QString& language,
                                                   std::vector<LineScore>& scores,
                                                   const ChildControl& control) {
  const QStringList lines = load_txt_lines(txt_path);
  if (lines.isEmpty()) {
    throw UserError(QCoreApplication::translate("Plan", "TXT 文件没有可用的非空行"));
  }
  TxtAlignmentOptions options;
  options.mode = AlignMode::Words;
  options.language = language;
  TxtAlignment aligned = align_txt_to_media(lines, media_path, options, control);
  std::vector<Segment> segments;
  segments.reserve(aligned.lines.size());
  // Lines and end_silence_ms pair up by index, so there must be an end_silence_ms entry for each
  // line.
  for (std::size_t i = 0; i < aligned.lines.size(); ++i) {
    SubtitleItem& line = aligned.lines[i];
    segments.push_back(
        Segment{line.start, line.end, std::move(line.text), aligned.end_silence_ms[i]});
  }
  // Replaces whatever the caller's vector held.
  scores = std::move(aligned.scores);
  return segments;
}

std::optional<QString> _find_sidecar_subtitle_source(const QString& media_path) {
  for (const QString& candidate : _sidecar_candidates(media_path)) {
    if (is_regular_file(candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

QString _resolve_segment_file(const QString& media_path, const QString& segment_file_field) {
  // A chosen file serves every medium; a missing file or a folder is passed
  // over silently in favour of the medium's own sidecar.
  const QString chosen = _clean_segment_file_field(segment_file_field);
  // A blank field cleans to an empty path, which is no regular file, so the search moves on to the
  // sidecar.
  if (is_regular_file(chosen)) {
    return chosen;
  }
  if (const auto sidecar = _find_sidecar_subtitle_source(media_path)) {
    return *sidecar;
  }
  throw UserError(QCoreApplication::translate("Plan", kNoCueFileMessage));
}

// Resolves the cue file, then takes one of three routes to the pieces: word alignment, pause
// alignment or the file's own times. Scores are collected apart and attached at the end, so the
// routes share one ending. Errors pass to the caller, unlike in estimate_subtitle_pieces.
std::vector<Segment> plan_subtitle_segments(const QString& media_path, double duration,
                                            const QString& segment_file_field, const LogSink& log,
                                            const ChildControl& control,
                                            const TxtAlignmentOptions& align) {
  const QString cue_path = _resolve_segment_file(media_path, segment_file_field);
  std::vector<Segment> plan;
  QString tag;
  // Stays empty for timed cues, so the loop that attaches scores does nothing for them.
  std::vector<LineScore> scores;
  if (_is_plain_text_cue_file(cue_path)) {
    // The times come from the medium's own audio; its probed duration plays no part.
    if (align.mode == AlignMode::Words) {
      plan = build_segments_from_txt_words(media_path, cue_path, align.language, scores, control);
      tag = QCoreApplication::translate("Plan", "[字幕分割-TXT文字对齐]");
    } else {
      // In the order of the parameters: frame_ms 30, silence_ms 300, min_chunk_ms 400,
      // merge_gap_ms 120, min_sub_ms 260.
      plan = build_segments_from_txt_vad(media_path, cue_path, 30, 300, 400, 120, 260, control);
      tag = QCoreApplication::translate("Plan", "[字幕分割-TXT停顿对齐]");
      // The scoring takes subtitle items, so the pieces are copied back into that form in the same
      // order; score i then belongs to piece i.
      std::vector<SubtitleItem> lines;
      lines.reserve(plan.size());
      for (const Segment& segment : plan) {
        lines.push_back(
            SubtitleItem{segment.start, segment.end, segment.label.value_or(QString())});
      }
      scores = score_by_speaking_rate(lines);
    }
  } else {
    plan = _plan_from_timed_cues(load_subtitle_segments(cue_path), duration);
    tag = QCoreApplication::translate("Plan", "[字幕分割-直接时间轴]");
  }
  // Bounded by the shorter of the two lists; a piece without a matching entry keeps an unset
  // score.
  for (std::size_t i = 0; i < scores.size() && i < plan.size(); ++i) {
    plan[i].score = scores[i];
  }
  // One-pass arg(): a "%1" inside a file name is never substituted again.
  post(log, QCoreApplication::translate("Plan", "%1 %2 使用: %3，共 %4 段")
                .arg(tag, _path_file_name(media_path), _path_file_name(cue_path),
                     QString::number(plan.size())));
  // Doubtful lines only add a second log line; the plan is returned as it is.
  if (const std::vector<int> doubtful = doubtful_lines(scores); !doubtful.empty()) {
    post(log, alignment_quality_message(_path_file_name(media_path), doubtful));
  }
  return plan;
}

int estimate_subtitle_pieces(const QString& media_path, const QString& segment_file_field,
                             const LogSink& log) {
  try {
    const QString cue_path = _resolve_segment_file(media_path, segment_file_field);
    // Every cue counts, also those beyond the medium's end: the plan may drop them later.
    const qsizetype count = _is_plain_text_cue_file(cue_path)
                                ? load_txt_lines(cue_path).size()
                                : static_cast<qsizetype>(load_subtitle_segments(cue_path).size());
    // An empty result still counts as one piece, and the upper bound keeps the cast to int from
    // overflowing.
    return static_cast<int>(std::clamp<qsizetype>(count, 1, std::numeric_limits<int>::max()));
  } catch (const std::exception& error) {
    // A failed estimate must not stop the caller: the error becomes a log line and the count falls
    // back to 1. The same fault comes up again as an exception when the plan is made.
    post(log, QCoreApplication::translate("Plan", "[字幕预估失败] %1: %2")
                  .arg(_path_file_name(media_path), error_message(error)));
    return 1;
  }
}

}  // namespace mediasplit
