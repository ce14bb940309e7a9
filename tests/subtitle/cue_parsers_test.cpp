// Tests the SubRip, WebVTT and LRC parsers on tables of well-formed and broken cues.
#include "subtitle/cue_parsers.h"

#include <ostream>
#include <vector>

#include <gtest/gtest.h>

namespace mediasplit {

// Runs the three cue parsers on text held in memory, with each expected list pinning down one
// parsing rule. The SubRip and WebVTT suites share one row type: a row's UTF-16 text becomes a
// QString, goes through the suite's parser, and the resulting list is compared as a whole. The LRC
// tests pass lines that are already split, since that parser takes a list instead of one text.
// Printing overloads must sit in the namespace of the type they print, because gtest finds them by
// argument-dependent lookup.
void PrintTo(const SubtitleItem& item, std::ostream* out) {
  *out << "{" << item.start << ", " << item.end << ", \"" << item.text.toStdString() << "\"}";
}

namespace {

using Items = std::vector<SubtitleItem>;

struct BlockCase {
  // Becomes the suffix of the generated test's name, so it may hold only letters, digits and
  // underscores and must be unique within its suite.
  const char* name;
  // Ends at its first NUL when converted, so a text that contains NUL characters cannot be a row
  // here and needs a QString built by hand.
  const char16_t* text;
  // An empty list means that every block of the text is skipped without an error.
  Items expected;
};

// Without this overload gtest would describe a failing parameter by dumping the raw bytes of the
// struct.
void PrintTo(const BlockCase& c, std::ostream* out) { *out << c.name; }

// Replaces gtest's default numeric suffix, so a failing row can be picked by name in a test filter
// and rows can be reordered without renaming tests.
std::string case_name(const ::testing::TestParamInfo<BlockCase>& info) { return info.param.name; }

QString text_of(const BlockCase& c) { return QString::fromUtf16(c.text); }

class SrtTextTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(SrtTextTest, Reads) { EXPECT_EQ(parse_srt_text(text_of(GetParam())), GetParam().expected); }

// The first row gives 1 * 60 + 2.5 = 62.5 and 65.25; coordinates after the end time are ignored,
// and text lines are trimmed and joined by one space. A time line counts as the first or second
// line of its block, but in third place the block is lost. Only a blank line ends a block, so a
// second cue glued to the first becomes its text. A cue whose end is not after its start is
// dropped. The huge time is 99999999999 * 3600 = 359999999996400 seconds, still finite and
// therefore kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, SrtTextTest,
    ::testing::Values(
        BlockCase{"numbered_block_with_coordinates",
                  u"7\n00:01:02,500 --> 00:01:05,250 X1:10 Y1:20\nHello  \n  world\n",
                  {{62.5, 65.25, "Hello world"}}},
        BlockCase{"blank_lines_of_spaces_and_tabs_separate",
                  u"1\n00:00:01,000 --> 00:00:02,000\na\n \t \n\n\u3000\n2\n00:00:03,000 --> "
                  u"00:00:04,000\nb",
                  {{1, 2, "a"}, {3, 4, "b"}}},
        BlockCase{"time_line_first_without_number",
                  u"00:00:01,000 --> 00:00:02,000\nno number",
                  {{1, 2, "no number"}}},
        BlockCase{"time_line_in_third_place_is_skipped",
                  u"1\nlabel\n00:00:01,000 --> 00:00:02,000\ntext\n\n00:00:03,000 --> "
                  u"00:00:04,000\nkept",
                  {{3, 4, "kept"}}},
        BlockCase{"cues_without_blank_line_form_one_block",
                  u"1\n00:00:01,000 --> 00:00:02,000\na\n2\n00:00:03,000 --> 00:00:04,000\nb",
                  {{1, 2, "a 2 00:00:03,000 --> 00:00:04,000 b"}}},
        BlockCase{"dot_before_fraction", u"00:00:01.5 --> 00:00:02.25\nx", {{1.5, 2.25, "x"}}},
        BlockCase{"time_without_hours_is_skipped", u"00:01,000 --> 00:02,000\nx", {}},
        BlockCase{"cr_only_line_ends",
                  u"1\r00:00:01,000 --> 00:00:02,000\ra\rb\r\r2\r00:00:03,000 --> "
                  u"00:00:04,000\rc\r",
                  {{1, 2, "a b"}, {3, 4, "c"}}},
        BlockCase{
            "crlf_line_ends", u"1\r\n00:00:01,000 --> 00:00:02,000\r\na\r\n\r\n", {{1, 2, "a"}}},
        BlockCase{"leading_blank_lines_and_indent",
                  u"\n\n  \n   1\n 00:00:01,000 --> 00:00:02,000 \n  a  ",
                  {{1, 2, "a"}}},
        BlockCase{"nothing_after_arrow_no_text_or_zero_length_are_skipped",
                  u"00:00:01,000 -->\nx\n\n00:00:02,000 --> 00:00:03,000\n\n00:00:04,000 --> "
                  u"00:00:04,000\nsame\n\n00:00:05,000 --> 00:00:04,000\nbackwards\n\n"
                  u"00:00:06,000 --> 00:00:07,000\nok",
                  {{6, 7, "ok"}}},
        BlockCase{"malformed_time_skips_only_its_cue",
                  u"1\n00:00:0x,000 --> 00:00:02,000\nbad\n\n2\n00:00:03,000 --> "
                  u"00:00:04,000\ngood",
                  {{3, 4, "good"}}},
        BlockCase{"file_order_kept_when_out_of_time_order",
                  u"00:00:05,000 --> 00:00:06,000\nlater\n\n00:00:01,000 --> "
                  u"00:00:09,000\nearlier overlapping",
                  {{5, 6, "later"}, {1, 9, "earlier overlapping"}}},
        BlockCase{"block_without_arrow_is_skipped", u"just words\n\nmore words", {}},
        BlockCase{"markup_is_kept",
                  u"00:00:01,000 --> 00:00:02,000\n<i>a</i>\n{\\an8}b",
                  {{1, 2, "<i>a</i> {\\an8}b"}}},
        BlockCase{"no_break_and_ideographic_spaces_trimmed",
                  u"00:00:01,000 --> 00:00:02,000\u3000\u00a0\n\u3000字幕\u00a0",
                  {{1, 2, QString::fromUtf16(u"字幕")}}},
        BlockCase{"non_finite_times_give_no_item",
                  u"00:00:inf --> 00:00:01,000\na\n\n00:00:00,000 --> 00:00:nan\nb\n\n"
                  u"00:00:00,000 --> 00:00:1e400\nc\n\n0:0:0 --> 99999999999:00:00\nd",
                  {{0, 359999999996400.0, "d"}}},
        BlockCase{"empty_text", u"", {}}),
    case_name);

TEST(SrtTextNul, NulCharactersAreText) {
  QString text = QStringLiteral("00:00:01,000 --> 00:00:02,000\na");
  text += QChar(u'\0');
  // QStringLiteral takes its length from the literal's size, so the NUL in the middle survives.
  // That NUL forms a block of its own: it is not blank, but it has no time line either and adds no
  // item.
  text += QStringLiteral("b\n\n\0\n\n");
  QString expected = QStringLiteral("a");
  expected += QChar(u'\0');
  expected += u'b';
  EXPECT_EQ(parse_srt_text(text), (Items{{1, 2, expected}}));
}

class VttTextTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(VttTextTest, Reads) { EXPECT_EQ(parse_vtt_text(text_of(GetParam())), GetParam().expected); }

// The header block runs to the first blank line, so a cue directly below it is lost with it, while
// the same word as a cue's text is kept. Hours may be left out: 00:02.500 reads as 2.5, and
// 01:00:00.000 as 3600. Settings after the end time do not reach the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, VttTextTest,
    ::testing::Values(
        BlockCase{"header_then_cues_with_identifier_and_settings",
                  u"WEBVTT - title\n\nintro\n00:01.000 --> 00:02.500 align:start position:10%\n"
                  u"Hi\n\n01:00:00.000 --> 01:00:01.000\nthere",
                  {{1, 2.5, "Hi"}, {3600, 3601, "there"}}},
        BlockCase{"cue_right_after_header_is_lost",
                  u"WEBVTT\n00:01.000 --> 00:02.000\nlost\n\n00:03.000 --> 00:04.000\nkept",
                  {{3, 4, "kept"}}},
        BlockCase{
            "lower_case_header_skipped", u"webvtt\n\n00:01.000 --> 00:02.000\nx", {{1, 2, "x"}}},
        BlockCase{"header_word_inside_a_cue_is_text",
                  u"00:01.000 --> 00:02.000\nWEBVTT",
                  {{1, 2, "WEBVTT"}}},
        BlockCase{"note_block_skipped",
                  u"NOTE a comment\nmore\n\n00:01.000 --> 00:02.000\nx",
                  {{1, 2, "x"}}},
        BlockCase{"comma_fraction_also_read", u"00:00:01,5 --> 00:00:02,5\nx", {{1.5, 2.5, "x"}}}),
    case_name);

TEST(LrcLinesTest, DocumentedExample) {
  const QStringList lines = {"[00:01.5]one",   "[00:03.25]two", "[00:03.25]",
                             "[00:02.0]three", "[ar:Someone]",  "[00:10]four"};
  // A cue ends at the time of the next timed line in file order, without sorting: "one" ends at
  // 3.25, not at 2.0. "two" is followed by a line with its own time and vanishes, the empty line
  // gives no cue, and the [ar:] line does not cut "three" short. The last cue has no successor and
  // gets 3 seconds, 10 to 13.
  const Items expected = {{1.5, 3.25, "one"}, {2.0, 10.0, "three"}, {10.0, 13.0, "four"}};
  EXPECT_EQ(parse_lrc_lines(lines), expected);
}

TEST(LrcLinesTest, LinesWithTheSameTimeGiveNoEmptyCue) {
  // The three spellings of 5 seconds are equal as times, so only the last of those lines has any
  // length, from 5 to 6.
  EXPECT_EQ(parse_lrc_lines({"[00:05]a", "[00:05.0]b", "[00:05.000]c", "[00:06]d"}),
            (Items{{5.0, 6.0, "c"}, {6.0, 9.0, "d"}}));
}

TEST(LrcLinesTest, StartsAndTagForms) {
  struct Case {
    const char* line;
    double start;  // negative: the line gives no cue
    const char* text;
  };
  // The start is minutes * 60 + seconds, so 01:05.123 gives 65.123. Only the first tag is taken as
  // a time; a second one stays in the text. A fraction may have one to three digits, minutes one
  // or two, and digits outside ASCII are refused.
  const Case cases[] = {
      {"[01:05.123]a", 65.123, "a"},
      {"[00:12.05]a", 12.05, "a"},
      {"[0:7]a", 7.0, "a"},
      {"[00:75.5]a", 75.5, "a"},  // seconds of 60 or more count as written
      {"[00:01.5][00:02.0]a", 1.5, "[00:02.0]a"},
      {"[00:01]  spaced  ", 1.0, "spaced"},
      {"[00:01:50]a", -1, ""},    // ":" before the fraction
      {"[000:01]a", -1, ""},      // three digits of minutes
      {"[00:01.1234]a", -1, ""},  // four digits of fraction
      {"[offset:500]a", -1, ""},
      {"x[00:01]a", -1, ""},
      {"[00:01.]a", -1, ""},
      {"[\u0660\u0660:\u0660\u0661]a", -1, ""},
  };
  for (const Case& c : cases) {
    const Items items = parse_lrc_lines({QString::fromUtf8(c.line)});
    if (c.start < 0) {
      EXPECT_TRUE(items.empty()) << c.line;
    } else {
      // A line parsed alone is also the last one, so its end is the start plus the fixed 3
      // seconds.
      EXPECT_EQ(items, (Items{{c.start, c.start + 3.0, QString::fromUtf8(c.text)}})) << c.line;
    }
  }
}

TEST(CueFileExtensionTest, LastDotOnLowerCasedUnlessOnlyDotsBefore) {
  // A name made of dots before its last dot, such as ".srt" or "..srt", has no extension, but
  // "a..srt" has one because a letter comes first. A trailing dot gives "." and not an empty
  // string.
  const std::pair<const char*, const char*> cases[] = {
      {"a.srt", ".srt"},  {"a.SRT", ".srt"}, {"talk.Vtt", ".vtt"}, {"a.b.LRC", ".lrc"},
      {"a..srt", ".srt"}, {".srt", ""},      {"..srt", ""},        {"noext", ""},
      {"a.", "."},        {"", ""},
  };
  for (const auto& [name, extension] : cases) {
    EXPECT_EQ(cue_file_extension(QString::fromUtf8(name)), QString::fromUtf8(extension)) << name;
  }
}

}  // namespace
}  // namespace mediasplit
