// MP3 files read from their bytes: which of the samples they play first lack their bit reservoir,
// and the frame that carries it.
#include "mp3/mp3_frames.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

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

// The frame that replaces a piece's first priming frame: a frame of the same
// kind that any decoder reads as silence, whose main data ends with the
// bytes the next frames borrow, and that holds as many as they can borrow.
TEST(Mp3FramesTest, AFedFrameCarriesTheReservoirInASilentFrame) {
  const struct {
    const char* name;
    std::array<std::uint8_t, 4> header;
    std::int64_t reach;  // the farthest main_data_begin of its version
  } cases[] = {
      {"MPEG-1 44.1 kHz stereo 64 kbit/s with a checksum", {0xff, 0xfa, 0x50, 0x00}, 511},
      {"MPEG-1 32 kHz mono 32 kbit/s, padded", {0xff, 0xfb, 0x1a, 0xc0}, 511},
      {"MPEG-2 24 kHz mono 8 kbit/s", {0xff, 0xf3, 0x14, 0xc0}, 255},
  };
  std::vector<std::uint8_t> reservoir(511);
  for (std::size_t at = 0; at < reservoir.size(); ++at) {
    reservoir[at] = static_cast<std::uint8_t>(at * 7 + 1);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> frame(c.header.begin(), c.header.end());
    const std::optional<Mp3FrameHeader> source = mp3_frame_header_at(frame, 0);
    ASSERT_TRUE(source);
    frame.resize(static_cast<std::size_t>(source->size), 0x55);
    const std::optional<std::vector<std::uint8_t>> fed = mp3_fed_frame(frame, reservoir);
    ASSERT_TRUE(fed);
    const std::optional<Mp3FrameHeader> header = mp3_frame_header_at(*fed, 0);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->size, std::int64_t(fed->size()));
    EXPECT_EQ(header->rate, source->rate);
    EXPECT_EQ(header->mono, source->mono);
    EXPECT_FALSE(header->crc);
    EXPECT_EQ((*fed)[2] >> 4, 14);  // the largest bitrate
    // No side information: no granule reads a bit, nothing is borrowed.
    EXPECT_TRUE(std::all_of(fed->begin() + 4, fed->begin() + 4 + header->side,
                            [](std::uint8_t byte) { return byte == 0; }));
    const std::optional<Mp3MainData> main = mp3_main_data(*fed);
    ASSERT_TRUE(main);
    EXPECT_EQ(main->begin, 0);
    ASSERT_GE(main->size, c.reach);
    const std::int64_t kept = std::min<std::int64_t>(main->size, 511);
    EXPECT_TRUE(std::equal(fed->end() - kept, fed->end(), reservoir.end() - kept));
    EXPECT_TRUE(std::all_of(fed->begin() + main->at, fed->end() - kept,
                            [](std::uint8_t byte) { return byte == 0; }));
  }
}

// The LAME extension's CRC-16 (ARC): its check value, a long run taken
// eight bytes at a time, and a checksum carried on from one span to the next.
TEST(Mp3FramesTest, TheLameChecksumIsCrc16Arc) {
  const std::string check = "123456789";
  const std::vector<std::uint8_t> nine(check.begin(), check.end());
  EXPECT_EQ(mp3_lame_crc(nine), 0xbb3d);
  std::vector<std::uint8_t> run;
  for (int copy = 0; copy < 3; ++copy) {
    for (int value = 0; value < 256; ++value) {
      run.push_back(static_cast<std::uint8_t>(value));
    }
  }
  EXPECT_EQ(mp3_lame_crc(run), 0x47bb);
  const Mp3Bytes all(run);
  for (const std::size_t split :
       {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{13}, std::size_t{700}}) {
    EXPECT_EQ(mp3_lame_crc(all.subspan(split), mp3_lame_crc(all.first(split))), 0x47bb) << split;
  }
}

}  // namespace
}  // namespace mediasplit
