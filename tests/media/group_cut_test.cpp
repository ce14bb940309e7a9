// Several pieces of one source in one ffmpeg child, against the real tools.
#include "media/group_cut.h"

#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "media/ffmpeg_log.h"
#include "media/temporary_files.h"
#include "media/tool_discovery.h"
#include "support/fake_tools.h"
#include "support/test_media.h"
#include "qstring_printer.h"

namespace mediasplit {
namespace {

using testing::decoded_seconds_for_test;
using testing::probe_seconds_for_test;
using testing::ScopedEnv;
using testing::test_media;

// The streams listed are those of input 0 alone. The mp3 stream of input 1 and the h264 line of
// Output #0 have the same "Stream #" form, so a reader blind to the section headers would list
// five streams here, not three.
TEST(FfmpegLogOutputs, PacketsPerOutputAndTheFirstInputsStreams) {
  const QString text = QStringLiteral(
      "[info] Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.mp4':\n"
      "[info]   Duration: 00:00:03.00, start: 0.000000, bitrate: 100 kb/s\n"
      "[info]   Stream #0:0[0x1](und): Video: h264 (avc1 / 0x31637661), yuv420p, 25 fps\n"
      "[h264 @ 0x55] [verbose] a line of the decoder between the streams\n"
      "[info]   Stream #0:1[0x2](eng): Audio: aac (LC), 44100 Hz, mono, fltp\n"
      "[info]   Stream #0:2: Video: mjpeg, 90k tbn (attached pic)\n"
      "[info] Input #1, mp3, from 'b.mp3':\n"
      "[info]   Stream #1:0: Audio: mp3, 44100 Hz\n"
      "[info] Output #0, mp4, to 'o0.mp4':\n"
      "[info]   Stream #0:0: Video: h264\n"
      "[verbose] Output file #0 (o0.mp4):\n"
      "[verbose]   Total: 77 packets (32183 bytes) muxed\n"
      "[verbose] Output file #1 (o1.mp4):\n"
      "[verbose]   Output stream #1:0 (audio): 0 packets muxed (0 bytes); \n"
      "[verbose]   Total: 0 packets (0 bytes) muxed\n"
      "[verbose] Output file #12 (o12.mp4):\n"
      "[verbose]   Total: 3 packets (836 bytes) muxed\n");
  const FfmpegLog log = read_ffmpeg_log(text);
  // This single figure equals the count of output 0; the sum over the outputs would be 80 and the
  // last one 3.
  EXPECT_EQ(log.muxed_packets, 77);
  // An output that muxed nothing keeps an entry of 0 rather than having none, and the key is the
  // whole number, 12 and not 1.
  EXPECT_EQ(log.muxed_packets_by_output, (std::map<int, qint64>{{0, 77}, {1, 0}, {12, 3}}));
  EXPECT_EQ(log.input_stream_kinds, (QStringList{"Video", "Audio", "Video"}));
  // The codec is the first word after the kind: "h264 (avc1 / ..." gives h264 and "mjpeg, 90k tbn"
  // gives mjpeg. The attached picture counts as a video stream, in its place.
  EXPECT_EQ(log.input_stream_codecs, (QStringList{"h264", "aac", "mjpeg"}));
  EXPECT_TRUE(log.error_lines.isEmpty());
}

// Sources are copied into a fresh folder for each test, so that files() shows everything a cut
// leaves behind and a test may aim a piece at its own source without harm to the generated media.
class GroupCutTest : public ::testing::Test {
 protected:
  QString copy_of(const QString& media, const QString& name) {
    const QString path = work_.filePath(name);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot stand in a
    // function that returns a path.
    EXPECT_TRUE(QFile::copy(test_media(media), path));
    return path;
  }
  QStringList files() const {
    // Hidden files are listed too, so a leftover whose name starts with a dot would also break the
    // comparisons. The expected lists must be in name order, where a space comes before an
    // underscore.
    return QDir(work_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }

  ScopedEnv dir_{"FFMPEG_DIR", std::nullopt};
  QTemporaryDir work_;
};

// Either form writes whole pieces under their names, skips a range too
// short to hold a frame as the single cut does, and reports the streams.
TEST_F(GroupCutTest, BothFormsWriteWholePiecesAndSkipTooShortOnes) {
  const QString src = copy_of("sine_10s.mp3", "src.mp3");
  for (const GroupForm form : {GroupForm::InputPerPiece, GroupForm::SharedInput}) {
    const QString tag = form == GroupForm::SharedInput ? "shared" : "per_input";
    // The piece to be skipped sits between two good ones, so a result stored at the wrong index
    // shows. The third name holds a space, which must survive as part of one argument.
    const std::vector<GroupPiece> pieces = {
        {work_.filePath(tag + "_1.mp3"), 1.0, 3.5},
        {work_.filePath(tag + "_2.mp3"), 5.0, 5.01},  // shorter than one frame
        {work_.filePath(tag + " 3.mp3"), 6.25, 9.0},
    };
    const std::optional<GroupCutOutcome> outcome = run_ffmpeg_group_cut(src, pieces, form);
    ASSERT_TRUE(outcome.has_value()) << tag.toStdString();
    EXPECT_EQ(outcome->results,
              (std::vector<CutResult>{CutResult::Written, CutResult::SkippedTooShort,
                                      CutResult::Written}));
    // One entry, although the per-piece form opens the source once for each piece: the kinds are
    // those of the first input.
    EXPECT_EQ(outcome->input_stream_kinds, QStringList{"Audio"});
    // The lengths are end minus start: 3.5 - 1.0 = 2.5 here and 9.0 - 6.25 = 2.75 below. The
    // tolerance is about one MP3 frame, since a stream copy can cut only between frames.
    EXPECT_NEAR(decoded_seconds_for_test(pieces[0].target), 2.5, 0.03) << tag.toStdString();
    EXPECT_NEAR(decoded_seconds_for_test(pieces[2].target), 2.75, 0.03) << tag.toStdString();
  }
  // Neither "_2" name appears: a skipped piece leaves no file, not even an empty one.
  EXPECT_EQ(files(), (QStringList{"per_input 3.mp3", "per_input_1.mp3", "shared 3.mp3",
                                  "shared_1.mp3", "src.mp3"}));
}

// A child that fails, or a target that is the source itself, leaves no
// piece: the caller then cuts one by one and tells why.
TEST_F(GroupCutTest, FailureLeavesNothing) {
  const QString src = copy_of("sine_5s.mp3", "src.mp3");
  // The source lasts 5 s, so the second range starts far past its end. That fails the group, where
  // a too short range is only skipped, and the valid first piece has to go with it.
  const std::vector<GroupPiece> past_the_end = {{work_.filePath("a.mp3"), 1.0, 2.0},
                                                {work_.filePath("b.mp3"), 30.0, 31.0}};
  EXPECT_FALSE(run_ffmpeg_group_cut(src, past_the_end, GroupForm::SharedInput).has_value());
  // The "/./" spells the source's path differently, so comparing the two strings as given would
  // not find them equal.
  const std::vector<GroupPiece> onto_source = {{work_.filePath("a.mp3"), 1.0, 2.0},
                                               {work_.path() + "/./src.mp3", 2.0, 3.0}};
  EXPECT_FALSE(run_ffmpeg_group_cut(src, onto_source, GroupForm::InputPerPiece).has_value());
  EXPECT_EQ(files(), QStringList{"src.mp3"});
  // That the name still exists is not enough; the full length shows that nothing was written over
  // the source.
  EXPECT_NEAR(probe_seconds_for_test(src), 5.0, 0.1);
}

// Paths that look like options or protocols reach ffmpeg as plain files.
TEST_F(GroupCutTest, RelativeTargetsAndSourcesAreNeverOptions) {
  // Only the argument list is built and no child runs, so none of these files needs to exist.
  const QStringList command = group_cut_command(
      "ffmpeg", "-src.mp3", std::vector<GroupPiece>{{"-o.mp3", 0.0, 1.0}, {"http:x.mp3", 1, 2}},
      GroupForm::InputPerPiece);
  for (const QString& argument : command) {
    if (argument.endsWith(".mp3")) {
      EXPECT_TRUE(QDir::isAbsolutePath(argument)) << argument.toStdString();
    }
  }
  // The per-piece form names the source once for each of the two pieces, resolved against the
  // current folder.
  EXPECT_EQ(command.count(QDir(QDir::currentPath()).filePath("-src.mp3")), 2);
}

// A file that cannot be opened reads as empty, so two missing files would compare equal. The
// caller therefore checks that both cuts were written first.
QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Pieces of different sources (and kinds) in one child come out as the
// single cut writes them, byte for byte.
TEST_F(GroupCutTest, SeveralSourcesGiveTheSingleCutsBytes) {
  const QString mp3 = copy_of("sine_5s.mp3", "a.mp3");
  const QString wav = copy_of("sine_5s.wav", "b.wav");
  const QString m4a = copy_of("noise_3s.m4a", "c d.m4a");
  // The two mp3 pieces are kept apart by the wav one, so results and targets have to follow the
  // order of the pieces, not a grouping by source.
  const std::vector<SourcedPiece> pieces = {
      {mp3, {work_.filePath("a_1.mp3"), 0.0, 2.5}},
      {wav, {work_.filePath("b_1.wav"), 1.0, 2.0}},
      {mp3, {work_.filePath("a_2.mp3"), 2.5, 5.0}},
      {m4a, {work_.filePath("c d_1.m4a"), 0.5, 3.0}},
  };
  const std::optional<GroupCutOutcome> outcome = run_ffmpeg_multi_source_cut(pieces);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->results, std::vector<CutResult>(pieces.size(), CutResult::Written));
  for (const SourcedPiece& sourced : pieces) {
    // The suffix is kept because ffmpeg picks the container format from the output's name; another
    // one would change the bytes.
    const QString single = work_.filePath("single." + QFileInfo(sourced.piece.target).suffix());
    ASSERT_EQ(run_ffmpeg_cut(sourced.source, single, sourced.piece.start, sourced.piece.end),
              CutResult::Written);
    EXPECT_EQ(contents(sourced.piece.target), contents(single))
        << sourced.piece.target.toStdString();
    // Removed in each round, so the final listing holds the sources and the group's own pieces
    // only.
    QFile::remove(single);
  }
  EXPECT_EQ(files(), (QStringList{"a.mp3", "a_1.mp3", "a_2.mp3", "b.wav", "b_1.wav", "c d.m4a",
                                  "c d_1.m4a"}));
}

// One source that is no medium, or a piece that would land on any source
// of the child (not only its own), fails the whole child and leaves none of
// its pieces.
TEST_F(GroupCutTest, SeveralSourcesOneBadLeavesNothing) {
  const QString good = copy_of("sine_5s.mp3", "good.mp3");
  const QString text = work_.filePath("text.mp3");
  {
    // The inner scope closes the file, which flushes the text to disk before ffmpeg opens it.
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a medium at all\n");
  }
  // The bad source stands between two good pieces, so both an earlier and a later piece must be
  // gone.
  const std::vector<SourcedPiece> with_text = {{good, {work_.filePath("g_1.mp3"), 0.0, 2.0}},
                                               {text, {work_.filePath("t_1.mp3"), 0.0, 2.0}},
                                               {good, {work_.filePath("g_2.mp3"), 2.0, 4.0}}};
  EXPECT_FALSE(run_ffmpeg_multi_source_cut(with_text).has_value());
  const std::vector<SourcedPiece> onto_second_source = {
      {good, {work_.filePath("g_1.mp3"), 0.0, 2.0}},
      {text, {work_.path() + "/./good.mp3", 0.0, 1.0}}};
  EXPECT_FALSE(run_ffmpeg_multi_source_cut(onto_second_source).has_value());
  EXPECT_EQ(files(), (QStringList{"good.mp3", "text.mp3"}));
  EXPECT_NEAR(probe_seconds_for_test(good), 5.0, 0.1);
}

// Each input names its own source, and none can be read as an option.
TEST_F(GroupCutTest, SeveralSourcesEachInputItsOwnSafePath) {
  const QStringList command = multi_source_cut_command(
      "ffmpeg", std::vector<SourcedPiece>{{"-a.mp3", {"/o/a_1.mp3", 0.0, 1.0}},
                                          {"http:b.mp3", {"/o/b_1.mp3", 0.0, 1.5}}});
  const QString cwd = QDir::currentPath();
  const qsizetype first = command.indexOf(QDir(cwd).filePath("-a.mp3"));
  const qsizetype second = command.indexOf(QDir(cwd).filePath("http:b.mp3"));
  // indexOf gives -1 for a missing path and index 0 is the program, so a real input lies above 0.
  // The slice below relies on both checks.
  ASSERT_GT(first, 0);
  ASSERT_GT(second, first);
  // Options ahead of "-i" apply to that input alone, so each source carries its own range, written
  // with three decimals: 1.5 becomes 1.500.
  EXPECT_EQ(command.mid(second - 5, 5), (QStringList{"-ss", "0.000", "-to", "1.500", "-i"}));
  EXPECT_EQ(command.count("-map"), 2);
}

}  // namespace
}  // namespace mediasplit
