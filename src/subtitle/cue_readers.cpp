// Reads cue files: decodes the text, then hands it to the parser of its format.
#include "subtitle/cue_readers.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "media/user_error.h"
#include "subtitle/cue_parsers.h"
#include "subtitle/cue_text.h"
#include "subtitle/text_decoding.h"

namespace mediasplit {

// Blank lines are dropped while parsing, so a position in the list need not match the line number
// in the file.
QStringList load_txt_lines(const QString& path) {
  return parse_text_lines(
      read_text_file(path, QCoreApplication::translate("Subtitle", "读取 TXT 失败: ")));
}

std::vector<SubtitleItem> load_srt_segments(const QString& path) {
  return parse_srt_text(
      read_text_file(path, QCoreApplication::translate("Subtitle", "读取 SRT 失败: ")));
}

std::vector<SubtitleItem> load_vtt_segments(const QString& path) {
  return parse_vtt_text(
      read_text_file(path, QCoreApplication::translate("Subtitle", "读取 VTT 失败: ")));
}

// Goes through the TXT reader because the LRC parser needs trimmed lines: it accepts a time tag
// only at offset 0.
std::vector<SubtitleItem> load_lrc_segments(const QString& path) {
  return parse_lrc_lines(load_txt_lines(path));
}

std::vector<SubtitleItem> load_subtitle_segments(const QString& path) {
  // Taken from the file name alone, so a dot in a folder name cannot pass for the extension.
  const QString extension = cue_file_extension(QFileInfo(path).fileName());
  if (extension == u".srt") {
    return load_srt_segments(path);
  }
  if (extension == u".vtt") {
    return load_vtt_segments(path);
  }
  if (extension == u".lrc") {
    return load_lrc_segments(path);
  }
  // Thrown before any reader opens the file, so the extension alone decides this failure.
  throw UserError(QCoreApplication::translate("Subtitle", "暂仅支持 .srt / .vtt / .lrc 字幕文件"));
}

}  // namespace mediasplit
