/*
 * Checks that transcript lines are laid on the stretch of a recording in which they are spoken,
 * and that text which does not fit the sound is reported as doubtful. The parameterised tests have
 * sentences read aloud with known line times, analyse the recording once, align a transcript to it
 * and compare the resulting pieces with those times. Recordings are cached by case name and shared
 * between both suites, so one name must stand for the same sentences and voice everywhere. The
 * remaining tests feed the cut-point, scoring, voice, synthesis and MFCC helpers small inputs
 * whose results can be worked out by hand.
 */
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "media/user_error.h"
#include "subtitle/speech_synthesis.h"
#include "subtitle/synthetic_reading.h"
#include "subtitle/word_alignment_p.h"

namespace mediasplit {
namespace {

using testing::AnalysedRecording;
using testing::lines_in_own_piece;
using testing::SpokenLine;
using testing::SyntheticReading;

const QStringList kEnglish = {"The morning train was late again, so we walked to the office.",
                              "My sister keeps three cats, two dogs, and a very old parrot.",
                              "Please close the window before you leave the room.",
                              "The library opens at nine and closes early on Sundays.",
                              "He painted the fence white, then sat down to rest.",
                              "Our neighbours are planning a garden party next week.",
                              "Rain is expected tomorrow, with strong winds in the evening.",
                              "She wrote a long letter to her grandmother in Scotland.",
                              "The children built a castle of sand near the water.",
                              "After dinner, we played cards until midnight.",
                              "The old bridge was closed for repairs last summer.",
                              "Bring a warm coat, because the mountains get cold at night.",
                              "The baker sells fresh bread every morning at six.",
                              "I forgot my umbrella on the bus yesterday.",
                              "The museum has a new exhibition about ancient ships.",
                              "Turn left at the church, and the station is on your right.",
                              "They spent the whole afternoon fishing by the lake.",
                              "The concert was cancelled because the singer was ill.",
                              "We need milk, eggs, butter, and a bag of flour.",
                              "The river flooded the fields after weeks of heavy rain.",
                              "Good night, and thank you for listening."};

// The same 21 sentences in the same order as the English list, so the positions used by
// WrongTranscript suit both languages.
const QStringList kMandarin = {"今天早上的火车又晚点了，我们只好走路去办公室。",
                               "我的妹妹养了三只猫和两只狗。",
                               "离开房间之前，请把窗户关好。",
                               "图书馆九点开门，星期天很早就关门。",
                               "他把篱笆刷成白色，然后坐下来休息。",
                               "我们的邻居下个星期要举办花园聚会。",
                               "明天会下雨，晚上还有大风。",
                               "她给住在乡下的奶奶写了一封长信。",
                               "孩子们在水边用沙子堆了一座城堡。",
                               "吃完晚饭，我们一直打牌到半夜。",
                               "那座老桥去年夏天关闭维修。",
                               "带上厚外套，因为山里晚上很冷。",
                               "面包师每天早上六点卖新鲜的面包。",
                               "我昨天把雨伞忘在公共汽车上了。",
                               "博物馆有一个关于古代船只的新展览。",
                               "在教堂向左转，车站就在你的右边。",
                               "他们整个下午都在湖边钓鱼。",
                               "因为歌手生病了，音乐会取消了。",
                               "我们需要牛奶、鸡蛋、黄油和一袋面粉。",
                               "连续几个星期的大雨之后，河水淹没了田地。",
                               "晚安，谢谢大家的收听。"};

// In seconds. Six of the eight are shorter than the 0.6 s pause that "|" puts inside a line and
// two are longer, so the length of a silence alone does not tell where a line ends.
const std::vector<double> kPauses = {0.15, 0.8, 0.3, 0.55, 0.2, 0.45, 0.7, 0.25};

// The reading is made from the raw sentences, "|" marks included, while the aligner gets each one
// as transcript_line returns it.
QStringList transcript(const QStringList& sentences) {
  QStringList lines;
  for (const QString& sentence : sentences) {
    lines << testing::transcript_line(sentence);
  }
  return lines;
}

// Lines are numbered from 1, as in doubtful_lines, so the table can be read next to a failed
// expectation. A line without a spoken counterpart shows -1.000, which lets the wrong-transcript
// tests pass an empty list. The scores are indexed without a check and must be as many as the
// lines.
QString describe(const ScoredAlignment& result, const std::vector<SpokenLine>& spoken) {
  QString text;
  for (std::size_t i = 0; i < result.lines.size(); ++i) {
    text += QString::asprintf(
        "%2zu piece %7.3f-%7.3f spoken %7.3f-%7.3f score %.2f\n", i + 1, result.lines[i].start,
        result.lines[i].end, i < spoken.size() ? spoken[i].start : -1.0,
        i < spoken.size() ? spoken[i].end : -1.0, result.scores[i].align_score);
  }
  return text;
}

// Pieces follow each other without gap or overlap and cover all speech.
void expect_contiguous_cover(const ScoredAlignment& result, const std::vector<SpokenLine>& spoken) {
  // These two guard the indexing below, but a failed ASSERT leaves only this helper; the calling
  // test goes on.
  ASSERT_EQ(result.lines.size(), spoken.size());
  ASSERT_EQ(result.scores.size(), spoken.size());
  for (std::size_t i = 0; i < result.lines.size(); ++i) {
    EXPECT_LT(result.lines[i].start, result.lines[i].end) << i;
    if (i > 0) {
      // Exact equality on purpose: neighbouring pieces must share the very same boundary value,
      // not two close ones.
      EXPECT_EQ(result.lines[i].start, result.lines[i - 1].end) << i;
    }
  }
  // Only the outer ends are held against the speech here; whether the inner boundaries fall in the
  // right place is counted by lines_in_own_piece.
  EXPECT_LE(result.lines.front().start, spoken.front().start);
  EXPECT_GE(result.lines.back().end, spoken.back().end);
}

struct ReadingCase {
  const char* name;
  QStringList sentences;
  const char* voice;
};

// The readings are made once: espeak-ng and ffmpeg take a while over them.
class WordAlignmentReading : public ::testing::TestWithParam<ReadingCase> {
 protected:
  // The true line times and the audio path, together with what the aligner needs from that audio.
  struct Made {
    SyntheticReading spoken;
    AnalysedRecording recording;
  };
  // The directory and the cache are static, so they outlive the single tests and serve
  // WrongTranscript as well. A returned reference stays good when later readings are added,
  // because std::map does not move its elements. Only the name is looked up: a second case with a
  // known name gets the first one's recording, whatever its sentences are.
  static const Made& made(const ReadingCase& c) {
    static QTemporaryDir dir;
    static std::map<std::string, Made> cache;
    auto found = cache.find(c.name);
    if (found == cache.end()) {
      SyntheticReading spoken =
          testing::make_synthetic_reading(QDir(dir.path()), c.name, c.sentences, c.voice, kPauses);
      // Must come before the next statement, which moves the reading and its path away.
      AnalysedRecording recording = testing::analyse_recording(spoken.path);
      found = cache.emplace(c.name, Made{std::move(spoken), std::move(recording)}).first;
    }
    return found->second;
  }
};

TEST_P(WordAlignmentReading, LinesLandOnTheirOwnWords) {
  const Made& m = made(GetParam());
  const QStringList lines = transcript(GetParam().sentences);
  const ScoredAlignment result =
      align_lines_to_words(lines, m.recording.analysis, m.recording.features);
  expect_contiguous_cover(result, m.spoken.spoken);
  EXPECT_GE(lines_in_own_piece(result.lines, m.spoken.spoken) * 100, lines.size() * 95)
      << qPrintable(describe(result, m.spoken.spoken));
  // The right text raises no doubt.
  EXPECT_EQ(doubtful_lines(result.scores), std::vector<int>{})
      << qPrintable(describe(result, m.spoken.spoken));
}

// Lines 5, 10 and 11 are there to be deleted or swapped.
class WrongTranscript : public WordAlignmentReading {};

TEST_P(WrongTranscript, DeletedOrSwappedLineIsDoubtful) {
  const Made& m = made(GetParam());
  const QStringList lines = transcript(GetParam().sentences);
  // Takes line numbers that count from 1 in the text given to the aligner, both ends included. One
  // doubtful line within the range is enough, and doubts elsewhere are not looked at.
  const auto doubtful_near = [](const std::vector<int>& doubtful, int first, int last) {
    return std::any_of(doubtful.begin(), doubtful.end(),
                       [&](int n) { return n >= first && n <= last; });
  };
  QStringList deleted = lines;
  deleted.removeAt(4);  // line 5 is read but not in the text
  const ScoredAlignment without =
      align_lines_to_words(deleted, m.recording.analysis, m.recording.features);
  EXPECT_TRUE(doubtful_near(doubtful_lines(without.scores), 4, 5))
      << qPrintable(describe(without, {}));
  QStringList swapped = lines;
  swapped.swapItemsAt(9, 10);
  const ScoredAlignment crossed =
      align_lines_to_words(swapped, m.recording.analysis, m.recording.features);
  EXPECT_TRUE(doubtful_near(doubtful_lines(crossed.scores), 9, 12))
      << qPrintable(describe(crossed, {}));
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique
// within a suite. The same string is the cache key and is handed to the maker of the reading.
std::string case_name(const ::testing::TestParamInfo<ReadingCase>& param) {
  return param.param.name;
}

// "|": the reader pauses 0.6 s inside the line, longer than the pause
// between some lines.
const QStringList kEnglishQuirks = {
    "Yes.| I will bring the maps and the tickets tomorrow.",
    "The morning train was late again,| so we walked to the office.",
    "Oh,| that is a lovely garden.",
    "My sister keeps three cats,| two dogs,| and a very old parrot.",
    "No.",
    "Please close the window before you leave the room.",
    "I",
    "Well,| after dinner we played cards until midnight."};

// Holds lines of a single character, one of them without punctuation, next to lines with up to two
// pauses inside. With 7 lines the 95 % rule allows no miss.
const QStringList kMandarinQuirks = {"好。| 我明天把地图和车票带来。",
                                     "今天早上的火车又晚点了，| 我们只好走路去办公室。",
                                     "是。",
                                     "我们需要牛奶、| 鸡蛋、| 黄油和一袋面粉。",
                                     "嗯，| 那座老桥去年夏天关闭维修。",
                                     "好",
                                     "晚安，| 谢谢大家的收听。"};

INSTANTIATE_TEST_SUITE_P(Readings, WordAlignmentReading,
                         ::testing::Values(ReadingCase{"english", kEnglish, "en+f2"},
                                           ReadingCase{"mandarin", kMandarin, "cmn-latn-pinyin+f2"},
                                           ReadingCase{"english_inline_pauses_short_words",
                                                       kEnglishQuirks, "en+f2"},
                                           ReadingCase{"mandarin_inline_pauses_one_character",
                                                       kMandarinQuirks, "cmn-latn-pinyin+f2"}),
                         case_name);

// Only the long readings: the test needs at least 11 lines for its swap, and the lists with inline
// pauses have 8 and 7. The names repeat those above, so recordings already made in this process
// are used again.
INSTANTIATE_TEST_SUITE_P(Readings, WrongTranscript,
                         ::testing::Values(ReadingCase{"english", kEnglish, "en+f2"},
                                           ReadingCase{"mandarin", kMandarin,
                                                       "cmn-latn-pinyin+f2"}),
                         case_name);

// A default analysis and no features must end in an error meant for the user, not in pieces of
// zero length.
TEST(WordAlignment, AudioWithoutSamplesIsAnError) {
  SpeechAnalysis empty;
  EXPECT_THROW(align_lines_to_words({"one line"}, empty, {}), UserError);
}

TEST(WordAlignment, QuietestPointPrefersAFrameInsideThePause) {
  // 30-ms frames: speech, a fading tail as quiet as the pause, the pause, speech.
  const std::vector<std::int64_t> energies = {900, 900, 40, 900, 50, 40, 45, 50, 900, 900};
  struct Case {
    double from, to, expected;
  } cases[] = {
      {0.12, 0.24, 0.165},  // frame 5: its neighbours are quiet too; frame 2's are not
      {0.21, 0.21, 0.165},  // a pause found as a point
      {0.24, 0.12, 0.165},  // the ends given the wrong way round
      {0.0, 0.0, 0.045},    // at the start: the quietest within reach
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(_quietest_point(c.from, c.to, energies, 30), c.expected) << c.from;
  }
}

TEST(WordAlignment, ScoresFollowTheFilesOwnLevel) {
  // A synthetic reading: few unmatched cells on the right lines, one line
  // with a deleted neighbour's speech.
  const std::vector<double> scores = _scores_from_unmatched({0.04, 0.03, 0.12, 0.27, 0.05});
  EXPECT_EQ(scores[0], 1.0);
  EXPECT_GT(scores[2], 0.85);
  EXPECT_LT(scores[3], kDoubtfulAlignScore);
  // A real voice matches every line less well: its level is no fault...
  const std::vector<double> human = _scores_from_unmatched({0.18, 0.2, 0.22, 0.17, 0.25});
  EXPECT_TRUE(std::all_of(human.begin(), human.end(), [](double s) { return s > 0.9; }));
  // ...but a text matching nothing never sets the measure.
  const std::vector<double> wrong = _scores_from_unmatched({0.5, 0.6, 0.55});
  EXPECT_TRUE(std::all_of(wrong.begin(), wrong.end(), [](double s) { return s == 0.0; }));
  EXPECT_TRUE(_scores_from_unmatched({}).empty());
}

TEST(SpeechSynthesis, VoiceFollowsTheText) {
  // An empty language leaves the choice to the text, and text without letters falls back to
  // English. A given language counts even against the text, with surrounding spaces and upper case
  // accepted, as " cmn " and "ZH" show.
  struct Case {
    const char* text;
    const char* language;
    const char* voice;
  } cases[] = {
      {"Hello there.", "", "en"},
      {"今天天气很好。", "", "cmn-latn-pinyin"},
      {"我用 Linux。", "", "cmn-latn-pinyin"},  // one Chinese character is enough
      {"123, 456.", "", "en"},
      {"Hello there.", "de", "de"},  // the override wins
      {"今天", " cmn ", "cmn-latn-pinyin"},
      {"Hello", "ZH", "cmn-latn-pinyin"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(voice_for_text(QString::fromUtf8(c.text), QString::fromUtf8(c.language)),
              QString::fromUtf8(c.voice))
        << c.text;
  }
}

TEST(SpeechSynthesis, SpeaksBothLanguagesAndRejectsAnUnknownVoice) {
  const SynthesisedSpeech english = synthesise_speech("Good morning.", "en");
  const SynthesisedSpeech mandarin =
      synthesise_speech(QString::fromUtf8("早上好。"), "cmn-latn-pinyin");
  // Goes through pointers so that the sample buffers are not copied into the list.
  for (const SynthesisedSpeech* speech : {&english, &mandarin}) {
    ASSERT_GT(speech->sample_rate, 8000);
    // The two results are sample positions. More than a quarter of a second must remain between
    // them, and fewer samples than the whole, which shows that something was cut.
    const auto [first, last] = _speaking_part(speech->samples, speech->sample_rate);
    // Some speech, with espeak-ng's quiet lead-in or tail cut off.
    EXPECT_GT(last - first, std::size_t(speech->sample_rate) / 4);
    EXPECT_LT(last - first, speech->samples.size());
  }
  EXPECT_THROW(synthesise_speech("Hello.", "no-such-voice"), UserError);
}

TEST(Mfcc, FftMatchesTheDefinition) {
  const std::size_t n = 16;
  std::vector<std::complex<float>> data(n);
  for (std::size_t i = 0; i < n; ++i) {
    data[i] = {std::sin(float(i) * 0.7f) + 0.3f * float(i % 3), 0.0f};
  }
  // The transform takes its factors from the caller: n / 2 of them, 8 for 16 points, with factor k
  // equal to e^(-2πik/n). A different sign or count would not give the transform summed up below.
  std::vector<std::complex<float>> twiddles(n / 2);
  for (std::size_t k = 0; k < n / 2; ++k) {
    twiddles[k] = std::polar(1.0f, float(-2.0 * std::numbers::pi * double(k) / double(n)));
  }
  // The transform works in place, and the direct sum still needs the untouched input.
  std::vector<std::complex<float>> fast = data;
  _fft_radix2(fast, twiddles);
  for (std::size_t k = 0; k < n; ++k) {
    // Summed in double, so that the tolerance is left almost wholly to the rounding of the float
    // version.
    std::complex<double> sum = 0.0;
    for (std::size_t t = 0; t < n; ++t) {
      sum += std::complex<double>(data[t]) *
             std::polar(1.0, -2.0 * std::numbers::pi * double(k * t) / double(n));
    }
    EXPECT_NEAR(fast[k].real(), sum.real(), 1e-4) << k;
    EXPECT_NEAR(fast[k].imag(), sum.imag(), 1e-4) << k;
  }
}

TEST(Mfcc, FramesDoNotDependOnHowTheSamplesArrive) {
  std::vector<std::int16_t> samples(16000);
  // The integer division i / 4000 raises the pitch in four steps, one each quarter second, so
  // frames from different places differ and a shifted or repeated one would be noticed. The
  // amplitude of 8000 fits 16 bits.
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(8000 * std::sin(double(i) * 0.05 * (1 + i / 4000)));
  }
  MfccExtractor whole(16000);
  whole.feed(samples.data(), samples.size());
  MfccExtractor pieces(16000);
  // Pieces of 333 samples match neither the 320-sample step nor the 512-sample window, so the
  // extractor has to carry samples over between calls. The last piece holds only 16.
  for (std::size_t at = 0; at < samples.size(); at += 333) {
    pieces.feed(samples.data() + at, std::min<std::size_t>(333, samples.size() - at));
  }
  // One frame per 20 ms that fits a whole 32-ms window.
  EXPECT_EQ(whole.frame_count(), (16000 - 512) / 320 + 1);
  // Compared without tolerance. For the count above, 15488 / 320 gives 48 whole steps after the
  // first window, so 49 frames.
  EXPECT_EQ(whole.features(), pieces.features());
}

}  // namespace
}  // namespace mediasplit
