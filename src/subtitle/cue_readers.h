// One timed cue, and the readers that load cue and text files from disk.
#pragma once

#include <vector>

#include <QString>
#include <QStringList>

namespace mediasplit {

// One timed cue: end > start, text one trimmed line, in file order.
struct SubtitleItem {
  double start = 0.0;
  double end = 0.0;
  QString text;

  friend bool operator==(const SubtitleItem&, const SubtitleItem&) = default;
};

// The readers decode the whole file (UTF-8 with BOM, UTF-8, GB18030, GBK) and
// throw UserError when no encoding reads it. Broken cues are skipped.
QStringList load_txt_lines(const QString& path);
std::vector<SubtitleItem> load_srt_segments(const QString& path);
std::vector<SubtitleItem> load_vtt_segments(const QString& path);
std::vector<SubtitleItem> load_lrc_segments(const QString& path);
// Chooses the reader by extension (.srt/.vtt/.lrc, any letter case).
std::vector<SubtitleItem> load_subtitle_segments(const QString& path);

double _parse_srt_time(const QString& text);
double _parse_vtt_time(const QString& text);

}  // namespace mediasplit
