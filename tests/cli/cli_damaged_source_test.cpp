// Damaged MP3s as interrupted downloads and failing disks leave them: the
// pieces a run reports done are whole, and the file is reported failed.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/test_media.h"
#include "cli_process.h"

namespace mediasplit {
namespace {

using testing::probe_seconds_for_test;
using testing::test_media;

std::string dump(const QStringList& lines) { return "\n" + lines.join('\n').toStdString(); }

enum class Damage { None, TruncatedAtHalf, MiddleZeroed };

struct DamagedCase {
  const char* name;
  bool vbr;
  Damage damage;
};

QString two_minute_mp3(bool vbr) {
  return vbr ? test_media("sine_120s_vbr.mp3",
                          {"-f", "lavfi", "-i", "sine=frequency=440:duration=120", "-c:a",
                           "libmp3lame", "-q:a", "4"})
             : test_media("sine_120s_cbr.mp3",
                          {"-f", "lavfi", "-i", "sine=frequency=440:duration=120", "-c:a",
                           "libmp3lame", "-b:a", "128k"});
}

// The source damaged as the case says, at `path`.
void write_damaged(const DamagedCase& c, const QString& path) {
  QFile whole(two_minute_mp3(c.vbr));
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  QByteArray bytes = whole.readAll();
  if (c.damage == Damage::TruncatedAtHalf) {
    bytes.truncate(bytes.size() / 2);
  } else if (c.damage == Damage::MiddleZeroed) {
    // 45 % to 55 % of the bytes: about 12 s of sound, across two 10-s pieces.
    const qsizetype from = bytes.size() * 45 / 100;
    const qsizetype to = bytes.size() * 55 / 100;
    bytes.replace(from, to - from, QByteArray(to - from, '\0'));
  }
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  ASSERT_EQ(out.write(bytes), bytes.size());
}

// Seconds of sound that decode from `path` (0 when none does).
double decoded_seconds(const QString& path) {
  QProcess ffmpeg;
  ffmpeg.start(QStandardPaths::findExecutable("ffmpeg"),
               {"-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-ar", "8000", "-"});
  EXPECT_TRUE(ffmpeg.waitForFinished(60000));
  return static_cast<double>(ffmpeg.readAllStandardOutput().size()) / 2.0 / 8000.0;
}

class CliDamagedSource : public ::testing::TestWithParam<DamagedCase> {};

// Every piece left under its name decodes to most of its 10 s; a damaged
// file fails with its reason, a whole one keeps its twelve pieces.
TEST_P(CliDamagedSource, OnlyWholePiecesAreKeptAndTheFileFailsWhenDamaged) {
  const DamagedCase& c = GetParam();
  for (const char* path_choice : {"default", "--per-piece"}) {
    SCOPED_TRACE(path_choice);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("song.mp3");
    write_damaged(c, source);
    QStringList args{"-m", "fixed_seconds", "--seconds", "10", "-o", dir.filePath("out")};
    if (QByteArray(path_choice) == "--per-piece") {
      args << "--per-piece";
    }
    args << source;
    const testing::CliResult result = testing::run_cli(args);
    const QString folder = dir.filePath("out/split_output");
    const QStringList pieces = QDir(folder).entryList({"*.mp3"}, QDir::Files);
    for (const QString& piece : pieces) {
      EXPECT_GE(decoded_seconds(QDir(folder).filePath(piece)), 5.0) << piece.toStdString();
    }
    if (c.damage == Damage::None) {
      EXPECT_EQ(result.exit_code, 0) << dump(result.out_lines);
      EXPECT_EQ(pieces.size(), 12);
      EXPECT_TRUE(result.out_lines.contains("成功处理: song.mp3")) << dump(result.out_lines);
      continue;
    }
    EXPECT_EQ(result.exit_code, 1) << dump(result.out_lines);
    EXPECT_FALSE(result.out_lines.contains("成功处理: song.mp3")) << dump(result.out_lines);
    EXPECT_EQ(result.out_lines.last(), "共 1 个文件：成功 0，复制 0，失败 1")
        << dump(result.out_lines);
    const QString failure = result.out_lines.filter("处理失败 [song.mp3]").join('\n');
    if (c.damage == Damage::TruncatedAtHalf) {
      // The six pieces before the data ends are kept (the one that holds
      // the end only when it holds half its sound).
      EXPECT_GE(pieces.size(), 5);
      EXPECT_LE(pieces.size(), 7);
      EXPECT_TRUE(failure.contains("源文件不完整：数据在约 ")) << dump(result.out_lines);
      EXPECT_TRUE(failure.contains(" 秒处结束（文件头声明 120.0 秒）")) << dump(result.out_lines);
    } else {
      // The demuxer passes over the zeros, so the sound after them may come
      // early and the last pieces find the data's end.
      EXPECT_GE(pieces.size(), 9);
      EXPECT_LT(pieces.size(), 12);
      EXPECT_TRUE(failure.contains("片段没有可解码的内容: ") || failure.contains("源文件不完整："))
          << dump(result.out_lines);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Mp3s, CliDamagedSource,
    ::testing::Values(DamagedCase{"cbr_whole", false, Damage::None},
                      DamagedCase{"vbr_whole", true, Damage::None},
                      DamagedCase{"cbr_truncated", false, Damage::TruncatedAtHalf},
                      DamagedCase{"vbr_truncated", true, Damage::TruncatedAtHalf},
                      DamagedCase{"cbr_zeroed", false, Damage::MiddleZeroed},
                      DamagedCase{"vbr_zeroed", true, Damage::MiddleZeroed}),
    [](const ::testing::TestParamInfo<DamagedCase>& param_info) {
      return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace mediasplit
