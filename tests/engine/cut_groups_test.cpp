// Tests command-line length counting and how pieces are grouped under each limit.
#include "engine/cut_groups.h"

#include <vector>

#include <gtest/gtest.h>

#include "media/qstring_printer.h"

namespace mediasplit {
namespace {

TEST(CommandLineChars, QuotesAndEscapesAsWindowsReadsThemBack) {
  const struct {
    QStringList arguments;
    qsizetype chars;
  } cases[] = {
      {{}, 0},
      {{"ffmpeg"}, 6},
      {{"ffmpeg", "-i", "a.mp3"}, 15},
      {{"a b"}, 5},                // "a b"
      {{""}, 2},                   // ""
      {{"say \"hi\""}, 12},        // "say \"hi\""
      {{"C:\\dir x\\"}, 12},       // "C:\dir x\\" : the closing quote doubles the backslash
      {{"a\\\\\"b"}, 10},          // "a\\\\\"b" : backslashes before a quote doubled, quote escaped
      {{"C:\\no\\blanks\\"}, 13},  // unquoted: backslashes stay single
      {{"\t"}, 3},
      {{QStringLiteral("中文 名.mp3")}, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command_line_chars(c.arguments), c.chars) << c.arguments.join('|').toStdString();
  }
}

std::vector<GroupCandidate> pieces_of(int count, double length) {
  std::vector<GroupCandidate> pieces;
  for (int i = 0; i < count; ++i) {
    pieces.push_back({i * length, (i + 1) * length, false});
  }
  return pieces;
}

// A command of a fixed head and one argument per piece of `piece_chars`.
GroupCommand command_of(qsizetype head_chars, qsizetype piece_chars) {
  return [=](std::size_t, std::size_t count) {
    QStringList command{QString(head_chars, QLatin1Char('h'))};
    for (std::size_t i = 0; i < count; ++i) {
      command << QString(piece_chars - 1, QLatin1Char('p'));  // with its separating blank
    }
    return command;
  };
}

std::vector<std::size_t> sizes(const std::vector<CutGroup>& groups) {
  std::vector<std::size_t> counts;
  for (const CutGroup& group : groups) {
    counts.push_back(group.count);
  }
  return counts;
}

TEST(CutGroups, EachLimitEndsAGroupAndEveryPieceLandsOnceInOrder) {
  const struct {
    const char* name;
    std::vector<GroupCandidate> pieces;
    GroupLimits limits;
    GroupCommand command;
    std::vector<std::size_t> sizes;
  } cases[] = {
      {"pieces",
       pieces_of(250, 2.0),
       {100, 1e9, kMaxCommandLineChars},
       command_of(10, 10),
       {100, 100, 50}},
      // 10 pieces of 70 s: 8 fit into 600 s of source.
      {"seconds",
       pieces_of(10, 70.0),
       {100, 600.0, kMaxCommandLineChars},
       command_of(10, 10),
       {8, 2}},
      // 32,767 - 1,000 head leaves room for 105 pieces of 300 characters.
      {"command_line",
       pieces_of(250, 1.0),
       {1000, 1e9, kMaxCommandLineChars},
       command_of(1000, 300),
       {105, 105, 40}},
      // 5 + 10 per piece: three pieces make 35 characters, four make 45.
      {"all_but_one_fit", pieces_of(4, 1.0), {100, 1e9, 40}, command_of(5, 10), {3, 1}},
      {"one_piece_too_long_for_any_group",
       pieces_of(2, 1.0),
       {100, 1e9, 100},
       command_of(50, 200),
       {1, 1}},
      {"one_piece_longer_than_the_seconds",
       pieces_of(2, 700.0),
       {100, 600.0, 100000},
       command_of(5, 5),
       {1, 1}},
      {"zero_pieces_allowed_still_one",
       pieces_of(3, 1.0),
       {0, 1e9, 100000},
       command_of(5, 5),
       {1, 1, 1}},
      {"nothing", {}, {100, 600.0, 100000}, command_of(5, 5), {}},
  };
  for (const auto& c : cases) {
    const std::vector<CutGroup> groups = plan_cut_groups(c.pieces, c.limits, c.command);
    EXPECT_EQ(sizes(groups), c.sizes) << c.name;
    std::size_t next = 0;
    for (const CutGroup& group : groups) {
      EXPECT_EQ(group.first, next) << c.name;
      EXPECT_FALSE(group.alone) << c.name;
      if (group.count > 1) {
        EXPECT_LE(command_line_chars(c.command(group.first, group.count)),
                  c.limits.max_command_chars)
            << c.name;
      }
      next += group.count;
    }
    EXPECT_EQ(next, c.pieces.size()) << c.name;
  }
}

// The span a group reads counts, not the sum of its pieces: subtitle cues
// that overlap or come out of order still bound the source read.
TEST(CutGroups, SecondsAreTheSpanReadFromTheSource) {
  const std::vector<GroupCandidate> pieces = {
      {100.0, 110.0, false}, {50.0, 60.0, false}, {600.0, 640.0, false}, {55.0, 58.0, false}};
  const std::vector<CutGroup> groups =
      plan_cut_groups(pieces, {100, 100.0, kMaxCommandLineChars}, command_of(5, 5));
  EXPECT_EQ(sizes(groups), (std::vector<std::size_t>{2, 1, 1}));
}

TEST(CutGroups, PiecesCutAloneGetAGroupOfTheirOwnAndSplitTheRuns) {
  std::vector<GroupCandidate> pieces = pieces_of(7, 1.0);
  pieces[0].cut_alone = true;
  pieces[3].cut_alone = true;
  pieces[4].cut_alone = true;
  const std::vector<CutGroup> groups =
      plan_cut_groups(pieces, {100, 600.0, kMaxCommandLineChars}, command_of(5, 5));
  ASSERT_EQ(groups.size(), 5U);
  const std::vector<std::pair<std::size_t, bool>> expected = {
      {1, true}, {2, false}, {1, true}, {1, true}, {2, false}};
  for (std::size_t i = 0; i < groups.size(); ++i) {
    EXPECT_EQ(groups[i].count, expected[i].first) << i;
    EXPECT_EQ(groups[i].alone, expected[i].second) << i;
  }
  EXPECT_EQ(groups[4].first, 5U);
}

}  // namespace
}  // namespace mediasplit
