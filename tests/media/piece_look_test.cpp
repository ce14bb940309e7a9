// Reading written pieces back: the helper's answers, the verdict on them,
// when each piece starts and how long it plays, and cuts of a truncated MP3
// that keep only what decodes.
#include "media/piece_look.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "media/group_cut.h"
#include "media/media_ops.h"
#include "media/probe_helper.h"
#include "support/fake_tools.h"
#include "support/test_files.h"
#include "support/test_media.h"
#include "qstring_printer.h"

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
      {R"({"sound":"1.973311","frames":5,"first":"0.011995","length":"1.973311"})",
       std::optional<PieceLook>(PieceLook{5, 1.973311, 0.011995, 1.973311})},
      {R"({"sound":"N/A","frames":3,"first":"0.000000","length":"3.000000"})",
       std::optional<PieceLook>(PieceLook{3, std::nullopt, 0.0, 3.0})},
      {R"({"sound":"0.000000","frames":0,"first":"N/A","length":"N/A"})",
       std::optional<PieceLook>(PieceLook{0, 0.0})},
      {R"({"sound":"1.0","frames":1,"first":"x","length":"1.0"})", std::nullopt},
      {R"({"error":"Invalid data found when processing input"})", std::optional<PieceLook>()},
      {R"({"sound":"x","frames":1})", std::nullopt},
      {R"({"frames":1})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_piece_look_line(QByteArrayView(c.line)), c.expected) << c.line;
  }
}

// The sound's codec and rate, and the pictures beside it, for the check
// against the contract.
TEST(PieceLookLine, SoundBesidePicturesTellsBoth) {
  const auto look = parse_piece_look_line(QByteArrayView(
      R"({"sound":"4.000000","frames":190,"first":"0.000000","length":"4.000000",)"
      R"("codec":"aac","rate":48000,"video_first":"0.080000","video_length":"4.080000",)"
      R"("video_frame":"0.040000"})"));
  ASSERT_TRUE(look && *look);
  PieceLook expected{190, 4.0, 0.0, 4.0};
  expected.codec = QStringLiteral("aac");
  expected.sample_rate = 48000;
  expected.video_first = 0.08;
  expected.video_length = 4.08;
  expected.video_frame = 0.04;
  EXPECT_EQ(**look, expected);
  EXPECT_FALSE(parse_piece_look_line(QByteArrayView(
      R"({"sound":"4.0","frames":1,"first":"0.0","length":"4.0","video_first":"x"})")));
}

TEST(PieceLookVerdict, HalfTheSoundOrOneFrameForAShortPiece) {
  const struct {
    std::optional<PieceLook> look;
    double planned;
    bool holds;
  } cases[] = {
      {std::nullopt, 10.0, false},       // cannot be opened
      {PieceLook{0, 0.0}, 10.0, false},  // opened, nothing decodes
      {PieceLook{0, 0.0}, 0.05, false},  // a tiny piece needs one frame
      {PieceLook{1, 0.026}, 0.05, true},
      {PieceLook{1, 0.026}, 10.0, false},  // one cut-short frame of 10 s
      {PieceLook{180, 4.99}, 10.0, false},
      {PieceLook{200, 5.0}, 10.0, true},
      {PieceLook{1, std::nullopt}, 10.0, true},  // video only: one picture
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
    ASSERT_TRUE(
        QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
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

// What decoding the first sound stream of `path` gives, as ffprobe counts
// its frames: when the first one plays, and the seconds of all of them.
struct DecodedSound {
  double first = 0.0;
  double seconds = 0.0;
  int sample_rate = 0;
};

DecodedSound decoded_sound(const QString& path) {
  QProcess ffprobe;
  ffprobe.start(
      QStandardPaths::findExecutable(QStringLiteral("ffprobe")),
      {"-v", "error", "-select_streams", "a:0", "-show_entries",
       "frame=best_effort_timestamp_time,nb_samples:stream=sample_rate", "-of", "json", path});
  EXPECT_TRUE(ffprobe.waitForFinished(-1));
  const QJsonObject answer = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
  DecodedSound sound;
  sound.sample_rate =
      answer.value("streams").toArray().first().toObject().value("sample_rate").toString().toInt();
  const QJsonArray frames = answer.value("frames").toArray();
  if (!frames.isEmpty()) {
    sound.first =
        frames.first().toObject().value("best_effort_timestamp_time").toString().toDouble();
  }
  qint64 samples = 0;
  for (const QJsonValue& frame : frames) {
    samples += frame.toObject().value("nb_samples").toInt();
  }
  sound.seconds = sound.sample_rate > 0 ? static_cast<double>(samples) / sound.sample_rate : 0.0;
  return sound;
}

// Pieces of the kinds a run writes, each read back in one request to a
// long-lived helper and by a look child of its own: when the first sample
// plays and how long the sound lasts are what decoding the piece gives
// (priming, encoder padding and edit lists included), to the sample. Among
// them, containers whose packets carry no durations (Matroska, MPEG-TS)
// and a file that is no medium, which spoils none of the others.
TEST_F(RealPieceLook, EachPieceTellsWhenItsSoundStartsAndHowLongItPlays) {
  const QStringList sine = {"-f", "lavfi", "-i", "sine=frequency=440:duration=3"};
  const QStringList picture = {"-f", "lavfi", "-i", "testsrc=duration=3:size=160x120:rate=25"};
  const QString not_a_medium = work_.filePath(QStringLiteral("text.mp3"));
  testing::write_file(not_a_medium, "not audio at all\n");
  const QStringList pieces = {
      test_media("look_16k.wav", {"-f", "lavfi", "-i", "sine=duration=3:sample_rate=16000"}),
      test_media("look.flac", sine),
      test_media("look.mp3", sine + QStringList{"-c:a", "libmp3lame"}),
      not_a_medium,
      test_media("look.m4a", sine + QStringList{"-c:a", "aac"}),
      test_media("look.opus", sine + QStringList{"-c:a", "libopus"}),
      test_media("look_vorbis.ogg", sine + QStringList{"-c:a", "libvorbis"}),
      test_media("look_aac.mkv", sine + QStringList{"-c:a", "aac"}),
      test_media("look_av.ts", picture + sine + QStringList{"-c:v", "libx264", "-c:a", "aac"}),
  };
  ProbeHelper helper(QStringLiteral(MEDIASPLIT_PROBE_BINARY), {});
  const auto looks = helper.look(pieces);
  ASSERT_TRUE(looks);
  ASSERT_EQ(looks->size(), static_cast<std::size_t>(pieces.size()));
  const auto alone = look_at_pieces(pieces, {});
  ASSERT_TRUE(alone);
  EXPECT_EQ(*alone, *looks);
  for (qsizetype index = 0; index < pieces.size(); ++index) {
    const QString& piece = pieces[index];
    const std::optional<PieceLook>& look = (*looks)[static_cast<std::size_t>(index)];
    if (piece == not_a_medium) {
      EXPECT_FALSE(look);
      continue;
    }
    ASSERT_TRUE(look && look->sound_seconds && look->first_seconds && look->length_seconds)
        << piece.toStdString();
    const DecodedSound decoded = decoded_sound(piece);
    ASSERT_GT(decoded.sample_rate, 0) << piece.toStdString();
    // One sample, and the six decimals of the answer.
    const double sample = 1.0 / decoded.sample_rate + 2e-6;
    EXPECT_GT(look->frames, 0) << piece.toStdString();
    EXPECT_NEAR(*look->sound_seconds, decoded.seconds, sample) << piece.toStdString();
    EXPECT_NEAR(*look->length_seconds, decoded.seconds, sample) << piece.toStdString();
    EXPECT_NEAR(*look->first_seconds, decoded.first, sample) << piece.toStdString();
  }
}

// A helper that gives up (it ends before its first answer, every time)
// answers no look: each look then has a child of its own, so that a piece
// never passes as whole unread.
TEST_F(RealPieceLook, AHelperThatGaveUpLeavesTheLookToAChildOfItsOwn) {
  const QString dead = testing::write_file(work_.filePath(QStringLiteral("dead-helper")),
                                           QByteArrayLiteral("#!/bin/sh\nexit 3\n"));
  ASSERT_TRUE(QFile::setPermissions(dead, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  const QString not_a_medium = work_.filePath(QStringLiteral("text.mp3"));
  testing::write_file(not_a_medium, "not audio at all\n");
  const QString sound = test_media(QStringLiteral("sine_5s.mp3"));
  ProbeHelper helper(dead, {});
  ChildControl control;
  control.piece_looks = &helper;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto looks = look_at_pieces({sound, not_a_medium}, control);
    ASSERT_TRUE(looks) << "attempt " << attempt;
    ASSERT_EQ(looks->size(), 2u);
    EXPECT_TRUE(piece_holds_content(looks->front(), 5.0));
    EXPECT_FALSE(piece_holds_content(looks->back(), 5.0));
  }
}

TEST_F(RealPieceLook, APieceWithoutSoundTellsItsFirstPictureAndItsLength) {
  const QString video = test_media(
      "look_picture.mp4", {"-f", "lavfi", "-i", "testsrc=duration=3:size=160x120:rate=25", "-c:v",
                           "libx264", "-bf", "2"});
  ProbeHelper helper(QStringLiteral(MEDIASPLIT_PROBE_BINARY), {});
  const auto looks = helper.look({video});
  ASSERT_TRUE(looks && looks->size() == 1 && looks->front());
  const PieceLook& look = *looks->front();
  EXPECT_GT(look.frames, 0);
  EXPECT_FALSE(look.sound_seconds);
  ASSERT_TRUE(look.first_seconds && look.length_seconds);
  EXPECT_NEAR(*look.first_seconds, 0.0, 1e-6);
  EXPECT_NEAR(*look.length_seconds, 3.0, 1e-6);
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
    EXPECT_EQ(outcome->results,
              (std::vector<CutResult>{CutResult::Written, CutResult::Written,
                                      CutResult::Undecodable, CutResult::Undecodable}));
    EXPECT_EQ(left_in("out"), (QStringList{"a.mp3", "b.mp3"}));
  }
}

}  // namespace
}  // namespace mediasplit
