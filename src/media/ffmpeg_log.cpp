#include "media/ffmpeg_log.h"

#include <QRegularExpression>
#include <algorithm>

namespace mediasplit {

namespace {

// "[error] text" or "[mp3 @ 0x55d4…] [error] text": the level tag follows an
// optional context in brackets.
const QRegularExpression& level_tag() {
  static const QRegularExpression pattern(
      QStringLiteral("^((?:\\[[^\\]]*\\] )?)\\[(trace|debug|verbose|info|warning|error|fatal|panic)\\] "));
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
  return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
          QStringLiteral("repeat+level+verbose")};
}

FfmpegLog read_ffmpeg_log(const QString& stderr_text) {
  static const QRegularExpression output_header(QStringLiteral("^Output file #0 \\("));
  static const QRegularExpression muxed_total(
      QStringLiteral("^\\s*Total: (\\d+) packets \\(\\d+ bytes\\) muxed\\s*$"));
  FfmpegLog log;
  bool in_output_stats = false;
  for (const QString& line : lines_of(stderr_text)) {
    const QRegularExpressionMatch tag = level_tag().match(line);
    const QString text = tag.hasMatch() ? line.mid(tag.capturedEnd(0)) : line;
    if (tag.hasMatch() && is_error_level(tag.capturedView(2))) {
      log.error_lines << tag.captured(1) + text;
      continue;
    }
    if (output_header.match(text).hasMatch()) {
      in_output_stats = true;
    } else if (const QRegularExpressionMatch total = muxed_total.match(text);
               in_output_stats && total.hasMatch()) {
      log.muxed_packets = total.captured(1).toLongLong();
      in_output_stats = false;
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
  for (qsizetype i = std::max<qsizetype>(0, all.size() - kReasonTailLines); i < all.size(); ++i) {
    tail << without_level_tag(all[i]);
  }
  return tail.join(QLatin1Char('\n')).trimmed();
}

bool ProgressBlocks::feed(QByteArrayView bytes) {
  bool moved = false;
  pending_line_ += bytes;
  qsizetype start = 0;
  for (qsizetype end = pending_line_.indexOf('\n'); end >= 0;
       end = pending_line_.indexOf('\n', start)) {
    const QByteArray line = pending_line_.mid(start, end - start).trimmed();
    start = end + 1;
    if (line.startsWith("progress=")) {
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

}  // namespace mediasplit
