// MP3 pieces copied by ffmpeg play exactly their planned samples on every path; encoded again, they
// keep their bitrate.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "media/exact_sound_cut.h"
#include "media/group_cut.h"
#include "media/media_ops.h"
#include "media/segment_cut.h"
#include "support/generated_media.h"
#include "support/hang_bound.h"
#include "support/test_media.h"
#include "mp3/mp3_frames.h"
#include "qstring_printer.h"

namespace mediasplit {
namespace {

using testing::test_media;

// The samples of `path` as 16-bit mono at its own rate, decoded by ffmpeg.
QByteArray decoded_samples(const QString& path) {
  QProcess process;
  process.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                {"-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-ac", "1", "-"});
  EXPECT_TRUE(process.waitForFinished(testing::hang_bound_ms(30000)));
  return process.readAllStandardOutput();
}

struct Medium {
  const char* name;
  int rate;
  QStringList encoding;  // ffmpeg's arguments for the encoder
};

// Pink noise, so that frames borrow from the bit reservoir of the ones
// before them, as music does.
QString noise_mp3(const Medium& medium) {
  return testing::pink_noise(
      QStringLiteral("pink_20s_%1.mp3").arg(QString::fromLatin1(medium.name)), medium.encoding,
      medium.rate, 2);
}

const Medium kMedia[] = {
    {"cbr_44k", 44100, {"-c:a", "libmp3lame", "-b:a", "128k"}},
    {"vbr_48k", 48000, {"-c:a", "libmp3lame", "-q:a", "4"}},
};

// The planned ranges, one after another as a pass takes them: a cut at 0,
// one on a frame boundary (LAME's 1,105 samples of delay before frame 100
// starts), one mid-frame, and the last piece to the end and past it, as a
// plan's last piece ends at the probed length, which counts the priming
// and padding. (A piece read back must hold at least half its planned sound.)
std::vector<std::pair<double, double>> planned_ranges(int rate) {
  const double on_boundary = (100.0 * 1152 - 1105) / rate;
  return {{0.0, 2.0}, {on_boundary, 4.0}, {7.123, 9.5}, {18.0, 20.0}, {20.0 - 1.3, 20.1}};
}

enum class Path { Single, SharedInput, InputPerPiece, SegmentPass, SeveralSources };

const char* path_name(Path path) {
  switch (path) {
    case Path::Single:
      return "single cut (--per-piece)";
    case Path::SharedInput:
      return "shared-input group";
    case Path::InputPerPiece:
      return "group of one input per piece";
    case Path::SegmentPass:
      return "segment pass";
    case Path::SeveralSources:
      return "group of several sources";
  }
  return "";
}

class Mp3CopyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // Cuts `pieces` of `source` by `path`; whether every piece was written.
  bool cut(Path path, const QString& source, const std::vector<GroupPiece>& pieces) {
    switch (path) {
      case Path::Single:
        for (const GroupPiece& piece : pieces) {
          if (run_ffmpeg_cut(source, piece.target, piece.start, piece.end) != CutResult::Written) {
            return false;
          }
        }
        return true;
      case Path::SharedInput:
      case Path::InputPerPiece: {
        const auto outcome = run_ffmpeg_group_cut(
            source, pieces,
            path == Path::SharedInput ? GroupForm::SharedInput : GroupForm::InputPerPiece);
        return outcome && std::all_of(outcome->results.begin(), outcome->results.end(),
                                      [](CutResult r) { return r == CutResult::Written; });
      }
      case Path::SegmentPass: {
        const auto outcome = run_ffmpeg_segment_cut(source, pieces, PassSource::Audio);
        return outcome && outcome->results.size() == pieces.size() &&
               std::all_of(
                   outcome->results.begin(), outcome->results.end(),
                   [](const std::optional<CutResult>& r) { return r == CutResult::Written; });
      }
      case Path::SeveralSources: {
        std::vector<SourcedPiece> sourced;
        for (const GroupPiece& piece : pieces) {
          sourced.push_back({source, piece});
        }
        const auto outcome = run_ffmpeg_multi_source_cut(sourced);
        return outcome && std::all_of(outcome->results.begin(), outcome->results.end(),
                                      [](CutResult r) { return r == CutResult::Written; });
      }
    }
    return false;
  }

  QTemporaryDir dir_;
};

// Each piece decodes to the very samples that a decoder of the whole source
// plays over its planned range: the frames that prime the decoder are taken
// and the LAME header's delay and padding trim them away.
TEST_F(Mp3CopyTest, EveryPathPlaysThePlannedSamples) {
  const Path paths[] = {Path::Single, Path::SharedInput, Path::InputPerPiece, Path::SegmentPass,
                        Path::SeveralSources};
  for (const Medium& medium : kMedia) {
    const QString source = noise_mp3(medium);
    const QByteArray samples = decoded_samples(source);
    ASSERT_EQ(samples.size(), 20 * medium.rate * 2) << medium.name;
    for (const Path path : paths) {
      SCOPED_TRACE(std::string(medium.name) + ", " + path_name(path));
      std::vector<GroupPiece> pieces;
      // The segment pass takes pieces one after another only.
      std::vector<std::pair<double, double>> ranges = planned_ranges(medium.rate);
      if (path == Path::SegmentPass) {
        ranges.pop_back();
      }

      for (const auto& [start, end] : ranges) {
        pieces.push_back({dir_.filePath(QStringLiteral("%1_%2_%3.mp3")
                                            .arg(QString::fromLatin1(medium.name))
                                            .arg(static_cast<int>(path))
                                            .arg(pieces.size())),
                          start, end});
      }
      ASSERT_TRUE(cut(path, source, pieces));
      for (const GroupPiece& piece : pieces) {
        SCOPED_TRACE(piece.start);
        const qsizetype first = std::llround(piece.start * medium.rate) * 2;
        const qsizetype last =
            std::min<qsizetype>(std::llround(piece.end * medium.rate) * 2, samples.size());
        const QByteArray played = decoded_samples(piece.target);
        EXPECT_EQ(played.size(), last - first);
        // The header's 12 bits of delay let a piece take some three frames
        // before its start; a VBR frame can borrow from more, so that its
        // first frame may decode a little otherwise. From the next on it is
        // the source's own sound.
        const qsizetype settled = 1152 * 2;
        EXPECT_TRUE(played.mid(settled) == samples.mid(first + settled, last - first - settled));
        if (QString::fromLatin1(medium.name).startsWith(QLatin1String("cbr"))) {
          EXPECT_TRUE(played == samples.mid(first, last - first));
        }
      }
    }
  }
}

std::uint16_t big_endian_16(const QByteArray& bytes, qsizetype at) {
  return static_cast<std::uint16_t>((static_cast<std::uint8_t>(bytes[at]) << 8) |
                                    static_cast<std::uint8_t>(bytes[at + 1]));
}

// The LAME header of every piece carries the checksums a decoder that
// checks them computes: of the music data after the Info frame (a piece
// joined from the segments of a pass kept the first segment's) and of the
// header itself.
TEST_F(Mp3CopyTest, EveryPathWritesTheChecksumsOfItsLameHeader) {
  const Path paths[] = {Path::Single, Path::SharedInput, Path::SegmentPass};
  const Medium& medium = kMedia[0];
  const QString source = noise_mp3(medium);
  for (const Path path : paths) {
    SCOPED_TRACE(path_name(path));
    std::vector<GroupPiece> pieces;
    for (const auto& [start, end] : {std::pair{1.0, 3.5}, {3.5, 7.25}, {7.25, 12.0}}) {
      pieces.push_back(
          {dir_.filePath(QStringLiteral("crc_%1_%2.mp3").arg(static_cast<int>(path)).arg(start)),
           start, end});
    }
    ASSERT_TRUE(cut(path, source, pieces));
    for (const GroupPiece& piece : pieces) {
      SCOPED_TRACE(piece.start);
      QFile file(piece.target);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      const QByteArray bytes = file.readAll();
      const Mp3Bytes all{reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                         static_cast<std::size_t>(bytes.size())};
      const std::optional<Mp3InfoFrame> info = mp3_first_frame(all);
      ASSERT_TRUE(info && info->info && info->lame_at > 0);
      EXPECT_EQ(big_endian_16(bytes, info->lame_at + kLameMusicCrcAt),
                mp3_lame_crc(mp3_music_data(all, *info)));
      EXPECT_EQ(big_endian_16(bytes, info->lame_at + kLameTagCrcAt),
                mp3_lame_crc(all.subspan(
                    static_cast<std::size_t>(info->frame),
                    static_cast<std::size_t>(info->lame_at + kLameTagCrcAt - info->frame))));
    }
  }
}

// An MP3 piece encoded again (where no copy plays its planned samples)
// was written at libmp3lame's 128 kbit/s whatever its source held: it now
// keeps the source's constant bitrate, or a variable one.
TEST(Mp3ReencodeTest, APieceEncodedAgainKeepsItsSourcesBitrate) {
  const struct {
    const char* name;
    const char* file;
    QStringList encoding;
    Mp3Bitrate want;  // kbits 0: any
  } cases[] = {
      {"CBR 64 kbit/s mono", "sine_3s_44k_64k_mono.mp3", {"-ac", "1", "-b:a", "64k"}, {false, 64}},
      {"CBR 192 kbit/s stereo", "sine_3s_44k_192k.mp3", {"-ac", "2", "-b:a", "192k"}, {false, 192}},
      {"VBR", "sine_3s_44k_vbr.mp3", {"-ac", "2", "-q:a", "5"}, {true, 0}},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList make{"-f",   "lavfi",     "-i", "sine=frequency=440:duration=3:sample_rate=44100",
                     "-c:a", "libmp3lame"};
    const QString source = test_media(QString::fromLatin1(c.file), make + c.encoding);
    const GroupPiece piece{dir.filePath(QString::fromLatin1(c.file)), 0.5, 2.5};
    const std::optional<GroupCutOutcome> outcome = run_ffmpeg_exact_sound_cut(
        source, std::span(&piece, 1), lossy_reencoding(source, {"mp3", 44100}, "libmp3lame"));
    ASSERT_TRUE(outcome);
    QFile file(piece.target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(8192);
    const std::optional<Mp3Bitrate> bitrate = mp3_bitrate(
        {reinterpret_cast<const std::uint8_t*>(head.constData()), std::size_t(head.size())});
    ASSERT_TRUE(bitrate);
    EXPECT_EQ(bitrate->variable, c.want.variable);
    if (c.want.kbits > 0) {
      EXPECT_EQ(bitrate->kbits, c.want.kbits);
    }
  }
}

}  // namespace
}  // namespace mediasplit
