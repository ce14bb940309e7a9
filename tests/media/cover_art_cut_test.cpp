// Sound pieces of a source with cover art start at 0, as those of the same sound without it, in one
// copy.
#include <vector>

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "media/cover_picture.h"
#include "media/group_cut.h"
#include "media/media_ops.h"
#include "support/fake_tools.h"
#include "support/test_media.h"

namespace mediasplit {
namespace {

using testing::decoded_seconds_for_test;
using testing::test_media;

enum class Sound { Aac, Mp3 };

// 12 s of AAC in M4A or of MP3, with a cover picture or without.
QString sound_source(Sound sound, bool with_cover) {
  const QStringList tone{"-f", "lavfi", "-i", "sine=frequency=330:duration=12"};
  const QStringList codec =
      sound == Sound::Aac ? QStringList{"-c:a", "aac"} : QStringList{"-c:a", "libmp3lame"};
  const QString name = QStringLiteral("sine_12s%1.%2")
                           .arg(with_cover ? "_cover" : "", sound == Sound::Aac ? "m4a" : "mp3");
  if (!with_cover) {
    return test_media(name, tone + codec);
  }
  return test_media(name, tone +
                              QStringList{"-f", "lavfi", "-i", "color=c=red:s=64x64:d=1", "-map",
                                          "0:a", "-map", "1:v", "-frames:v", "1"} +
                              codec +
                              QStringList{"-c:v", "mjpeg", "-disposition:v", "attached_pic"});
}

// The first time of the piece's sound, as a player shows it.
double sound_start_of(const QString& path) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                          "stream=start_time", "-of", "csv=p=0", path});
  EXPECT_TRUE(probe.waitForFinished(60000));
  return QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toDouble();
}

enum class CutPath { Single, Group };

struct CoverCase {
  const char* name;
  Sound sound;
  bool with_cover;
  CutPath path;
  // How late the sound may start as ffprobe shows it: an MP3 copy without a
  // cover takes the frames that prime the decoder, which its LAME header
  // then skips (about 0.1 s).
  double start_within = 0.03;
};

void PrintTo(const CoverCase& c, std::ostream* os) { *os << c.name; }

// The real ffmpeg, its calls counted.
class CoverArtCut : public ::testing::TestWithParam<CoverCase> {
 protected:
  void SetUp() override {
    tools_.set_default(QStringLiteral("ffmpeg"), testing::FakeCall().runs_real());
    tools_.set_default(QStringLiteral("ffprobe"), testing::FakeCall().runs_real());
  }
  testing::FakeTools tools_;
  QTemporaryDir work_;
};

// A piece from 3 s to 9 s plays from 0 for 6 s: the copy's shift of
// timestamps below 0 must not follow the cover picture's time, which the
// seek puts 3 s before the sound. The cover is known from the source's
// header, so that one copy makes the pieces.
TEST_P(CoverArtCut, PieceStartsAtZeroInOneCopy) {
  const CoverCase& c = GetParam();
  const QString source = sound_source(c.sound, c.with_cover);
  const QString extension = c.sound == Sound::Aac ? "m4a" : "mp3";
  const QString target = work_.filePath("piece." + extension);
  if (c.path == CutPath::Single) {
    run_ffmpeg_cut(source, target, 3.0, 9.0);
  } else {
    const GroupPiece pieces[] = {{target, 3.0, 9.0},
                                 {work_.filePath("next." + extension), 9.0, 11.0}};
    ASSERT_TRUE(run_ffmpeg_group_cut(source, pieces, GroupForm::InputPerPiece).has_value());
  }
  EXPECT_EQ(tools_.call_count(QStringLiteral("ffmpeg")), 1);
  EXPECT_NEAR(sound_start_of(target), 0.0, c.start_within);
  EXPECT_NEAR(decoded_seconds_for_test(target), 6.0, 0.06);
}

INSTANTIATE_TEST_SUITE_P(
    Media, CoverArtCut,
    ::testing::Values(CoverCase{"M4aCoverSingle", Sound::Aac, true, CutPath::Single},
                      CoverCase{"M4aCoverGroup", Sound::Aac, true, CutPath::Group},
                      CoverCase{"M4aPlainSingle", Sound::Aac, false, CutPath::Single},
                      CoverCase{"M4aPlainGroup", Sound::Aac, false, CutPath::Group},
                      CoverCase{"Mp3CoverSingle", Sound::Mp3, true, CutPath::Single},
                      CoverCase{"Mp3CoverGroup", Sound::Mp3, true, CutPath::Group},
                      CoverCase{"Mp3PlainSingle", Sound::Mp3, false, CutPath::Single, 0.12},
                      CoverCase{"Mp3PlainGroup", Sound::Mp3, false, CutPath::Group, 0.12}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct CoverRunCase {
  const char* name;
  bool cover_expected;
  bool log_lists_picture;
  std::vector<bool> shifted_runs;  // of each copy, in order
};

void PrintTo(const CoverRunCase& c, std::ostream* os) { *os << c.name; }

class RunCopyForCover : public ::testing::TestWithParam<CoverRunCase> {};

// The copies made, by whether each shifts timestamps, and the last one's result.
TEST_P(RunCopyForCover, CopiesOnceWhereTheHeaderToldRight) {
  const CoverRunCase& c = GetParam();
  const QStringList command = QStringList{"ffmpeg", "-i", "in.mp3", "-c", "copy"} +
                              lead_in_args(LeadIn::Shown) + QStringList{"out.mp3"};
  std::vector<bool> shifted;
  const ChildResult result =
      run_copy_for_cover(command, c.cover_expected, [&](const QStringList& run) {
        shifted.push_back(run == command);
        ChildResult child;
        child.stderr_text = QString::number(shifted.size()) + "\n";
        if (c.log_lists_picture) {
          child.stderr_text += "  Stream #0:1: Video: mjpeg, yuvj444p, 64x64 (attached pic)\n";
        }
        return child;
      });
  EXPECT_EQ(shifted, c.shifted_runs);
  EXPECT_TRUE(result.stderr_text.startsWith(QString::number(shifted.size())));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunCopyForCover,
    ::testing::Values(CoverRunCase{"CoverShownAndListed", true, true, {false}},
                      // A picture ffmpeg does not take for one: the copy as without it.
                      CoverRunCase{"CoverShownNotListed", true, false, {false, true}},
                      // A cover only the log tells (FLAC, Matroska): made again.
                      CoverRunCase{"CoverOnlyListed", false, true, {true, false}},
                      CoverRunCase{"NoCover", false, false, {true}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(HeaderShowsCover, OnlyForAPictureInTheTagOrTheMetadata) {
  EXPECT_TRUE(header_shows_cover(sound_source(Sound::Aac, true)));
  EXPECT_FALSE(header_shows_cover(sound_source(Sound::Aac, false)));
  EXPECT_TRUE(header_shows_cover(sound_source(Sound::Mp3, true)));
  EXPECT_FALSE(header_shows_cover(sound_source(Sound::Mp3, false)));
}

// An ID3v2 tag of `version` holding `frames` (each already with its header).
QByteArray id3_tag(char version, const QByteArray& frames) {
  const auto size = static_cast<int>(frames.size());
  QByteArray tag = QByteArray("ID3") + version + QByteArray(2, '\0');
  tag += static_cast<char>((size >> 21) & 0x7f);
  tag += static_cast<char>((size >> 14) & 0x7f);
  tag += static_cast<char>((size >> 7) & 0x7f);
  tag += static_cast<char>(size & 0x7f);
  return tag + frames;
}

// A frame of versions 2.3 and 2.4 (the sizes here fit in seven bits).
QByteArray frame(const char* id, const QByteArray& body) {
  return QByteArray(id) + QByteArray(3, '\0') + static_cast<char>(body.size()) +
         QByteArray(2, '\0') + body;
}

TEST(Id3TagHoldsPicture, ByItsFramesNotByTheirText) {
  EXPECT_TRUE(id3_tag_holds_picture(id3_tag(3, frame("TIT2", "\x03title") + frame("APIC", "x"))));
  EXPECT_TRUE(id3_tag_holds_picture(id3_tag(4, frame("APIC", "x"))));
  // Version 2.2: three letters, three bytes of size.
  EXPECT_TRUE(id3_tag_holds_picture(id3_tag(2, QByteArray("PIC\0\0\x01x", 7))));
  // The word in a text frame's body, or in the padding after the frames.
  EXPECT_FALSE(id3_tag_holds_picture(id3_tag(3, frame("COMM", "APIC and PIC"))));
  EXPECT_FALSE(id3_tag_holds_picture(id3_tag(3, frame("TIT2", "x") + QByteArray(16, '\0'))));
  EXPECT_FALSE(id3_tag_holds_picture("fLaC"));
}

}  // namespace
}  // namespace mediasplit
