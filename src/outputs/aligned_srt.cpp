// Writes aligned lines as SubRip text that reads back to the same pieces, and saves it.
#include "outputs/aligned_srt.h"

#include <cmath>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "media/user_error.h"
#include "plan/naming.h"

namespace mediasplit {

namespace {

// Rounds to the nearest millisecond, halves away from zero, and lifts anything negative to 0:
// 0.0006 s gives 1, -0.2 s gives 0.
long long whole_milliseconds(double seconds) {
  return std::max(0LL, std::llround(seconds * 1000.0));
}

// Expects `ms` to be 0 or more, which both ways of getting it here ensure. The widths are
// minimums, so 100 hours or more simply take a third digit. 3723004 ms gives "01:02:03,004".
QString srt_time_of_ms(long long ms) {
  return QStringLiteral("%1:%2:%3,%4")
      .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
      .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
      .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
      .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

// The reading clamps a cue to the medium's end; a time rounded down below
// that end would come back earlier than it was.
long long milliseconds_read_back_as(double seconds, double duration) {
  if (seconds >= duration) {
    // With a duration of 10.0004 s, the nearest millisecond would be 10000, short of the end;
    // rounding up writes 10001, which the reading can clamp. The 1e-6 takes off floating-point
    // noise, so a product a hair above 2500 stays 2500 instead of becoming 2501.
    return std::max(0LL, static_cast<long long>(std::ceil(seconds * 1000.0 - 1e-6)));
  }
  return whole_milliseconds(seconds);
}

bool names_the_same_file(const QString& a, const QString& b) {
  // An empty `b` (no cue file) matches nothing. Either test on its own is enough to call the two
  // paths the same file.
  return !b.isEmpty() && (is_same_file(a, b) || file_system_key(a) == file_system_key(b));
}

}  // namespace

QString srt_time(double seconds) { return srt_time_of_ms(whole_milliseconds(seconds)); }

QString aligned_srt_text(const std::vector<Segment>& lines, double duration) {
  QString text;
  int number = 0;
  for (const Segment& line : lines) {
    ++number;
    // A line without a label still gets its text line, left empty, so every cue has the same
    // shape; the blank line after it ends the cue.
    text += QString::number(number) + QLatin1Char('\n') +
            srt_time_of_ms(milliseconds_read_back_as(line.start, duration)) +
            QStringLiteral(" --> ") +
            srt_time_of_ms(milliseconds_read_back_as(line.end, duration)) + QLatin1Char('\n') +
            line.label.value_or(QString()) + QStringLiteral("\n\n");
  }
  return text;
}

QString aligned_srt_target(TargetReservations& targets, const QString& output_dir,
                           const QString& media_path, const QString& cue_path) {
  const QString stem = split_path_extension(QFileInfo(media_path).fileName()).first;
  const QString wanted =
      QDir(output_dir).filePath(sanitize_filename(stem) + QStringLiteral(".aligned.srt"));
  // Replacing must not hit a link or one of the run's own inputs. For "a.mp3" cut by a cue file
  // "a.aligned.srt" in the output folder, the wanted name is the cue file itself, so another name
  // is asked for.
  if (QFileInfo(wanted).isSymLink() || names_the_same_file(wanted, media_path) ||
      names_the_same_file(wanted, cue_path)) {
    return targets.reserve_unique(wanted);
  }
  return targets.reserve_replacing(wanted);
}

void write_aligned_srt(const QString& target, const QString& text) {
  QSaveFile file(target);
  const QByteArray bytes = text.toUtf8();
  // QSaveFile writes to a temporary file, and only commit() puts it in the target's place. If
  // opening, writing or committing fails, the throw leaves an older file at the target as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    throw UserError(QCoreApplication::translate("Outputs", "无法写入对齐字幕 '%1': %2")
                        .arg(QDir::toNativeSeparators(target), file.errorString()));
  }
}

void save_alignment(TargetReservations& targets, const QString& output_dir,
                    const QString& media_path, const QString& cue_path,
                    const std::vector<Segment>& lines, double duration,
                    const std::function<void(const QString&)>& log) {
  // Choosing the name is inside the try as well, so a failure there is logged in the same way as
  // one while writing.
  try {
    const QString target = aligned_srt_target(targets, output_dir, media_path, cue_path);
    write_aligned_srt(target, aligned_srt_text(lines, duration));
    log(QCoreApplication::translate("Outputs", "[对齐字幕] %1 -> %2")
            .arg(QFileInfo(media_path).fileName(), QDir::toNativeSeparators(target)));
  } catch (const std::exception& error) {
    log(QCoreApplication::translate("Outputs", "[对齐字幕失败] %1: %2")
            .arg(QFileInfo(media_path).fileName(), error_message(error)));
  }
}

}  // namespace mediasplit
