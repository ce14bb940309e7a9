// The keyframe listing: the reader on odd ffprobe output, and the real
// ffprobe and mediasplit-probe on generated media with a known keyframe
// spacing.
#include "media/keyframes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "media/user_error.h"
#include "support/fake_tools.h"
#include "support/test_files.h"
#include "support/test_media.h"
#include "support/video_media.h"

namespace mediasplit {
namespace {

using ::testing::DoubleNear;
using ::testing::ElementsAre;
using testing::FakeCall;
using ::testing::IsEmpty;
using testing::test_media;

struct ListingCase {
  const char* name;
  QByteArray listing;
  std::vector<double> keyframes;
};

void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

class KeyframeListing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(KeyframeListing, KeepsTheKeyframeTimesOnly) {
  const ListingCase& c = GetParam();
  EXPECT_EQ(parse_keyframe_times(c.listing), c.keyframes);

  // The same bytes one at a time, as a pipe may deliver them.
  KeyframeListReader reader;
  for (const char byte : c.listing) {
    reader.feed(QByteArrayView(&byte, 1));
  }
  EXPECT_EQ(reader.finish(), c.keyframes);
}

INSTANTIATE_TEST_SUITE_P(
    OddOutput, KeyframeListing,
    ::testing::Values(
        ListingCase{"plain", "0.000000,K_\n0.040000,__\n2.000000,K_\n2.040000,__\n", {0.0, 2.0}},
        ListingCase{"crlf_line_ends", "0.000000,K_\r\n1.000000,K_\r\n1.040000,__\r\n", {0.0, 1.0}},
        ListingCase{
            "side_data_field_after_flags", "1.423222,K_,\n3.423222,K_,\n", {1.423222, 3.423222}},
        ListingCase{"discard_flag", "0.000000,K_D\n", {0.0}},
        ListingCase{"time_not_available", "N/A,K_\n2.000000,K_\n", {2.0}},
        ListingCase{"no_final_line_break", "0.000000,K_\n4.000000,K_", {0.0, 4.0}},
        ListingCase{"decode_order_and_repeats", "4.0,K_\n0.0,K_\n4.0,K_\n", {0.0, 4.0}},
        ListingCase{"negative_time_before_the_start", "-0.080000,K_\n", {-0.08}},
        ListingCase{"garbage_lines", "hello\n,K_\n1.5x,K_\nK_\n\n1e999,K_\nnan,K_\n", {}},
        ListingCase{"overlong_line_skipped", QByteArray(5000, '1') + ",K_\n2.0,K_\n", {2.0}},
        ListingCase{"empty", "", {}},
        // "pts,dts,flags": the decode time where there is no presentation time.
        ListingCase{"with_decode_times", "2.080000,2.000000,K_\n2.120000,2.040000,__\n", {2.08}},
        ListingCase{
            "decode_time_only", "N/A,0.000000,K_\nN/A,0.040000,__\nN/A,2.000000,K_,\n", {0.0, 2.0}},
        ListingCase{"no_time_at_all", "N/A,N/A,K_\n", {}}),
    [](const ::testing::TestParamInfo<ListingCase>& row) { return std::string(row.param.name); });

// The same listing from both readers: mediasplit-probe when it sits beside
// ffprobe, else ffprobe itself.
enum class Reader { Ffprobe, Helper };

class RealKeyframes : public ::testing::TestWithParam<Reader> {
 protected:
  RealKeyframes() {
    // Real tools behind counting stand-ins, so that the test sees whether
    // ffprobe was asked.
    tools_.set_default(QStringLiteral("ffprobe"), FakeCall().runs_real());
    tools_.set_default(QStringLiteral("ffmpeg"), FakeCall().runs_real());
    if (GetParam() == Reader::Helper) {
      EXPECT_TRUE(QFile::link(QStringLiteral(MEDIASPLIT_PROBE_BINARY),
                              tools_.dir() + QStringLiteral("/mediasplit-probe")));
    }
  }

  // A listing that the helper answers never reaches ffprobe.
  void expect_answered_by_reader() {
    if (GetParam() == Reader::Helper) {
      EXPECT_EQ(tools_.call_count(QStringLiteral("ffprobe")), 0);
    }
  }

  testing::FakeTools tools_;
};

TEST_P(RealKeyframes, VideoWithAFixedSpacingListsEveryKeyframe) {
  // 25 frames a second and a keyframe every 25 frames, B-frames included.
  const QString mp4 = testing::gop1s_5s_mp4();
  const std::optional<std::vector<double>> keyframes = list_keyframe_times(mp4);
  ASSERT_TRUE(keyframes.has_value());
  EXPECT_THAT(*keyframes,
              ElementsAre(DoubleNear(0.0, 1e-3), DoubleNear(1.0, 1e-3), DoubleNear(2.0, 1e-3),
                          DoubleNear(3.0, 1e-3), DoubleNear(4.0, 1e-3)));
  expect_answered_by_reader();
}

TEST_P(RealKeyframes, AviWithBFramesListsItsKeyframesByTheirDecodeTimes) {
  // AVI gives its B-frame video no presentation times: seeking counts its
  // decode times, which are the keyframes' own.
  const QString avi =
      test_media("gop1s_5s_bframes.avi", {"-i", testing::gop1s_5s_mp4(), "-c", "copy"});
  const std::optional<std::vector<double>> keyframes = list_keyframe_times(avi);
  ASSERT_TRUE(keyframes.has_value());
  EXPECT_THAT(*keyframes,
              ElementsAre(DoubleNear(0.0, 1e-3), DoubleNear(1.0, 1e-3), DoubleNear(2.0, 1e-3),
                          DoubleNear(3.0, 1e-3), DoubleNear(4.0, 1e-3)));
  expect_answered_by_reader();
}

TEST_P(RealKeyframes, TimesCountFromTheSourcesStartLikeSeeking) {
  // MPEG-TS starts its clock at 1.4 s; "-ss 2" means 2 s after that start.
  const QString ts =
      test_media("gop2s_6s.ts", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=6",
                                 "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                 "-g", "50", "-keyint_min", "50", "-sc_threshold", "0"});
  const std::optional<std::vector<double>> keyframes = list_keyframe_times(ts);
  ASSERT_TRUE(keyframes.has_value());
  EXPECT_THAT(*keyframes,
              ElementsAre(DoubleNear(0.0, 0.05), DoubleNear(2.0, 0.05), DoubleNear(4.0, 0.05)));
  expect_answered_by_reader();
}

TEST_P(RealKeyframes, AudioAndCoverArtHaveNoVideoToList) {
  const QString with_cover = testing::sine_3s_cover_mp3();
  for (const QString& audio : {test_media("sine_5s.mp3"), test_media("noise_3s.m4a"), with_cover}) {
    EXPECT_EQ(list_keyframe_times(audio), std::nullopt) << audio.toStdString();
  }
  expect_answered_by_reader();
}

TEST_P(RealKeyframes, UnreadableSourceFailsWithFfprobesReason) {
  QTemporaryDir dir;
  const QString not_media = testing::write_file(dir.filePath("notes.mp4"), "not a video\n");
  for (const QString& path : {dir.filePath("missing.mp4"), not_media}) {
    try {
      list_keyframe_times(path);
      ADD_FAILURE() << "no error for " << path.toStdString();
    } catch (const UserError& error) {
      EXPECT_TRUE(error.message().startsWith("无法读取关键帧: ")) << error.message().toStdString();
      EXPECT_TRUE(error.message().contains(QFileInfo(path).fileName()))
          << error.message().toStdString();
    }
  }
}

TEST(KeyframeHelperFault, AHelperThatDiesMidListingLeavesTheListingToFfprobe) {
  testing::FakeTools tools;
  tools.set_default(QStringLiteral("ffprobe"), FakeCall().runs_real());
  // Starts a listing it never finishes, as a demuxer crash would leave it.
  const QString helper = testing::write_file(
      tools.dir() + QStringLiteral("/mediasplit-probe"),
      "#!/bin/sh\nprintf '{\"video\":true,\"start_time\":\"0.000000\"}\\n0.000000,K_\\n'\n"
      "kill -SEGV $$\n");
  ASSERT_TRUE(
      QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  const std::optional<std::vector<double>> keyframes = list_keyframe_times(testing::gop1s_5s_mp4());
  ASSERT_TRUE(keyframes.has_value());
  EXPECT_EQ(keyframes->size(), 5u);
  EXPECT_EQ(tools.call_count(QStringLiteral("ffprobe")), 2);
}

INSTANTIATE_TEST_SUITE_P(BothReaders, RealKeyframes,
                         ::testing::Values(Reader::Ffprobe, Reader::Helper),
                         [](const ::testing::TestParamInfo<Reader>& row) {
                           return std::string(row.param == Reader::Helper ? "helper" : "ffprobe");
                         });

}  // namespace
}  // namespace mediasplit

namespace mediasplit {
namespace {

// An MP4 box: its 32-bit size, its type, its contents.
QByteArray box(const char* type, const QByteArray& body) {
  QByteArray bytes;
  const auto size = static_cast<quint32>(8 + body.size());
  for (const int shift : {24, 16, 8, 0}) {
    bytes.append(static_cast<char>((size >> shift) & 0xff));
  }
  return bytes + QByteArray(type, 4) + body;
}

// A "ctts" of `entries` entries (version and flags, the count, no entries kept).
QByteArray ctts(char entries) { return box("ctts", QByteArray(7, '\0') + QByteArray(1, entries)); }

QByteArray moov_of(const QByteArray& stbl_contents) {
  return box("moov", box("mvhd", QByteArray(100, '\0')) +
                         box("trak", box("mdia", box("minf", box("stbl", stbl_contents)))));
}

TEST(FrameOrder, TheMoovBoxTellsWhetherFramesAreReordered) {
  EXPECT_EQ(moov_reorders_frames(moov_of(box("stts", QByteArray(8, '\0')) + ctts(3))), true);
  EXPECT_EQ(moov_reorders_frames(moov_of(box("stts", QByteArray(8, '\0')))), false);
  EXPECT_EQ(moov_reorders_frames(moov_of(ctts(0))), false);
  // Fragments list their frames elsewhere; a cut-off or foreign box tells nothing.
  EXPECT_EQ(moov_reorders_frames(box("moov", box("mvex", {}) + box("trak", {}))), std::nullopt);
  EXPECT_EQ(moov_reorders_frames(moov_of(ctts(3)).chopped(4)), std::nullopt);
  EXPECT_EQ(moov_reorders_frames(box("free", {})), std::nullopt);
}

TEST(FrameOrder, OnlyAnMp4InPlayOrderIsKnownToBeInOrder) {
  testing::InstalledToolsOnly installed_tools;
  EXPECT_TRUE(may_reorder_frames(testing::gop1s_5s_mp4()));        // -bf 2
  EXPECT_FALSE(may_reorder_frames(testing::flash_beep_8s_mp4()));  // no B-frames
  // Matroska says nothing of it without a read of its frames.
  const QString mkv =
      test_media("flash_beep_gop1s_8s.mkv", {"-i", testing::flash_beep_8s_mp4(), "-c", "copy"});
  EXPECT_TRUE(may_reorder_frames(mkv));
  EXPECT_TRUE(may_reorder_frames(QStringLiteral("/nonexistent/clip.mp4")));
}

}  // namespace
}  // namespace mediasplit
