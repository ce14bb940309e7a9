// Reads ffmpeg's level-tagged error output: error lines, packet totals, failure reasons.
#include "media/ffmpeg_log.h"

#include <algorithm>
#include <memory>

#include <QRegularExpression>

#include "media/child_process.h"

namespace mediasplit {

namespace {

// "[error] text" or "[mp3 @ 0x55d4…] [error] text": the level tag follows an
// optional context in brackets.
const QRegularExpression& level_tag() {
  // Group 1 is the context with its trailing space, or empty, so that callers can put it back
  // before the text; group 2 is the level.
  static const QRegularExpression pattern(QStringLiteral(
      "^((?:\\[[^\\]]*\\] )?)\\[(trace|debug|verbose|info|warning|error|fatal|panic)\\] "));
  return pattern;
}

bool is_error_level(QStringView level) {
  return level == u"error" || level == u"fatal" || level == u"panic";
}

QString without_level_tag(const QString& line) {
  const QRegularExpressionMatch match = level_tag().match(line);
  if (!match.hasMatch()) {
    return line;
  }
  return match.captured(1) + line.mid(match.capturedEnd(0));
}

// Skips blank lines but leaves the others untrimmed, as the stream pattern in read_ffmpeg_log()
// needs their indentation.
QStringList lines_of(const QString& text) {
  QStringList lines;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (!line.trimmed().isEmpty()) {
      lines << line;
    }
  }
  return lines;
}

// The last lines are enough to tell why a run without error lines failed.
constexpr qsizetype kReasonTailLines = 10;
constexpr qsizetype kMaxLineBytes = 64 * 1024;

}  // namespace

QStringList ffmpeg_log_args() {
  // With "repeat", a message that comes several times is printed each time instead of being folded
  // into a count.
  return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
          QStringLiteral("repeat+level+verbose")};
}

FfmpegLog read_ffmpeg_log(const QString& stderr_text) {
  static const QRegularExpression output_header(QStringLiteral("^Output file #(\\d+) \\("));
  static const QRegularExpression muxed_total(
      QStringLiteral("^\\s*Total: (\\d+) packets \\(\\d+ bytes\\) muxed\\s*$"));
  // The optional part skips earlier counts and ends in a space, so the number is captured whole:
  // "260 frames encoded; 250 packets muxed" gives 250.
  static const QRegularExpression muxed_video(
      QStringLiteral("^\\s*Output stream #0:\\d+ \\(video\\): (?:.* )?(\\d+) packets muxed"));
  static const QRegularExpression input_header(QStringLiteral("^Input #(\\d+), "));
  static const QRegularExpression stream_line(
      QStringLiteral("^\\s+Stream #0:\\d+\\S*: (\\w+): (\\w+)"));
  FfmpegLog log;
  int stats_output = -1;  // the output whose statistics follow, -1: none
  bool in_first_input = false;
  for (const QString& line : lines_of(stderr_text)) {
    const QRegularExpressionMatch tag = level_tag().match(line);
    const QString text = tag.hasMatch() ? line.mid(tag.capturedEnd(0)) : line;
    if (tag.hasMatch() && is_error_level(tag.capturedView(2))) {
      // The context is kept because without_decoder_messages() finds the decoder's name in it. An
      // error's text is never matched as a header or a statistic.
      log.error_lines << tag.captured(1) + text;
      continue;
    }
    if (const QRegularExpressionMatch input = input_header.match(text); input.hasMatch()) {
      in_first_input = input.capturedView(1) == u"0";
    } else if (text.startsWith(QLatin1String("Output #")) ||
               text.startsWith(QLatin1String("Stream mapping:"))) {
      // An output lists its streams as "Stream #0:0" too; leaving the input here keeps them out of
      // the input's kinds and codecs.
      in_first_input = false;
    } else if (const QRegularExpressionMatch stream = stream_line.match(text);
               in_first_input && stream.hasMatch()) {
      log.input_stream_kinds << stream.captured(1);
      log.input_stream_codecs << stream.captured(2);
    }
    if (const QRegularExpressionMatch header = output_header.match(text); header.hasMatch()) {
      stats_output = header.captured(1).toInt();
    } else if (const QRegularExpressionMatch video = muxed_video.match(text);
               stats_output == 0 && video.hasMatch()) {
      // Summed over the video streams: 250 packets of film and 1 of a cover picture give 251.
      log.muxed_video_packets =
          log.muxed_video_packets.value_or(0) + video.captured(1).toLongLong();
    } else if (const QRegularExpressionMatch total = muxed_total.match(text);
               stats_output >= 0 && total.hasMatch()) {
      const qint64 packets = total.captured(1).toLongLong();
      log.muxed_packets_by_output[stats_output] = packets;
      if (stats_output == 0) {
        log.muxed_packets = packets;
      }
      // The total closes this output's statistics, so another total counts only after a new
      // "Output file #" header.
      stats_output = -1;
    }
  }
  return log;
}

QString ffmpeg_failure_reason(const QString& stderr_text) {
  const FfmpegLog log = read_ffmpeg_log(stderr_text);
  if (!log.error_lines.isEmpty()) {
    return log.error_lines.join(QLatin1Char('\n')).trimmed();
  }
  const QStringList all = lines_of(stderr_text);
  QStringList tail;
  // Of 25 lines this starts at index 15; with fewer than ten, the maximum keeps it at 0.
  for (qsizetype i = std::max<qsizetype>(0, all.size() - kReasonTailLines); i < all.size(); ++i) {
    tail << without_level_tag(all[i]);
  }
  return tail.join(QLatin1Char('\n')).trimmed();
}

bool ProgressBlocks::feed(QByteArrayView bytes) {
  bool moved = false;
  // Bytes may arrive split anywhere, so an unfinished line waits for the next call: "frame=1" and
  // then "0\n" read as "frame=10".
  pending_line_ += bytes;
  qsizetype start = 0;
  for (qsizetype end = pending_line_.indexOf('\n'); end >= 0;
       end = pending_line_.indexOf('\n', start)) {
    const QByteArray line = pending_line_.mid(start, end - start).trimmed();
    start = end + 1;
    if (line.startsWith("progress=")) {
      // The first block that holds values differs from the empty start and counts as progress. A
      // repeated block does not, but it leaves `moved` true if an earlier one in the same call had
      // set it.
      if (current_block_ != last_block_) {
        moved = true;
      }
      last_block_ = current_block_;
      current_block_.clear();
    } else if (!line.startsWith("speed=") && !line.isEmpty()) {
      current_block_ += line + '\n';
    }
  }
  pending_line_.remove(0, start);
  // Output that never ends a line or a block is no progress report; it must
  // not pile up.
  if (pending_line_.size() > kMaxLineBytes) {
    pending_line_.clear();
  }
  if (current_block_.size() > kMaxLineBytes) {
    current_block_.clear();
  }
  return moved;
}

void watch_progress_blocks(ChildOptions& options) {
  options.watch = ChildWatch::Progress;
  // Copies of the callback share one ProgressBlocks, so a half-read line or block survives from
  // call to call.
  options.progress = [blocks = std::make_shared<ProgressBlocks>()](QByteArrayView bytes) {
    return blocks->feed(bytes);
  };
}

// The emptiness check is needed because all_of() is true for an empty list, and no listed streams
// must not pass for sound.
bool sound_only(const QStringList& stream_kinds) {
  return !stream_kinds.isEmpty() &&
         std::all_of(stream_kinds.begin(), stream_kinds.end(),
                     [](const QString& kind) { return kind == QLatin1String("Audio"); });
}

}  // namespace mediasplit
