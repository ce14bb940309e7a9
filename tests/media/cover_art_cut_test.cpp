// Sound pieces of a source with cover art start at 0, as those of the same sound without it.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "media/group_cut.h"
#include "media/media_ops.h"
#include "support/fake_tools.h"
#include "support/test_media.h"

namespace mediasplit {
namespace {

using testing::probe_seconds_for_test;
using testing::test_media;

// 12 s of AAC in M4A, with a cover picture or without.
QString sound_source(bool with_cover) {
  const QStringList sound{"-f", "lavfi", "-i", "sine=frequency=330:duration=12"};
  if (!with_cover) {
    return test_media("sine_12s.m4a", sound + QStringList{"-c:a", "aac"});
  }
  return test_media("sine_12s_cover.m4a",
                    sound + QStringList{"-f", "lavfi", "-i", "color=c=red:s=64x64:d=1", "-map",
                                        "0:a", "-map", "1:v", "-frames:v", "1", "-c:a", "aac",
                                        "-c:v", "mjpeg", "-disposition:v", "attached_pic"});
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
  bool with_cover;
  CutPath path;
};

void PrintTo(const CoverCase& c, std::ostream* os) { *os << c.name; }

class CoverArtCut : public ::testing::TestWithParam<CoverCase> {
 protected:
  testing::InstalledToolsOnly installed_tools_;
  QTemporaryDir work_;
};

// A piece from 3 s to 9 s plays from 0 for 6 s: the copy's shift of
// timestamps below 0 must not follow the cover picture's time, which the
// seek puts 3 s before the sound.
TEST_P(CoverArtCut, PieceStartsAtZero) {
  const CoverCase& c = GetParam();
  const QString source = sound_source(c.with_cover);
  const QString target = work_.filePath("piece.m4a");
  if (c.path == CutPath::Single) {
    run_ffmpeg_cut(source, target, 3.0, 9.0);
  } else {
    const GroupPiece pieces[] = {{target, 3.0, 9.0}, {work_.filePath("next.m4a"), 9.0, 11.0}};
    ASSERT_TRUE(run_ffmpeg_group_cut(source, pieces, GroupForm::InputPerPiece).has_value());
  }
  EXPECT_NEAR(sound_start_of(target), 0.0, 0.03);
  EXPECT_NEAR(probe_seconds_for_test(target), 6.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Media, CoverArtCut,
                         ::testing::Values(CoverCase{"CoverSingle", true, CutPath::Single},
                                           CoverCase{"CoverGroup", true, CutPath::Group},
                                           CoverCase{"PlainSingle", false, CutPath::Single},
                                           CoverCase{"PlainGroup", false, CutPath::Group}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace mediasplit
