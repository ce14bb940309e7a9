// The silence method: its entries, its cutter over frame energies, and generated sound with known
// silences.
#include "plan/silence_method.h"

#include <cmath>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFileInfo>

#include "media/user_error.h"
#include "plan/file_plan.h"
#include "support/test_media.h"

namespace mediasplit {
namespace {

template <typename Call>
QString user_error_of(Call&& call) {
  try {
    call();
  } catch (const UserError& error) {
    return error.message();
  }
  return {};
}

// --- The rule read from the entries -------------------------------------------

TEST(SilenceRule, ReadsTheEntriesAndRejectsValuesOutOfRange) {
  const struct {
    QString min_silence, db, min_piece;
    std::optional<SilenceRule> expected;  // nullopt: a UserError
  } cases[] = {
      {"0.5", "-35", "1.0", SilenceRule{0.5, -35.0, 1.0}},
      {"", "", "", SilenceRule{0.5, -35.0, 1.0}},  // empty entries take the defaults
      {"2", "-50.5", "0", SilenceRule{2.0, -50.5, 0.0}},
      {"abc", "-35", "1", std::nullopt},
      {"0", "-35", "1", std::nullopt},
      {"-1", "-35", "1", std::nullopt},
      {"0.5", "0", "1", std::nullopt},
      {"0.5", "6", "1", std::nullopt},
      {"0.5", "-35", "-1", std::nullopt},
      {"0.5", "nan", "1", std::nullopt},
  };
  for (const auto& c : cases) {
    SplitSettings settings;
    settings.min_silence_text = c.min_silence;
    settings.silence_db_text = c.db;
    settings.min_piece_text = c.min_piece;
    SCOPED_TRACE((c.min_silence + " " + c.db + " " + c.min_piece).toStdString());
    if (c.expected) {
      EXPECT_EQ(silence_rule(settings), *c.expected);
    } else {
      EXPECT_FALSE(user_error_of([&] { silence_rule(settings); }).isEmpty());
    }
  }
}

// --- The cutter over frame energies -------------------------------------------

constexpr std::int64_t kLoud = 100000000;  // about -10 dBFS
constexpr std::int64_t kQuiet = 1000;      // about -60 dBFS

// Frames of 10 ms: "L" loud for `n` frames, "Q" quiet.
std::vector<std::int64_t> frames(std::initializer_list<std::pair<char, int>> runs) {
  std::vector<std::int64_t> energies;
  for (const auto& [kind, n] : runs) {
    energies.insert(energies.end(), static_cast<std::size_t>(n), kind == 'L' ? kLoud : kQuiet);
  }
  return energies;
}

TEST(CutAtSilences, AllQuietIsAnErrorAndAllLoudIsOnePiece) {
  EXPECT_FALSE(user_error_of([] {
                 _cut_at_silences(frames({{'Q', 300}}), 10, 3.0, {});
               }).isEmpty());
  EXPECT_FALSE(user_error_of([] { _cut_at_silences({}, 10, 0.0, {}); }).isEmpty());
  const auto plan = _cut_at_silences(frames({{'L', 300}}), 10, 3.0, {});
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_DOUBLE_EQ(plan[0].start, 0.0);
  EXPECT_DOUBLE_EQ(plan[0].end, 3.0);
}

TEST(CutAtSilences, ShortPieceJoinsAcrossItsShorterSilence) {
  // Pieces: [0, 2.3] [2.3, 2.95] [2.95, 5.4]: the middle one is short; the
  // silence before it (0.6 s) is shorter than the one after (0.7 s).
  const auto energies = frames({{'L', 200}, {'Q', 60}, {'L', 30}, {'Q', 70}, {'L', 200}});
  const auto plan = _cut_at_silences(energies, 10, 5.6, {});
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_NEAR(plan[0].end, 3.25, 1e-9);
  // With no minimum every silence is cut.
  EXPECT_EQ(_cut_at_silences(energies, 10, 5.6, SilenceRule{0.5, -35.0, 0.0}).size(), 3u);
  // A short last piece has one neighbour only.
  const auto tail = _cut_at_silences(frames({{'L', 200}, {'Q', 60}, {'L', 10}}), 10, 2.7, {});
  ASSERT_EQ(tail.size(), 1u);
  EXPECT_NEAR(tail[0].end, 2.7, 1e-9);
}

// --- Generated sound with known silences, through ffmpeg ------------------------

struct Loud {
  double start;
  double end;
  bool noise;  // a noise burst, else a 440 Hz tone
};

struct SilenceCase {
  const char* name;
  double duration;
  std::vector<Loud> loud;
  double floor_amplitude;  // the "silence" between the stretches
  bool filled;             // the floor is sound to the rule (else: silence)
  SilenceRule rule;
  // The cuts a merge leaves (empty: every long silence is cut).
  std::optional<std::vector<double>> expected_cuts;
};

QString sound_expression(const SilenceCase& c) {
  QString expr = QStringLiteral("%1*sin(2*PI*300*t)").arg(c.floor_amplitude);
  if (c.filled && c.floor_amplitude < 0.005) {
    expr += QStringLiteral("+0.0316*sin(2*PI*50*t)");  // a -30 dB hum
  }
  for (const Loud& stretch : c.loud) {
    expr += QStringLiteral("+between(t,%1,%2)*%3")
                .arg(stretch.start)
                .arg(stretch.end)
                .arg(stretch.noise ? QStringLiteral("0.4*(2*random(0)-1)")
                                   : QStringLiteral("0.5*sin(2*PI*440*t)"));
  }
  return expr;
}

QString generated_sound(const SilenceCase& c) {
  const QString filter =
      QStringLiteral("aevalsrc='%1':s=44100:d=%2").arg(sound_expression(c)).arg(c.duration);
  const QString tag = QString::fromLatin1(
      QCryptographicHash::hash(filter.toUtf8(), QCryptographicHash::Sha1).toHex().left(10));
  return testing::test_media(
      QStringLiteral("silence_%1_%2.m4a").arg(QString::fromLatin1(c.name), tag),
      {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), filter,
       QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
       QStringLiteral("128k")});
}

class SilenceMethodOnSound : public ::testing::TestWithParam<SilenceCase> {};

// Frames at the edge of a stretch, and the codec's smear, blur each edge.
constexpr double kEdge = 0.05;

TEST_P(SilenceMethodOnSound, CutsInsideEveryLongSilenceAndNowhereElse) {
  const SilenceCase& c = GetParam();
  SplitSettings settings;
  settings.split_method = SplitMethod::Silence;
  settings.min_silence_text = QString::number(c.rule.min_silence_s);
  settings.silence_db_text = QString::number(c.rule.silence_db);
  settings.min_piece_text = QString::number(c.rule.min_piece_s);
  const QString media = generated_sound(c);
  const FilePlan plan = plan_single_file(settings, media, std::nullopt);
  ASSERT_FALSE(plan.pieces.empty());

  // Pieces touch; sound before the first and after the last is dropped.
  for (std::size_t i = 1; i < plan.pieces.size(); ++i) {
    EXPECT_DOUBLE_EQ(plan.pieces[i].start, plan.pieces[i - 1].end);
  }
  const double sound_start = c.filled ? 0.0 : c.loud.front().start;
  const double sound_end = c.filled ? c.duration : c.loud.back().end;
  EXPECT_NEAR(plan.pieces.front().start, sound_start, kEdge);
  EXPECT_NEAR(plan.pieces.back().end, sound_end, kEdge);
  for (const PlannedPiece& piece : plan.pieces) {
    EXPECT_GE(piece.end - piece.start, c.rule.min_piece_s - 1e-6);
    EXPECT_EQ(QFileInfo(piece.target).fileName(), QStringLiteral("%1_part%2.m4a")
                                                      .arg(QFileInfo(media).completeBaseName())
                                                      .arg(&piece - plan.pieces.data() + 1));
  }

  std::vector<double> cuts;
  for (std::size_t i = 1; i < plan.pieces.size(); ++i) {
    cuts.push_back(plan.pieces[i].start);
  }
  // The silences between the stretches, unless the floor fills them.
  std::vector<std::pair<double, double>> long_silences;
  if (!c.filled) {
    for (std::size_t i = 1; i < c.loud.size(); ++i) {
      const double from = c.loud[i - 1].end;
      const double to = c.loud[i].start;
      if (to - from >= c.rule.min_silence_s) {
        long_silences.emplace_back(from, to);
      }
    }
  }
  for (const double cut : cuts) {
    const bool inside = std::any_of(long_silences.begin(), long_silences.end(), [&](auto s) {
      return cut > s.first + kEdge && cut < s.second - kEdge;
    });
    EXPECT_TRUE(inside) << "cut at " << cut << " lies in no long silence";
  }
  if (c.expected_cuts) {
    ASSERT_EQ(cuts.size(), c.expected_cuts->size());
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      EXPECT_NEAR(cuts[i], (*c.expected_cuts)[i], kEdge);
    }
  } else {
    for (const auto& [from, to] : long_silences) {
      const bool cut =
          std::any_of(cuts.begin(), cuts.end(), [&](double at) { return at > from && at < to; });
      EXPECT_TRUE(cut) << "silence " << from << "-" << to << " is left uncut";
    }
  }
}

const SilenceRule kDefaultRule;

INSTANTIATE_TEST_SUITE_P(
    GeneratedSound, SilenceMethodOnSound,
    ::testing::Values(
        SilenceCase{"short_ignored",
                    6.0,
                    {{0.0, 2.0, false}, {2.3, 4.0, true}, {4.2, 6.0, false}},
                    0.001,
                    false,
                    kDefaultRule,
                    std::vector<double>{}},
        SilenceCase{"long_cut",
                    12.0,
                    {{0.0, 2.0, false},
                     {2.8, 4.5, true},
                     {5.5, 6.5, false},
                     {8.5, 9.3, true},
                     {9.5, 12.0, false}},
                    0.001,
                    false,
                    kDefaultRule,
                    std::nullopt},
        SilenceCase{"hum_kept",
                    8.0,
                    {{0.5, 2.5, false}, {3.5, 5.0, true}, {7.0, 7.5, false}},
                    0.001,
                    true,
                    kDefaultRule,
                    std::vector<double>{}},
        SilenceCase{"short_pieces_merged",
                    9.0,
                    // [0.5, 1.3] joins the next piece; [4.3, 5.2] joins across
                    // its shorter silence (0.6 s before, 0.8 s after).
                    {{0.5, 0.8, false}, {1.8, 4.0, true}, {4.6, 4.8, false}, {5.6, 8.0, true}},
                    0.001,
                    false,
                    kDefaultRule,
                    std::vector<double>{5.2}},
        SilenceCase{"edges_dropped",
                    10.0,
                    {{1.5, 4.0, true}, {6.0, 8.0, false}},
                    0.001,
                    false,
                    kDefaultRule,
                    std::vector<double>{5.0}},
        SilenceCase{"length_chosen",
                    10.0,
                    // Under a minimum of 1.5 s the 1.2 s silence stays inside a piece.
                    {{0.0, 2.0, false}, {3.2, 5.0, true}, {7.0, 10.0, false}},
                    0.001,
                    false,
                    SilenceRule{1.5, -45.0, 1.0},
                    std::vector<double>{6.0}},
        SilenceCase{"level_chosen",
                    10.0,
                    // A floor at -43 dB RMS is silence under -35 dB, sound under -45 dB.
                    {{1.0, 2.0, false}, {3.2, 5.0, true}, {7.0, 9.0, false}},
                    0.01,
                    true,
                    SilenceRule{0.5, -45.0, 1.0},
                    std::vector<double>{}},
        SilenceCase{"level_default",
                    10.0,
                    {{1.0, 2.0, false}, {3.2, 5.0, true}, {7.0, 9.0, false}},
                    0.01,
                    false,
                    kDefaultRule,
                    std::nullopt}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace mediasplit
