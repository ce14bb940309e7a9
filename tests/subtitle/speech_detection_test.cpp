// Tests frame energies, thresholds and span rules, and the analysis of WAV files and streams.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "media/user_error.h"
#include "subtitle/pcm_wav_builder.h"
#include "subtitle/speech_detection_p.h"

namespace mediasplit {
namespace {

using namespace mediasplit::testing;
using Spans = std::vector<SpeechSpan>;
using Energies = std::vector<std::int64_t>;

// Energies of `n` frames at `quiet`, with the frames in [from, to) at `loud`.
Energies energies_with(std::size_t n, std::int64_t quiet,
                       std::initializer_list<std::pair<int, int>> loud_runs, std::int64_t loud) {
  Energies energies(n, quiet);
  for (const auto& [from, to] : loud_runs) {
    for (int f = from; f < to; ++f) {
      energies[static_cast<std::size_t>(f)] = loud;
    }
  }
  return energies;
}

QByteArray bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (const int value : values) {
    out += char(value);
  }
  return out;
}

QByteArray repeated_le32(quint32 sample, int count) {
  QByteArray out;
  for (int i = 0; i < count; ++i) {
    out += le32_bytes(sample);
  }
  return out;
}

TEST(RmsPcm, IntegerRmsOfEachSampleWidth) {
  struct Case {
    const char* name;
    QByteArray data;
    int width;
    std::int64_t rms;
  };
  const Case cases[] = {
      // S = 25, mean 12.5, sqrt 3.54: the energy is 9, not 12.5.
      {"16bit_3_and_4", pcm16_bytes({3, 4}), 2, 3},
      {"16bit_min", pcm16_bytes({-32768}), 2, 32768},
      {"16bit_trailing_byte_ignored", pcm16_bytes({3}) + bytes({0x7F}), 2, 3},
      {"16bit_no_whole_sample", bytes({0x7F}), 2, 0},
      {"8bit_unsigned_130_126", bytes({130, 126}), 1, 2},
      {"8bit_silence_is_128", bytes({128, 128, 128}), 1, 0},
      {"8bit_extremes", bytes({0, 255}), 1, 127},  // mean (16384 + 16129) / 2
      {"24bit_most_negative", bytes({0x00, 0x00, 0x80}), 3, 8388608},
      {"24bit_minus_one", bytes({0xFF, 0xFF, 0xFF}), 3, 1},
      {"24bit_positive", bytes({0x00, 0x10, 0x00, 0x00, 0x10, 0x00}), 3, 4096},
      {"32bit_most_negative", le32_bytes(0x80000000u), 4, 2147483648LL},
      // 480 squares of 2^31 - 1 sum to about 2^70, beyond 64 bits.
      {"32bit_full_scale_frame", repeated_le32(0x7FFFFFFFu, 480), 4, 2147483647LL},
      {"32bit_mixed_signs", le32_bytes(0x00010000u) + le32_bytes(0xFFFF0000u), 4, 65536},
      {"empty", QByteArray(), 2, 0},
      {"unknown_width", pcm16_bytes({1000, 1000}), 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(_rms_pcm(c.data, c.width), c.rms);
  }
}

TEST(ExactQuotient, RoundsOnceToTheNearestDouble) {
  struct Case {
    Uint128 num;
    std::uint64_t den;
    double expected;
  };
  // Expected values from exact rational arithmetic; in the first four a
  // plain double(num) / den is off by one unit in the last place.
  const auto big = [](std::uint64_t high, std::uint64_t low) { return uint128_of(high, low); };
  const Case cases[] = {
      {big(0x2CE, 0xA2C579B9BC15C6C4ull), 5760, 0x1.ff07a8df17fd3p+60},
      {big(0x30, 0xD27903506EA72ED9ull), 480, 0x1.a09da23e6a16ap+60},
      {0xB14642B58CF0C107ull, 7, 0x1.9532e19ef901cp+60},
      {big(0x16C, 0xDF2718B02C75A492ull), 5760, 0x1.0376dd3960d5bp+60},
      // (2^53 + 1) and (2^53 + 3) are ties between neighbours: to even.
      {27021597764222979ull, 3, 0x1.0000000000000p+53},
      {27021597764222985ull, 3, 0x1.0000000000002p+53},
      // Just above a tie rounds up.
      {27021597764222980ull, 3, 0x1.0000000000001p+53},
      {25, 2, 12.5},
      {0, 7, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_exact_quotient(c.num, c.den), c.expected);
  }
}

TEST(SpeechThreshold, UpperMedianTimesOneAndAHalf) {
  EXPECT_EQ(_speech_threshold({0, 1}), 1);  // median is the upper middle value
  EXPECT_EQ(_speech_threshold({0, 0, 0}), 1);
  EXPECT_EQ(_speech_threshold({100, 100, 100, 100}), 150);
  EXPECT_EQ(_speech_threshold({5, 1, 9, 3, 7}), 7);  // median 5 of the sorted order
  EXPECT_EQ(_speech_threshold({900, 900, 900, 100, 100}), 1350);
}

TEST(AnalyseEnergies, SpanRunsToTheEndOfData) {
  // Frames 10-14 and 18-21 loud: the three quiet frames between and the eight
  // at the end belong to one span.
  const SpeechAnalysis analysis =
      analyse_energies(energies_with(30, 100, {{10, 15}, {18, 22}}, 900), 0.9);
  EXPECT_EQ(analysis.th, 150);
  EXPECT_EQ(analysis.speech_segs, (Spans{{0.3, 0.9}}));
  EXPECT_EQ(analysis.energies.size(), 30u);
  EXPECT_EQ(analysis.duration, 0.9);
}

TEST(AnalyseEnergies, TenthQuietFrameEndsTheSpan) {
  // Frame 31 is the tenth quiet frame: the span ends where frame 21 ends, and
  // although shorter than 0.4 s it stays, being the only one.
  const SpeechAnalysis analysis =
      analyse_energies(energies_with(35, 100, {{10, 15}, {18, 22}}, 900), 1.05);
  EXPECT_EQ(analysis.speech_segs, (Spans{{0.3, 0.66}}));
}

TEST(AnalyseEnergies, RawSpansNeedThreeFrames) {
  const Energies two_loud = energies_with(20, 100, {{5, 7}}, 900);
  EXPECT_TRUE(_raw_speech_spans(two_loud, 150, 30, 10).empty());
  EXPECT_TRUE(analyse_energies(two_loud, 0.6).speech_segs.empty());

  const Energies three_loud = energies_with(13, 100, {{0, 3}}, 900);
  EXPECT_EQ(_raw_speech_spans(three_loud, 150, 30, 10), (Spans{{0.0, 0.09}}));
  EXPECT_EQ(analyse_energies(three_loud, 0.39).speech_segs, (Spans{{0.0, 0.09}}));
}

TEST(AnalyseEnergies, NoSpansWithoutLoudFrames) {
  for (const std::int64_t level : {std::int64_t{0}, std::int64_t{2}, std::int64_t{400}}) {
    SCOPED_TRACE(level);
    const SpeechAnalysis analysis = analyse_energies(Energies(50, level), 1.5);
    EXPECT_TRUE(analysis.speech_segs.empty());
    EXPECT_EQ(analysis.energies.size(), 50u);
  }
  // A steady tone: the threshold lies above its level...
  EXPECT_EQ(analyse_energies(Energies(50, 400), 1.5).th, 600);
  // ...except at level 1, where 1.5 truncates to 1 and everything is loud.
  EXPECT_EQ(analyse_energies(Energies(50, 1), 1.5).speech_segs, (Spans{{0.0, 1.5}}));

  const SpeechAnalysis empty = analyse_energies({}, 0.0);
  EXPECT_TRUE(empty.speech_segs.empty());
  EXPECT_TRUE(empty.energies.empty());
  EXPECT_EQ(empty.th, 1);
}

TEST(AnalyseEnergies, MostlyLoudAudioOnlyCountsLouderFrames) {
  // 60 % of the frames at 900: the median is 900, only 2000 counts as loud.
  Energies energies = energies_with(50, 100, {{0, 30}}, 900);
  for (int f = 35; f < 50; ++f) {
    energies[f] = 2000;
  }
  const SpeechAnalysis analysis = analyse_energies(energies, 1.5);
  EXPECT_EQ(analysis.th, 1350);
  EXPECT_EQ(analysis.speech_segs, (Spans{{1.05, 1.5}}));
}

TEST(MergeClose, JoinsSpansWithinTheGap) {
  const Spans spans{{0.3, 1.5}, {1.8, 3.0}};
  EXPECT_EQ(_merge_close_segments(spans, 0.12), spans);  // raw spans lie >= 0.3 s apart
  EXPECT_EQ(_merge_close_segments(spans, 0.4), (Spans{{0.3, 3.0}}));
  // A contained span does not shrink the end.
  EXPECT_EQ(_merge_close_segments({{0.0, 3.0}, {1.0, 2.0}}, 0.12), (Spans{{0.0, 3.0}}));
  EXPECT_TRUE(_merge_close_segments({}, 0.12).empty());
}

TEST(MergeShort, ShortSpansJoinANeighbour) {
  struct Case {
    const char* name;
    Spans input;
    Spans expected;
  };
  const Case cases[] = {
      {"joins_nearer_previous", {{0.3, 1.5}, {1.8, 2.1}, {2.7, 3.9}}, {{0.3, 2.1}, {2.7, 3.9}}},
      // Both gaps are 10 frames, yet 1.8 - 1.5 = 0.30000000000000004 and
      // 2.4 - 2.1 = 0.2999999999999998: the doubles decide.
      {"equal_frame_gaps_follow_the_doubles",
       {{0.3, 1.5}, {1.8, 2.1}, {2.4, 3.6}},
       {{0.3, 1.5}, {1.8, 3.6}}},
      {"short_first_merges_forward", {{0.0, 0.15}, {0.6, 2.0}}, {{0.0, 2.0}}},
      {"short_last_merges_back", {{0.0, 2.0}, {2.4, 2.55}}, {{0.0, 2.55}}},
      {"lone_short_span_stays", {{0.3, 0.45}}, {{0.3, 0.45}}},
      {"short_first_absorbed_twice",
       {{0.0, 0.1}, {0.2, 0.3}, {0.5, 0.6}, {2.0, 3.0}},
       {{0.0, 0.6}, {2.0, 3.0}}},
      {"short_middles_join_the_growing_previous",
       {{0.0, 1.0}, {1.1, 1.2}, {1.5, 1.6}, {3.0, 4.0}},
       {{0.0, 1.6}, {3.0, 4.0}}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(_merge_short_segments(c.input, 0.4), c.expected);
  }
  EXPECT_EQ(1.8 - 1.5, 0.30000000000000004);
  EXPECT_EQ(2.4 - 2.1, 0.2999999999999998);
}

class VadFromWavTest : public ::testing::Test {
 protected:
  QString write(const QByteArray& data) {
    const QString path = dir_.filePath(QStringLiteral("analysis.wav"));
    write_bytes(path, data);
    return path;
  }
  QTemporaryDir dir_;
};

TEST_F(VadFromWavTest, LastShortFrameCountsWhole) {
  // 16000 samples: 33 frames of 480 and one of 160. Frames 20 on are loud.
  std::vector<qint16> samples(16000, 0);
  for (std::size_t i = 20 * 480; i < samples.size(); ++i) {
    samples[i] = (i % 2 == 0) ? 1000 : -1000;
  }
  const SpeechAnalysis analysis = vad_analysis_from_wav(write(mono16_wav(samples)));
  EXPECT_EQ(analysis.duration, 1.0);
  ASSERT_EQ(analysis.energies.size(), 34u);
  EXPECT_EQ(analysis.energies[19], 0);
  EXPECT_EQ(analysis.energies[33], 1000000);  // RMS over its 160 samples
  EXPECT_EQ(analysis.th, 1);
  EXPECT_EQ(analysis.speech_segs, (Spans{{0.6, 1.02}}));
}

TEST_F(VadFromWavTest, EveryFrameOfALongFileInOrder) {
  // 10.01 s: more than one read block, and a short last frame of 160 samples.
  // Frame f holds the constant value f + 1, so its energy is (f + 1)^2.
  std::vector<qint16> samples(160160);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = qint16(i / 480 + 1);
  }
  const SpeechAnalysis analysis = vad_analysis_from_wav(write(mono16_wav(samples)));
  ASSERT_EQ(analysis.energies.size(), 334u);
  for (std::size_t f = 0; f < analysis.energies.size(); ++f) {
    ASSERT_EQ(analysis.energies[f], std::int64_t((f + 1) * (f + 1))) << "frame " << f;
  }
  EXPECT_EQ(analysis.duration, 10.01);
}

TEST_F(VadFromWavTest, FrameLengthIsTruncatedButFramesStay30Ms) {
  // 30 ms of 22050 Hz is 661.5 samples: frames of 661, 34 of them for one
  // second, still 30 ms apart on the time grid.
  std::vector<qint16> samples(22050, 0);
  for (std::size_t i = 661 * 20; i < samples.size(); ++i) {
    samples[i] = 3000;
  }
  const SpeechAnalysis analysis = vad_analysis_from_wav(write(mono16_wav(samples, 22050)));
  EXPECT_EQ(analysis.energies.size(), 34u);
  EXPECT_EQ(analysis.duration, 1.0);
  EXPECT_EQ(analysis.speech_segs, (Spans{{0.6, 1.02}}));
}

TEST_F(VadFromWavTest, EmptyWav) {
  const SpeechAnalysis analysis = vad_analysis_from_wav(write(mono16_wav({})));
  EXPECT_TRUE(analysis.speech_segs.empty());
  EXPECT_TRUE(analysis.energies.empty());
  EXPECT_EQ(analysis.duration, 0.0);
  EXPECT_EQ(analysis.th, 1);
}

TEST_F(VadFromWavTest, StereoSamplesArePooled) {
  // Left 300, right -400 in every frame: RMS over both channels.
  std::vector<qint16> interleaved;
  for (int i = 0; i < 480 * 3; ++i) {
    interleaved.push_back(300);
    interleaved.push_back(-400);
  }
  const QByteArray wav = riff_file(riff_chunk("fmt ", fmt_body(1, 2, 16000, 16)) +
                                   riff_chunk("data", pcm16_bytes(interleaved)));
  const SpeechAnalysis analysis = vad_analysis_from_wav(write(wav));
  // mean (90000 + 160000) / 2 = 125000, RMS 353.55 truncated to 353.
  EXPECT_EQ(analysis.energies, (Energies{124609, 124609, 124609}));
}

TEST_F(VadFromWavTest, ReaderErrorsPassThrough) {
  EXPECT_THROW(vad_analysis_from_wav(write("not a wav file")), UserError);
  EXPECT_THROW(vad_analysis_from_wav(dir_.filePath(QStringLiteral("absent.wav"))), UserError);
}

// The analysis fed through a pipe block by block gives exactly what the file
// reader gives for the same bytes, whatever the block boundaries.
TEST_F(VadFromWavTest, StreamedAnalysisEqualsTheFileAnalysis) {
  std::vector<qint16> speech(160160);
  for (std::size_t i = 0; i < speech.size(); ++i) {
    speech[i] = qint16(((i / 4000) % 3 == 0 ? 3000 : 20) * ((i % 2) ? 1 : -1));
  }
  std::vector<qint16> stereo;
  for (int i = 0; i < 480 * 5 + 7; ++i) {
    stereo.push_back(qint16(i));
    stereo.push_back(qint16(-i));
  }
  const struct {
    const char* name;
    QByteArray wav;
  } cases[] = {
      {"speech_and_pauses", mono16_wav(speech)},
      {"short_last_frame_and_22050", mono16_wav(std::vector<qint16>(22050 + 100, 500), 22050)},
      {"stereo_with_a_list_chunk",
       riff_file(riff_chunk("fmt ", fmt_body(1, 2, 16000, 16)) + riff_chunk("LIST", "odd") +
                 riff_chunk("data", pcm16_bytes(stereo)))},
      {"streamed_sizes", riff_file(riff_chunk("fmt ", fmt_body(1, 1, 16000, 16)) +
                                       riff_chunk("data", pcm16_bytes(speech), 0xFFFFFFFF),
                                   0xFFFFFFFF)},
      {"half_a_sample_at_the_end",
       riff_file(riff_chunk("fmt ", fmt_body(1, 1, 16000, 16)) +
                 riff_chunk("data", pcm16_bytes(std::vector<qint16>(1000, 9)), 0xFFFFFFFF)) +
           "x"},
      {"data_size_shorter_than_the_stream",
       riff_file(
           riff_chunk("fmt ", fmt_body(1, 1, 16000, 16)) +
           riff_chunk("data", pcm16_bytes(std::vector<qint16>(2000, 700)), 1500).left(8 + 4000))},
  };
  for (const auto& c : cases) {
    const SpeechAnalysis from_file = vad_analysis_from_wav(write(c.wav));
    for (const qsizetype block : {qsizetype{1}, qsizetype{7}, qsizetype{4096}, c.wav.size()}) {
      SCOPED_TRACE(std::string(c.name) + " in blocks of " + std::to_string(block));
      StreamedSpeechAnalysis streamed;
      for (qsizetype at = 0; at < c.wav.size(); at += block) {
        streamed.feed(QByteArrayView(c.wav).sliced(at, std::min(block, c.wav.size() - at)));
      }
      const SpeechAnalysis analysis = streamed.finish();
      EXPECT_EQ(analysis.duration, from_file.duration);
      EXPECT_EQ(analysis.energies, from_file.energies);
      EXPECT_EQ(analysis.th, from_file.th);
      EXPECT_EQ(analysis.speech_segs, from_file.speech_segs);
    }
  }
}

TEST(StreamedSpeechAnalysis, BadStreamsFailAsTheFileReaderDoes) {
  const struct {
    const char* name;
    QByteArray bytes;
    QString message;
  } cases[] = {
      {"nothing", {}, "不是 WAV 文件（缺少 RIFF/WAVE 标识）"},
      {"not_wav", "this is not a wav file", "不是 WAV 文件（缺少 RIFF/WAVE 标识）"},
      {"no_data", riff_file(riff_chunk("fmt ", fmt_body(1, 1, 16000, 16))),
       "WAV 文件头损坏：缺少 data 块"},
      {"cut_in_the_header", riff_file(riff_chunk("fmt ", fmt_body(1, 1, 16000, 16))).left(16),
       "WAV 文件头损坏：缺少 fmt 块"},
      {"not_pcm", riff_file(riff_chunk("fmt ", fmt_body(3, 1, 16000, 32)) + riff_chunk("data", "")),
       "不支持的 WAV 编码（仅支持 PCM），格式标记 0x0003"},
  };
  for (const auto& c : cases) {
    try {
      StreamedSpeechAnalysis streamed;
      streamed.feed(c.bytes);
      streamed.finish();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const UserError& error) {
      EXPECT_EQ(error.message(), c.message) << c.name;
    }
  }
}

}  // namespace
}  // namespace mediasplit
