// MP3 files read from their bytes: which of the samples they play first lack their bit reservoir.
#include "mp3/mp3_frames.h"

#include <gtest/gtest.h>

#include <QFile>

#include "support/test_media.h"

namespace mediasplit {
namespace {

using testing::test_media;

QByteArray bytes_of_file(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

std::optional<std::int64_t> unfed_samples_of(const QString& path) {
  const QByteArray bytes = bytes_of_file(path);
  return mp3_unfed_samples(
      {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())});
}

// A VBR MP3 whose quiet stretches (from 1 s on) are frames of 32 kbit/s
// that keep their data up to eight frames back.
QString quiet_vbr() {
  return test_media(
      QStringLiteral("tone_pause_44k_4s_vbr.mp3"),
      {"-f", "lavfi", "-i", "aevalsrc=exprs='sin(2*PI*440*t)*(0.003+0.997*lt(t\\,1))':s=44100:d=4",
       "-ac", "2", "-c:a", "libmp3lame", "-q:a", "4"});
}

TEST(Mp3FramesTest, TellsTheSamplesWhoseFramesLackTheirReservoir) {
  const struct {
    const char* name;
    QString file;
    std::optional<std::int64_t> want;  // -1: more than one frame of them
  } cases[] = {
      // A stream from its first frame has every byte it borrows.
      {"whole source", quiet_vbr(), 0},
      // A plain copy from inside the quiet stretch, played from its first
      // frame: its frames borrow from frames it does not hold.
      {"copy from the middle",
       test_media(QStringLiteral("tone_pause_copy_2s.mp3"),
                  {"-ss", "2", "-i", quiet_vbr(), "-c", "copy"}),
       -1},
      // Without an Info frame nothing tells where it starts playing.
      {"no LAME header",
       test_media(QStringLiteral("tone_pause_no_info.mp3"),
                  {"-i", quiet_vbr(), "-c", "copy", "-write_xing", "0"}),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::int64_t> unfed = unfed_samples_of(c.file);
    ASSERT_EQ(unfed.has_value(), c.want.has_value());
    if (c.want && *c.want < 0) {
      EXPECT_GT(*unfed, 1152);
    } else if (c.want) {
      EXPECT_EQ(*unfed, *c.want);
    }
  }
}

}  // namespace
}  // namespace mediasplit
