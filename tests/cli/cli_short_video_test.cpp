// A video cue shorter than one frame, which no picture starts in, is skipped as too short on
// every cutting path, not written as sound without pictures.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "cli/cli_process.h"
#include "support/counted_video.h"

namespace mediasplit::testing {
namespace {

TEST(CliShortVideo, ACueShorterThanAFrameWithoutAPictureIsSkippedOnEveryPath) {
  // Matroska and MPEG-TS start their pictures after the sound's priming
  // (23 ms), so no picture starts between 8.000 and 8.006.
  const char* const containers[] = {"mkv", "ts"};
  const char* const paths[] = {"", "--cutter ffmpeg", "--per-piece"};  // the worker first
  for (const char* container : containers) {
    const QString medium = counted_bframes_video(
        QStringLiteral("counted_bframes_12s.%1").arg(QLatin1String(container)), 12);
    for (const char* path : paths) {
      SCOPED_TRACE(std::string(container) + " " + path);
      QTemporaryDir dir;
      ASSERT_TRUE(dir.isValid());
      const QString source =
          copy_medium(medium, dir.path(), QStringLiteral("film.%1").arg(QLatin1String(container)));
      write_text_file(dir.filePath(QStringLiteral("film.srt")),
                      "1\n00:00:08,000 --> 00:00:08,006\nd\n\n"
                      "2\n00:00:09,000 --> 00:00:10,000\ne\n");
      QStringList args{QStringLiteral("-m"), QStringLiteral("subtitle_items"), source};
      args << QString::fromLatin1(path).split(QLatin1Char(' '), Qt::SkipEmptyParts);
      const CliResult run = run_cli(args);
      ASSERT_EQ(run.exit_code, 0) << run.err.toStdString() << run.out.toStdString();
      EXPECT_TRUE(run.out.contains(
          QStringLiteral("[跳过过短片段] d.%1: 0.006").arg(QLatin1String(container))))
          << run.out.toStdString();
      const QString folder = dir.filePath(QStringLiteral("split_output/"));
      EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("d.") + QLatin1String(container)));
      EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("e.") + QLatin1String(container)));
    }
  }
}

}  // namespace
}  // namespace mediasplit::testing
