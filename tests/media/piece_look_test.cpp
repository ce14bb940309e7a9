// Reading written pieces back: the helper's answers, the verdict on them,
// and cuts of a truncated MP3 that keep only what decodes.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "media/group_cut.h"
#include "media/media_ops.h"
#include "media/piece_look.h"
#include "qstring_printer.h"
#include "support/fake_tools.h"
#include "support/test_files.h"
#include "support/test_media.h"

namespace mediasplit {
namespace {

using testing::FakeCall;
using testing::FakeTools;
using testing::test_media;

TEST(PieceLookLine, AnswersErrorsAndNoise) {
  const struct {
    const char* line;
    std::optional<std::optional<PieceLook>> expected;
  } cases[] = {
      {R"({"sound":"9.987000","frames":431})", std::optional<PieceLook>(PieceLook{431, 9.987})},
      {R"({"sound":"N/A","frames":1})", std::optional<PieceLook>(PieceLook{1, std::nullopt})},
      {R"({"error":"Invalid data found when processing input"})", std::optional<PieceLook>()},
      {R"({"sound":"x","frames":1})", std::nullopt},
      {R"({"frames":1})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_piece_look_line(QByteArrayView(c.line)), c.expected) << c.line;
  }
}

TEST(PieceLookVerdict, HalfTheSoundOrOneFrameForAShortPiece) {
  const struct {
    std::optional<PieceLook> look;
    double planned;
    bool holds;
  } cases[] = {
      {std::nullopt, 10.0, false},                 // cannot be opened
      {PieceLook{0, 0.0}, 10.0, false},            // opened, nothing decodes
      {PieceLook{0, 0.0}, 0.05, false},            // a tiny piece needs one frame
      {PieceLook{1, 0.026}, 0.05, true},
      {PieceLook{1, 0.026}, 10.0, false},          // one cut-short frame of 10 s
      {PieceLook{180, 4.99}, 10.0, false},
      {PieceLook{200, 5.0}, 10.0, true},
      {PieceLook{1, std::nullopt}, 10.0, true},    // video only: one picture
      {PieceLook{0, std::nullopt}, 10.0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(piece_holds_content(c.look, c.planned), c.holds)
        << c.planned << " " << (c.look ? c.look->frames : -1);
  }
}

// The real ffmpeg and mediasplit-probe, found as a user's FFMPEG_DIR finds them.
class RealPieceLook : public ::testing::Test {
 protected:
  void SetUp() override {
    tools_.set_default(QStringLiteral("ffprobe"), FakeCall().runs_real());
    tools_.set_default(QStringLiteral("ffmpeg"), FakeCall().runs_real());
    const QString helper = testing::write_file(
        tools_.dir() + QStringLiteral("/mediasplit-probe"),
        QByteArrayLiteral("#!/bin/sh\nexec '" MEDIASPLIT_PROBE_BINARY "' \"$@\"\n"));
    ASSERT_TRUE(QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner));
    // A 40-s MP3 of which only the first half of the bytes is left.
    QFile whole(test_media(QStringLiteral("sine_40s.mp3")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    truncated_ = work_.filePath(QStringLiteral("truncated.mp3"));
    testing::write_file(truncated_, bytes.left(bytes.size() / 2));
  }

  QStringList left_in(const QString& folder) const {
    return QDir(work_.filePath(folder)).entryList(QDir::Files | QDir::Hidden);
  }

  FakeTools tools_;
  QTemporaryDir work_;
  QString truncated_;
};

TEST_F(RealPieceLook, HelperTellsTheSoundOfWholeAndCutShortPieces) {
  const QString whole = test_media(QStringLiteral("sine_5s.mp3"));
  const QString text = work_.filePath(QStringLiteral("text.mp3"));
  testing::write_file(text, "not audio at all\n");
  const auto looks = look_at_pieces({whole, text}, {});
  ASSERT_TRUE(looks);
  ASSERT_EQ(looks->size(), 2u);
  ASSERT_TRUE((*looks)[0] && (*looks)[0]->sound_seconds);
  EXPECT_NEAR(*(*looks)[0]->sound_seconds, 5.0, 0.1);
  EXPECT_FALSE((*looks)[1]);
}

TEST_F(RealPieceLook, ASingleCutPastTheRealEndLeavesNothing) {
  EXPECT_EQ(run_ffmpeg_cut(truncated_, work_.filePath("out/before.mp3"), 5.0, 15.0),
            CutResult::Written);
  EXPECT_EQ(run_ffmpeg_cut(truncated_, work_.filePath("out/after.mp3"), 25.0, 35.0),
            CutResult::Undecodable);
  EXPECT_EQ(left_in("out"), QStringList{"before.mp3"});
}

TEST_F(RealPieceLook, AGroupKeepsItsWholePiecesOnly) {
  const std::vector<GroupPiece> pieces{{work_.filePath("out/a.mp3"), 0.0, 10.0},
                                       {work_.filePath("out/b.mp3"), 10.0, 20.0},
                                       {work_.filePath("out/c.mp3"), 20.0, 30.0},
                                       {work_.filePath("out/d.mp3"), 30.0, 40.0}};
  for (const GroupForm form : {GroupForm::InputPerPiece, GroupForm::SharedInput}) {
    QDir(work_.filePath("out")).removeRecursively();
    QDir().mkpath(work_.filePath("out"));
    const std::optional<GroupCutOutcome> outcome =
        run_ffmpeg_group_cut(truncated_, pieces, form, {});
    if (!outcome) {
      // A piece of no packet at all: the group leaves nothing, its pieces
      // are cut one by one.
      EXPECT_TRUE(left_in("out").isEmpty());
      continue;
    }
    EXPECT_EQ(outcome->results, (std::vector<CutResult>{CutResult::Written, CutResult::Written,
                                                         CutResult::Undecodable,
                                                         CutResult::Undecodable}));
    EXPECT_EQ(left_in("out"), (QStringList{"a.mp3", "b.mp3"}));
  }
}

}  // namespace
}  // namespace mediasplit
