// Reads real shapes of ffmpeg's error output, and checks the bounded output keeps head and tail.
#include "media/ffmpeg_log.h"

#include <gtest/gtest.h>

#include "media/bounded_output.h"
#include "qstring_printer.h"

namespace mediasplit {
namespace {

// Shapes of ffmpeg 5.1's error output at "repeat+level+verbose".
const QString kWholeCut = QStringLiteral(
    "[info] Input #0, mp3, from 's.mp3':\n"
    "[info] Output #0, mp3, to 'o.mp3':\n"
    "[verbose] Input file #0 (s.mp3):\n"
    "[verbose]   Input stream #0:0 (audio): 40 packets read (8359 bytes); \n"
    "[verbose]   Total: 40 packets (8359 bytes) demuxed\n"
    "[verbose] Output file #0 (o.mp3):\n"
    "[verbose]   Output stream #0:0 (audio): 39 packets muxed (8150 bytes); \n"
    "[verbose]   Total: 39 packets (8150 bytes) muxed\n"
    "[AVIOContext @ 0x560b142d1340] [verbose] Statistics: 8403 bytes written, 0 seeks\n");

// The level tag decides what is an error: `error`, `fatal` and `panic` lines are collected in
// order, with the tag cut out but a context such as `[mp3 @ 0x55d4]` left in front. A `warning` is
// left out, and so is untagged text, even when it starts with "error:".
TEST(FfmpegLog, ErrorLinesAndMuxedPackets) {
  const struct {
    const char* name;
    QString text;
    QStringList errors;
    // Empty means that no tagged muxed total was found, which differs from 0, a total that was
    // read and counted no packets. A demuxed total leaves it empty.
    std::optional<qint64> packets;
  } cases[] = {
      {"whole_cut", kWholeCut, {}, 39},
      {"full_disk_exit_0",
       "[error] Error writing trailer of small/o.mp3: No space left on device\n"
       "[verbose] Output file #0 (small/o.mp3):\n"
       "[verbose]   Total: 1150 packets (240326 bytes) muxed\n"
       "[error] Error closing file small/o.mp3: No space left on device\n",
       {"Error writing trailer of small/o.mp3: No space left on device",
        "Error closing file small/o.mp3: No space left on device"},
       1150},
      {"context_kept_level_dropped",
       "[mp3 @ 0x55d4] [fatal] broken\n[aac @ 0x1] [panic] worse\n[mp3 @ 0x55d4] [warning] meh\n",
       {"[mp3 @ 0x55d4] broken", "[aac @ 0x1] worse"},
       std::nullopt},
      {"header_only",
       "[verbose] Output file #0 (o.wav):\n[verbose]   Total: 0 packets (0 bytes) muxed\n",
       {},
       0},
      {"demuxed_total_is_not_muxed",
       "[verbose]   Total: 40 packets (8359 bytes) demuxed\n",
       {},
       std::nullopt},
      {"untagged_text_is_no_error",
       "error: something\nTotal: 3 packets (1 bytes) muxed\n",
       {},
       std::nullopt},
      {"nothing", "", {}, std::nullopt},
  };
  // All rows run inside one test and EXPECT does not stop at a failure, so the name is streamed to
  // tell which row broke.
  for (const auto& c : cases) {
    const FfmpegLog log = read_ffmpeg_log(c.text);
    EXPECT_EQ(log.error_lines, c.errors) << c.name;
    EXPECT_EQ(log.muxed_packets, c.packets) << c.name;
  }
}

// The pictures output file #0 muxed, from its per-stream lines: an
// encoder's and a copy's shape; none for sound alone or another output.
TEST(FfmpegLog, MuxedVideoPacketsOfTheFirstOutput) {
  const struct {
    const char* name;
    QString text;
    // 0 means that the output has a video stream which got no packets; empty means that no such
    // stream was reported. In the first row the total is 2, all of it sound, so the count has to
    // come from the video stream's own line.
    std::optional<qint64> pictures;
  } cases[] = {
      {"encoded, none",
       "[verbose] Output file #0 (t.mkv):\n"
       "[verbose]   Output stream #0:0 (video): 0 frames encoded; 0 packets muxed (0 bytes); \n"
       "[verbose]   Output stream #0:1 (audio): 1 frames encoded (288 samples); 2 packets muxed "
       "(603 bytes); \n"
       "[verbose]   Total: 2 packets (603 bytes) muxed\n",
       0},
      {"copied",
       "[verbose] Output file #0 (t.mp4):\n"
       "[verbose]   Output stream #0:0 (video): 25 packets muxed (12345 bytes); \n"
       "[verbose]   Total: 25 packets (12345 bytes) muxed\n",
       25},
      {"sound alone", kWholeCut, std::nullopt},
      {"another output",
       "[verbose] Output file #1 (u.mkv):\n"
       "[verbose]   Output stream #1:0 (video): 3 packets muxed (99 bytes); \n",
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_ffmpeg_log(c.text).muxed_video_packets, c.pictures) << c.name;
  }
}

// An error line displaces the rest: the `[info]` line before it is not part of the reason. Only
// without error lines does the end of the output stand in, also with its level tags removed.
TEST(FfmpegLog, FailureReasonIsTheErrorLinesElseTheLastLines) {
  EXPECT_EQ(ffmpeg_failure_reason("[info] Input #0\n[error] x.mp3: No such file or directory\n"),
            QStringLiteral("x.mp3: No such file or directory"));
  QString many;
  for (int i = 1; i <= 14; ++i) {
    many += QStringLiteral("[info] line %1\n").arg(i);
  }
  EXPECT_EQ(ffmpeg_failure_reason(many),
            QStringLiteral("line 5\nline 6\nline 7\nline 8\nline 9\nline 10\nline 11\nline "
                           "12\nline 13\nline 14"));
  // Untagged text serves as a reason here, trimmed and without its blank lines, though it would
  // not count as an error line.
  EXPECT_EQ(ffmpeg_failure_reason("  plain text \n\n"), QStringLiteral("plain text"));
  EXPECT_EQ(ffmpeg_failure_reason(""), QString());
}

// `feed` takes chunks as they arrive and returns true when one completes a block whose values
// differ from the block before. The calls share one object, so their order matters.
TEST(ProgressBlocks, OnlyABlockWithChangedValuesIsProgress) {
  ProgressBlocks blocks;
  EXPECT_FALSE(blocks.feed("total_size=462\nout_time_us=16576\n"));  // not ended yet
  // The `progress=` line ends the block. Nothing came before this first one, so its values count
  // as changed.
  EXPECT_TRUE(blocks.feed("speed=N/A\nprogress=continue\n"));
  // The same values again, only the speed sinks: ffmpeg is stuck.
  EXPECT_FALSE(blocks.feed("total_size=462\nout_time_us=16576\nspeed=0.5x\nprogress=continue\n"));
  // Split anywhere, even inside a line.
  EXPECT_FALSE(blocks.feed("total_size=9"));
  // The pieces join across calls: `total_size=9` and `00` are read as 900, and the block stays
  // open until the rest of `progress` arrives.
  EXPECT_FALSE(blocks.feed("00\nout_time_us=20000\nprogr"));
  // The carriage return before the line end must not spoil the match.
  EXPECT_TRUE(blocks.feed("ess=continue\r\n"));
  EXPECT_FALSE(blocks.feed(QByteArray(200000, 'x')));  // no line end: dropped, not kept
  // The leading newline ends the overlong line, so reading resumes cleanly after it.
  // `progress=end` closes a block just as `continue` does, and 1000 differs from the earlier 900.
  EXPECT_TRUE(blocks.feed("\ntotal_size=1000\nprogress=end\n"));
}

TEST(BoundedOutput, KeepsTheFirstAndTheLastPart) {
  // The limit applies to each part, so up to 4 first and 4 last bytes are held, 8 in all.
  BoundedOutput small(4);
  small.append("abc");
  small.append("de");
  EXPECT_EQ(small.bytes(), QByteArray("abcde"));
  small.append("fgh");
  EXPECT_EQ(small.bytes(), QByteArray("abcdefgh"));  // nothing dropped yet
  // Ten bytes no longer fit: `abcd` stays as the head, the tail moves on to `ghij`, and `ef` gives
  // way to the gap mark.
  small.append("ij");
  EXPECT_EQ(small.bytes(), QByteArray("abcd\n…\nghij"));
  small.append(QByteArray(1000, 'z') + "END!");
  EXPECT_EQ(small.bytes(), QByteArray("abcd\n…\nEND!"));
  // Dropped bytes are counted and the gap mark is not: 10 bytes before, then 1000 and 4 more.
  EXPECT_EQ(small.total_bytes(), 1014);
}

}  // namespace
}  // namespace mediasplit
