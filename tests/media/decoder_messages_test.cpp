// Which error lines of a re-encode say that its piece is broken: not those of its input's decoders.
#include "media/decoder_messages.h"

#include <gtest/gtest.h>

namespace mediasplit {
namespace {

// `kept` is true when the line still counts against the piece, and false when it is passed over as
// noise from decoding the input.
struct LineCase {
  const char* name;
  const char* line;
  bool kept;
};

// gtest finds this overload by argument-dependent lookup. Without it, a failing row would be
// printed as the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ReencodeErrorLines : public ::testing::TestWithParam<LineCase> {};

// The name in brackets does not settle a row: `[mp3float]` is dropped for the codec `mp3` though
// the names differ, while the `[aac]` NaN line is kept though `aac` is an input codec, since the
// encoder logs under that name too.
TEST_P(ReencodeErrorLines, OnlyTheDecodersOwnArePassedOver) {
  const LineCase& c = GetParam();
  const QStringList input_codecs = {QStringLiteral("h264"), QStringLiteral("mp3"),
                                    QStringLiteral("aac")};
  // One line goes in, so the result holds one line or none, and its size alone tells which.
  const QStringList kept = without_decoder_messages({QString::fromUtf8(c.line)}, input_codecs);
  EXPECT_EQ(kept.size(), c.kept ? 1 : 0);
}

// The row's name becomes part of the test's name, so it must be unique and keep to letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ReencodeErrorLines,
    ::testing::Values(
        LineCase{"h264_after_a_seek", "[h264 @ 0x55d4a0c2e240] co located POCs unavailable", false},
        LineCase{"h264_reference_missing", "[h264 @ 0x55d4a0c2e240] mmco: unref short failure",
                 false},
        LineCase{"mp3_decoder_by_its_own_name", "[mp3float @ 0x5600aa] Header missing", false},
        LineCase{"the_muxer",
                 "[mp4 @ 0x55d4a0c2e240] Application provided invalid, non "
                 "monotonically increasing dts to muxer",
                 true},
        LineCase{"the_encoder", "[libx264 @ 0x55d4a0c2e240] broken ffmpeg default settings", true},
        LineCase{"the_trailer", "Error writing trailer of piece.ts: No space left on device", true},
        LineCase{"a_decoder_of_no_input_codec", "[hevc @ 0x55d4a0c2e240] Invalid NAL unit", true},
        LineCase{"ffmpeg_on_a_refused_packet",
                 "Error while decoding stream #0:0: Invalid data found when processing input",
                 false},
        LineCase{"an_input_parser", "[NULL @ 0x55d4a0c2e240] missing picture in access unit",
                 false},
        LineCase{"the_aac_encoder_named_as_its_decoder",
                 "[aac @ 0x55d4a0c2e240] Input contains (near) NaN/+-Inf", true},
        LineCase{"ffmpeg_on_a_failed_encoder", "Error while encoding stream #0:1", true}),
    [](const ::testing::TestParamInfo<LineCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace mediasplit
