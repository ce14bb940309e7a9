// Makes ffmpeg's error output readable line by line, and reads what a finished run said.
#pragma once

#include <map>
#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace mediasplit {

struct ChildOptions;

// The arguments that make ffmpeg's error output readable line by line: no
// banner, a level tag on every line ("[error] …") and, at the verbose level,
// the final per-output statistics that tell how many packets were written.
QStringList ffmpeg_log_args();

// What a finished ffmpeg said on its error output (run with ffmpeg_log_args()).
struct FfmpegLog {
  // Lines at the error, fatal or panic level, level tag removed.
  QStringList error_lines;
  // "Total: N packets (B bytes) muxed" of output file #0; absent when
  // ffmpeg printed no statistics (it did not get that far, or it is no ffmpeg).
  std::optional<qint64> muxed_packets;
  // The same total for every output file that has one, by its number: a
  // child that writes several outputs.
  std::map<int, qint64> muxed_packets_by_output;
  // The packets output file #0 muxed into its video streams, when its
  // statistics list any ("Output stream #0:0 (video): … N packets muxed").
  std::optional<qint64> muxed_video_packets;
  // The kinds of the first input's streams in their order ("Audio", "Video",
  // "Subtitle", "Data", …), a cover picture as "Video".
  QStringList input_stream_kinds;
  // Their codecs, in the same order ("mp3", "aac", "pcm_s16le", "h264", …).
  QStringList input_stream_codecs;
};

FfmpegLog read_ffmpeg_log(const QString& stderr_text);

// Whether listed input streams are sound only: at least one, all "Audio".
bool sound_only(const QStringList& stream_kinds);

// The reason to show for a failed run: its error lines, else the last lines
// of its output, level tags removed either way.
QString ffmpeg_failure_reason(const QString& stderr_text);

// Follows ffmpeg's "-progress pipe:1" output, block by block. A block is a
// run of key=value lines ended by "progress=continue" or "progress=end".
class ProgressBlocks {
 public:
  // Takes the next bytes of the output; true when at least one block ended
  // whose values differ from the block before it (the speed, which changes
  // while ffmpeg hangs, does not count).
  bool feed(QByteArrayView bytes);

 private:
  QByteArray pending_line_;
  QByteArray current_block_;
  QByteArray last_block_;
};

// Judges a child run with "-progress pipe:1" by its blocks: one whose values
// changed is progress (ChildWatch::Progress).
void watch_progress_blocks(ChildOptions& options);

}  // namespace mediasplit
