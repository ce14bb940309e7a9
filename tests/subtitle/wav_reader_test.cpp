// Tests the WAV reader on plain, extensible, truncated, streamed and broken files.
#include "subtitle/wav_reader.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "media/user_error.h"
#include "subtitle/pcm_wav_builder.h"

namespace mediasplit {
namespace {

using namespace mediasplit::testing;

// Each test gets a fixture object of its own, and with it a temporary directory that goes away
// with the files in it when the fixture is destroyed.
class WavReaderTest : public ::testing::Test {
 protected:
  // Returns the full path so that the call can stand inside the reader's constructor. The default
  // name will do where a test writes one file; the table tests pass a name for each case.
  QString write(const QByteArray& bytes, const QString& name = QStringLiteral("in.wav")) {
    const QString path = dir_.filePath(name);
    write_bytes(path, bytes);
    return path;
  }

  // Every byte the reader delivers, in blocks of `frames` sample frames.
  static QByteArray read_all(WavReader& reader, qint64 frames) {
    QByteArray all;
    QByteArray block;
    // Ends at the first count that is not positive, so a reader that stops early gives a result
    // that is too short, which the callers' comparisons catch.
    while (reader.read_frames(frames, block) > 0) {
      all += block;
    }
    return all;
  }

  QTemporaryDir dir_;
};

TEST_F(WavReaderTest, PlainMonoHeaderAndFramesInOrder) {
  // Five 16-bit samples make 10 bytes. read_frames takes frames but returns bytes, so asking for 2
  // frames at a time gives 4, 4, 2 and then 0.
  const QByteArray samples = pcm16_bytes({1, -2, 3, -4, 5});
  WavReader reader(write(
      riff_file(riff_chunk("fmt ", fmt_body(1, 1, 16000, 16)) + riff_chunk("data", samples))));
  EXPECT_EQ(reader.header().rate, 16000);
  EXPECT_EQ(reader.header().sample_width, 2);
  EXPECT_EQ(reader.header().channels, 1);
  EXPECT_EQ(reader.header().frame_count, 5);

  QByteArray block;
  EXPECT_EQ(reader.read_frames(2, block), 4);
  EXPECT_EQ(block, samples.left(4));
  EXPECT_EQ(reader.read_frames(2, block), 4);
  EXPECT_EQ(reader.read_frames(2, block), 2);  // the shorter last block
  EXPECT_EQ(block, samples.mid(8));
  // At the end the block must be emptied too, not left holding the last two bytes.
  EXPECT_EQ(reader.read_frames(2, block), 0);
  EXPECT_TRUE(block.isEmpty());
}

TEST_F(WavReaderTest, EmptyDataChunkHasNoFrames) {
  WavReader reader(write(mono16_wav({})));
  // A file with no sound is valid: it opens without an error and the first read already reports
  // the end.
  EXPECT_EQ(reader.header().frame_count, 0);
  QByteArray block;
  EXPECT_EQ(reader.read_frames(480, block), 0);
}

TEST_F(WavReaderTest, UnknownAndOddSizedChunksAreSkipped) {
  // An odd-sized LIST chunk with its pad byte, an 18-byte fmt chunk (with
  // cbSize) and a trailing chunk after the data.
  const QByteArray samples = pcm16_bytes({7, 8, 9});
  const QByteArray fmt18 = fmt_body(1, 1, 8000, 16) + le16_bytes(0);
  // The 7-byte LIST body is followed by a pad byte that its size leaves out, so a reader that
  // ignored the pad would look for "fmt " one byte early. The trailing 9-byte chunk must not leak
  // into the sound, which stays at 3 frames or 6 bytes.
  WavReader reader(
      write(riff_file(riff_chunk("LIST", QByteArray("INFOabc", 7)) + riff_chunk("fmt ", fmt18) +
                      riff_chunk("fact", le32_bytes(3)) + riff_chunk("data", samples) +
                      riff_chunk("id3 ", QByteArray(9, 'x')))));
  EXPECT_EQ(reader.header().rate, 8000);
  EXPECT_EQ(reader.header().frame_count, 3);
  EXPECT_EQ(read_all(reader, 100), samples);
}

TEST_F(WavReaderTest, ExtensiblePcmStereo24Bit) {
  // A stereo frame of 24-bit samples takes 2 × 3 = 6 bytes, so these 29 bytes hold 4 frames with 5
  // bytes left over.
  const QByteArray data(6 * 4 + 5, '\x11');  // four whole stereo frames and a partial one
  WavReader reader(write(riff_file(riff_chunk("fmt ", extensible_fmt_body(1, 2, 48000, 24)) +
                                   riff_chunk("data", data))));
  EXPECT_EQ(reader.header().sample_width, 3);
  EXPECT_EQ(reader.header().channels, 2);
  EXPECT_EQ(reader.header().frame_count, 4);
  // Blocks of 3 frames give 18 bytes and then 6; the 5 bytes of the partial frame are never
  // delivered.
  EXPECT_EQ(read_all(reader, 3), data.left(24));
}

TEST_F(WavReaderTest, SizesPastTheEndReadToTheEndOfTheFile) {
  // Eight bytes of sound are really there. Both cases declare more, so the frame count of 4 can
  // only come from the length of the file.
  const QByteArray samples = pcm16_bytes({1, 2, 3, 4});
  const QByteArray fmt = riff_chunk("fmt ", fmt_body(1, 1, 16000, 16));
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case cases[] = {
      // As FFmpeg writes it to a pipe: both sizes left at 0xFFFFFFFF.
      {"streamed", riff_file(fmt + riff_chunk("data", samples, 0xFFFFFFFF), 0xFFFFFFFF)},
      {"truncated", riff_file(fmt + riff_chunk("data", samples, 1000))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WavReader reader(write(c.bytes, QString::fromLatin1(c.name) + ".wav"));
    EXPECT_EQ(reader.header().frame_count, 4);
    EXPECT_EQ(read_all(reader, 3), samples);
  }
}

TEST_F(WavReaderTest, WavStreamedByFfmpegThroughAPipe) {
  // Written to a pipe, ffmpeg cannot seek back: both sizes stay 0xFFFFFFFF.
  const QString path = dir_.filePath(QStringLiteral("streamed.wav"));
  QProcess ffmpeg;
  ffmpeg.setStandardInputFile(QProcess::nullDevice());
  // Standard output is a regular file here, but ffmpeg's "pipe:" protocol treats it as a stream it
  // cannot seek in, so the header is not patched at the end.
  ffmpeg.setStandardOutputFile(path);
  ffmpeg.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
               {"-loglevel", "error", "-f", "lavfi", "-i", "sine=duration=1:sample_rate=16000",
                "-ac", "1", "-c:a", "pcm_s16le", "-f", "wav", "pipe:1"});
  // Waits without a time limit, yet returns false at once if ffmpeg could not be started, so a
  // missing program fails here and not in the reader.
  ASSERT_TRUE(ffmpeg.waitForFinished(-1));
  ASSERT_EQ(ffmpeg.exitCode(), 0);

  WavReader reader(path);
  EXPECT_EQ(reader.header().rate, 16000);
  EXPECT_EQ(reader.header().sample_width, 2);
  EXPECT_EQ(reader.header().frame_count, 16000);
  EXPECT_EQ(read_all(reader, 480).size(), 32000);
}

TEST_F(WavReaderTest, BadFilesFailWithAClearMessage) {
  const QByteArray fmt = riff_chunk("fmt ", fmt_body(1, 1, 16000, 16));
  const QByteArray data = riff_chunk("data", pcm16_bytes({1, 2}));
  struct Case {
    const char* name;
    QByteArray bytes;
    QString message_part;
  };
  // Each entry has to reach its own check. "fmt_cut_off" keeps the 8-byte chunk header and 6 of 16
  // body bytes, while "short_fmt" is a whole chunk whose body has only 10. In "chunk_past_end" the
  // LIST chunk claims 5000 bytes, so skipping it also jumps over the data chunk behind it and the
  // complaint is about missing data.
  const Case cases[] = {
      {"empty_file", QByteArray(), "不是 WAV 文件"},
      {"text_file", QByteArray("hello, this is not audio at all"), "不是 WAV 文件"},
      {"riff_but_avi", QByteArray("RIFF\x04\0\0\0AVI ", 12), "不是 WAV 文件"},
      {"float_samples", riff_file(riff_chunk("fmt ", fmt_body(3, 1, 16000, 32)) + data),
       "仅支持 PCM"},
      {"extensible_float",
       riff_file(riff_chunk("fmt ", extensible_fmt_body(3, 1, 16000, 32)) + data), "仅支持 PCM"},
      {"short_fmt", riff_file(riff_chunk("fmt ", QByteArray(10, '\0')) + data), "fmt 块不完整"},
      {"fmt_cut_off", riff_file(riff_chunk("fmt ", QByteArray(16, '\0')).left(14)), "fmt 块不完整"},
      {"no_fmt", riff_file(data), "data 块位于 fmt 块之前"},
      {"no_chunks", riff_file(QByteArray()), "缺少 fmt 块"},
      {"no_data", riff_file(fmt), "缺少 data 块"},
      {"chunk_past_end", riff_file(fmt + riff_chunk("LIST", QByteArray(4, 'x'), 5000) + data),
       "缺少 data 块"},
      {"zero_channels", riff_file(riff_chunk("fmt ", fmt_body(1, 0, 16000, 16)) + data),
       "声道数为 0"},
      {"zero_bits", riff_file(riff_chunk("fmt ", fmt_body(1, 1, 16000, 0)) + data), "采样位数为 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = write(c.bytes, QString::fromLatin1(c.name) + ".wav");
    try {
      WavReader reader(path);
      // Records the failure without leaving the test, so the remaining cases still run. An
      // exception of a type other than UserError is not caught below and ends the whole loop.
      ADD_FAILURE() << "no error";
    } catch (const UserError& error) {
      EXPECT_TRUE(error.message().contains(c.message_part)) << error.message().toStdString();
    }
  }
}

TEST_F(WavReaderTest, MissingFileFails) {
  try {
    WavReader reader(dir_.filePath(QStringLiteral("absent.wav")));
    ADD_FAILURE() << "no error";
  } catch (const UserError& error) {
    // Compares only the start of the message, so the test does not depend on what follows it.
    EXPECT_TRUE(error.message().startsWith(QStringLiteral("无法打开 WAV 文件"))) << error.what();
  }
}

}  // namespace
}  // namespace mediasplit
