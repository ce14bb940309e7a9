// mediasplit-probe's answers for MP3 files read from their own bytes, against its libavformat
// answers for the same requests, on generated files.
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "probe/mp3_probe.h"
#include "support/generated_media.h"
#include "support/hang_bound.h"
#include "support/test_files.h"
#include "support/test_media.h"
#include "mp3/mp3_source.h"

namespace mediasplit::probe {
namespace {

using mediasplit::testing::hang_bound_ms;
using mediasplit::testing::pink_noise;
using mediasplit::testing::test_media;

// The helper's answer lines to `requests`, all sent to one helper, with
// every request sent to libavformat or not.
QList<QByteArray> helper_answers(const QList<QByteArray>& requests, bool libav_only) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("MEDIASPLIT_WORKER_LIBAV"), libav_only ? "1" : "0");
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral(MEDIASPLIT_PROBE_BINARY), {});
  EXPECT_TRUE(process.waitForStarted(hang_bound_ms(30000)));
  for (const QByteArray& request : requests) {
    process.write(request + '\n');
  }
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(hang_bound_ms(60000)));
  EXPECT_EQ(process.exitCode(), 0);
  QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
  lines.removeLast();  // after the last line's end
  return lines;
}

QByteArray bytes_of_file(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool read_natively(const QString& path) {
  const QByteArray bytes = bytes_of_file(path);
  return read_mp3_source({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                          static_cast<std::size_t>(bytes.size())})
      .has_value();
}

const QStringList kLame{"-c:a", "libmp3lame"};

// Pink noise encoded with `encoding` (LAME at `rate`, `channels`, `seconds`).
struct Encoded {
  const char* name;
  QStringList encoding;
  int rate = 44100;
  int channels = 2;
  double seconds = 1;
};

// A generated file, changed after it was made (none: as made).
enum class Change { none, junk_appended, truncated, ape_tag_appended, emptied };

struct ProbeCase {
  Encoded medium;
  Change change = Change::none;
  bool native = true;  // read without libavformat
};

class Mp3ProbeRealTest : public ::testing::TestWithParam<ProbeCase> {
 protected:
  QTemporaryDir work_;

  QString medium_path() {
    const ProbeCase& probe = GetParam();
    const QString made = pink_noise(QString::fromUtf8(probe.medium.name), probe.medium.encoding,
                                    probe.medium.rate, probe.medium.channels, probe.medium.seconds);
    QByteArray bytes = bytes_of_file(made);
    switch (probe.change) {
      case Change::none:
        return made;
      case Change::junk_appended:
        bytes += QByteArray(700, 'j');
        break;
      case Change::truncated:
        bytes.chop(100);
        break;
      case Change::ape_tag_appended:
        // An APE tag of no items: its footer alone (version 2000, 32 bytes).
        bytes += QByteArray("APETAGEX\xd0\x07\0\0\x20\0\0\0", 16) + QByteArray(16, '\0');
        break;
      case Change::emptied:
        bytes.clear();
        break;
    }
    return mediasplit::testing::write_file(work_.filePath(QStringLiteral("changed.mp3")), bytes);
  }
};

// Each request gets the same line from the file's own bytes as from
// libavformat, and only the files read without libavformat skip it.
TEST_P(Mp3ProbeRealTest, AnswersAsLibavformatAnswers) {
  const QString path = medium_path();
  const QByteArray name = QFile::encodeName(path);
  const QList<QByteArray> requests{name, "keyframes:" + name, "sound:" + name};
  EXPECT_EQ(read_natively(path), GetParam().native);
  const QList<QByteArray> libav = helper_answers(requests, true);
  EXPECT_EQ(helper_answers(requests, false), libav);
  ASSERT_EQ(libav.size(), requests.size());
  for (qsizetype index = 0; index < requests.size(); ++index) {
    const std::optional<std::string> native = mp3_probe_answer(requests[index].toStdString());
    ASSERT_EQ(native.has_value(), GetParam().native) << requests[index].toStdString();
    if (native) {
      EXPECT_EQ(*native, libav[index].toStdString() + "\n");
    }
  }
}

// "cbr64_11k" for "probe_cbr64_11k.mp3", and what was changed.
std::string case_name(const ::testing::TestParamInfo<ProbeCase>& info) {
  static constexpr const char* kChanges[] = {"", "_junk", "_truncated", "_ape", "_emptied"};
  const std::string name = info.param.medium.name;
  return name.substr(6, name.size() - 10) + kChanges[static_cast<int>(info.param.change)];
}

INSTANTIATE_TEST_SUITE_P(
    Files, Mp3ProbeRealTest,
    ::testing::Values(
        // Read without libavformat: CBR, VBR, every rate of MPEG-1, 2 and 2.5, mono and
        // stereo, text tags, from a few frames to ten minutes.
        ProbeCase{
            {"probe_cbr32_8k_mono_06s.mp3", kLame + QStringList{"-b:a", "32k"}, 8000, 1, 0.6}},
        ProbeCase{{"probe_cbr64_11k.mp3", kLame + QStringList{"-b:a", "64k"}, 11025, 2, 1}},
        ProbeCase{{"probe_vbr9_12k_mono.mp3", kLame + QStringList{"-q:a", "9"}, 12000, 1, 2}},
        ProbeCase{{"probe_vbr9_16k.mp3", kLame + QStringList{"-q:a", "9"}, 16000, 2, 0.5}},
        ProbeCase{
            {"probe_cbr64_22k_mono_600s.mp3", kLame + QStringList{"-b:a", "64k"}, 22050, 1, 600}},
        ProbeCase{{"probe_vbr4_24k_mono.mp3", kLame + QStringList{"-q:a", "4"}, 24000, 1, 1.5}},
        ProbeCase{{"probe_vbr0_32k.mp3", kLame + QStringList{"-q:a", "0"}, 32000, 2, 3}},
        ProbeCase{{"probe_cbr128_44k.mp3", kLame + QStringList{"-b:a", "128k"}, 44100, 2, 7}},
        ProbeCase{{"probe_vbr0_44k_fifth.mp3", kLame + QStringList{"-q:a", "0"}, 44100, 2, 0.2}},
        ProbeCase{{"probe_cbr320_48k.mp3", kLame + QStringList{"-b:a", "320k"}, 48000, 2, 2}},
        ProbeCase{{"probe_vbr4_48k_mono.mp3", kLame + QStringList{"-q:a", "4"}, 48000, 1, 4}},
        ProbeCase{
            {"probe_tags.mp3",
             kLame + QStringList{"-b:a", "128k", "-metadata", "title=Größe · 标题", "-metadata",
                                 "artist=Ñandú \"quoted\"", "-metadata", "album=アルバム"},
             44100, 2, 5}},
        // Left to libavformat: 0.05 s are three frames after the Info frame, too few for
        // its probe to be sure of MP3 (at 48 kHz, H.263's probe ties with it and the file
        // fails to open).
        ProbeCase{
            {"probe_vbr0_48k_mono_tiny.mp3", kLame + QStringList{"-q:a", "0"}, 48000, 1, 0.05},
            Change::none,
            false},
        ProbeCase{
            {"probe_cbr32_8k_mono_tiny.mp3", kLame + QStringList{"-b:a", "32k"}, 8000, 1, 0.05},
            Change::none,
            false},
        ProbeCase{{"probe_no_xing.mp3", kLame + QStringList{"-b:a", "128k", "-write_xing", "0"}},
                  Change::none,
                  false},
        ProbeCase{{"probe_id3v1_titled.mp3", kLame + QStringList{"-b:a", "128k", "-write_id3v1",
                                                                 "1", "-metadata", "title=T"}},
                  Change::none,
                  false},
        ProbeCase{{"probe_cbr128_44k.mp3", kLame + QStringList{"-b:a", "128k"}, 44100, 2, 7},
                  Change::ape_tag_appended,
                  false},
        ProbeCase{{"probe_cbr128_44k.mp3", kLame + QStringList{"-b:a", "128k"}, 44100, 2, 7},
                  Change::junk_appended,
                  false},
        ProbeCase{{"probe_vbr0_32k.mp3", kLame + QStringList{"-q:a", "0"}, 32000, 2, 3},
                  Change::truncated,
                  false},
        ProbeCase{{"probe_vbr0_32k.mp3", kLame + QStringList{"-q:a", "0"}, 32000, 2, 3},
                  Change::emptied,
                  false},
        ProbeCase{
            {"probe_wav_named_mp3.mp3", {"-c:a", "pcm_s16le", "-f", "wav"}}, Change::none, false}),
    case_name);

// A cover picture makes a stream of its own, which only libavformat tells.
TEST(Mp3ProbeTest, FilesWithACoverPictureAreLeftToLibavformat) {
  const QString path =
      test_media(QStringLiteral("probe_cover.mp3"), {"-f",
                                                     "lavfi",
                                                     "-i",
                                                     mediasplit::testing::pink_noise_source(2),
                                                     "-f",
                                                     "lavfi",
                                                     "-i",
                                                     "color=c=red:s=32x32:d=1",
                                                     "-frames:v",
                                                     "1",
                                                     "-map",
                                                     "0:a",
                                                     "-map",
                                                     "1:v",
                                                     "-c:a",
                                                     "libmp3lame",
                                                     "-c:v",
                                                     "png",
                                                     "-disposition:v",
                                                     "attached_pic",
                                                     "-id3v2_version",
                                                     "3"});
  const QByteArray name = QFile::encodeName(path);
  const QList<QByteArray> requests{name, "keyframes:" + name, "sound:" + name};
  EXPECT_FALSE(read_natively(path));
  EXPECT_FALSE(mp3_probe_answer(name.toStdString()));
  EXPECT_EQ(helper_answers(requests, false), helper_answers(requests, true));
}

// Paths that name no file, or no absolute one, get libavformat's errors.
TEST(Mp3ProbeTest, RequestsWithoutAReadableFileAreLeftToLibavformat) {
  QTemporaryDir work;
  const QByteArray folder = QFile::encodeName(work.path());
  const QList<QByteArray> requests{folder + "/missing.mp3", "sound:relative.mp3", folder,
                                   "keyframes:" + folder + "/missing.mp3"};
  for (const QByteArray& request : requests) {
    EXPECT_FALSE(mp3_probe_answer(request.toStdString())) << request.toStdString();
  }
  const QList<QByteArray> libav = helper_answers(requests, true);
  EXPECT_EQ(helper_answers(requests, false), libav);
  for (const QByteArray& line : libav) {
    EXPECT_TRUE(line.startsWith("{\"error\":")) << line.toStdString();
  }
}

// A FIFO named like an MP3 file is not waited on: it is no regular file.
TEST(Mp3ProbeTest, AFifoIsNotWaitedOn) {
  QTemporaryDir work;
  const QByteArray fifo = QFile::encodeName(work.filePath(QStringLiteral("pipe.mp3")));
  ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
  EXPECT_FALSE(mp3_probe_answer(fifo.toStdString()));
  EXPECT_FALSE(mp3_probe_answer("sound:" + fifo.toStdString()));
}

}  // namespace
}  // namespace mediasplit::probe
