// Measures frame energies of a WAV stream and finds the spans of speech among them.
#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

#include <QByteArray>
#include <QtEndian>

#include "subtitle/speech_detection_p.h"
#include "subtitle/wav_reader.h"

namespace mediasplit {

namespace {

// Bytes per read: large reads keep a long WAV I/O-bound, a cap keeps a header
// with an absurd rate from loading the whole file at once.
constexpr qint64 kReadBytes = 256 * 1024;

// The root is truncated to an integer, and n must not be zero.
std::int64_t rms_from_sum(Uint128 sum, std::uint64_t n) {
  return static_cast<std::int64_t>(std::sqrt(_exact_quotient(sum, n)));
}

std::int32_t sample_at(const unsigned char* p, int width) {
  switch (width) {
    case 2:
      return static_cast<std::int16_t>(p[0] | (p[1] << 8));
    case 3: {
      std::int32_t value = p[0] | (p[1] << 8) | (p[2] << 16);
      // Bit 23 is the sign of a 24-bit sample: 0xFFFFFF minus 0x1000000 gives -1.
      return (value & 0x800000) != 0 ? value - 0x1000000 : value;
    }
    default:
      // The bytes are joined as unsigned, because shifting the top byte into bit 31 of a signed
      // int could overflow.
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) |
                                       (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                                       (std::uint32_t(p[3]) << 24));
  }
}

}  // namespace

double frame_time(std::int64_t f, int frame_ms) {
  // The product is an exact integer and only the division rounds, so a given frame yields the same
  // double wherever it is computed: frame 7 at 30 ms is 0.21.
  return static_cast<double>(f * frame_ms) / 1000.0;
}

// Gives the quotient rounded once to the nearest double, even where num does not fit a double
// exactly; converting num first would round twice. The divisor must not be zero.
double _exact_quotient(Uint128 num, std::uint64_t den) {
  constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
  if (num <= Uint128{kExactLimit} && den <= kExactLimit) {
    // Both operands are exact doubles, and IEEE division rounds once.
    return static_cast<double>(low_64(num)) / static_cast<double>(den);
  }
  // Scale so that the integer quotient carries 55 or 56 bits, remember whether
  // anything was left over, then round to 53 bits with ties to even.
  const int shift = 55 - (bit_width(num) - bit_width(Uint128{den}));
  // A negative shift moves to the divisor, so no bits of num are lost before the division. Neither
  // side outgrows 128 bits: the shifted num has 55 bits more than den, at most 119.
  Uint128 divisor = den;
  if (shift >= 0) {
    num <<= shift;
  } else {
    divisor <<= -shift;
  }
  const auto [wide_quotient, remainder] = divide(num, divisor);
  const std::uint64_t quotient = low_64(wide_quotient);
  const bool sticky = remainder != Uint128{0};
  // With a quotient of 55 or 56 bits, drop is 2 or 3, so there is at least one bit below the half
  // bit.
  const int drop = std::bit_width(quotient) - 53;
  auto mantissa = quotient >> drop;
  const std::uint64_t rest = quotient & ((std::uint64_t{1} << drop) - 1);
  const std::uint64_t half = std::uint64_t{1} << (drop - 1);
  // With drop = 2, low bits 10 are exactly half only if the division left no remainder. A
  // remainder means more than half and rounds up; a true tie goes to the even mantissa.
  if (rest > half || (rest == half && (sticky || (mantissa & 1) != 0))) {
    ++mantissa;
  }
  // The exponent undoes both the scaling by shift and the bits dropped. A mantissa carried up to
  // 2^53 is still an exact double.
  return std::ldexp(static_cast<double>(mantissa), drop - shift);
}

// Returns the RMS truncated to an integer. Trailing bytes that do not fill a sample are ignored,
// and a width other than 1 to 4 gives 0.
std::int64_t _rms_pcm(QByteArrayView data, int sampwidth) {
  if (data.isEmpty()) {
    return 0;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  const auto size = static_cast<std::uint64_t>(data.size());
  if (sampwidth == 1) {
    std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < size; ++i) {
      // 8-bit WAV samples are unsigned with silence at 128, unlike the wider signed ones.
      const int value = int(bytes[i]) - 128;
      sum += static_cast<std::uint64_t>(value * value);
    }
    return rms_from_sum(sum, size);
  }
  if (sampwidth == 2) {
    const std::uint64_t n = size / 2;
    if (n == 0) {
      return 0;
    }
    // At most 2^30 per square: 64 bits hold far more than any frame.
    std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      const auto value = qFromLittleEndian<qint16>(bytes + 2 * i);
      sum += static_cast<std::uint64_t>(std::int32_t(value) * std::int32_t(value));
    }
    return rms_from_sum(sum, n);
  }
  if (sampwidth == 3 || sampwidth == 4) {
    const std::uint64_t n = size / static_cast<std::uint64_t>(sampwidth);
    if (n == 0) {
      return 0;
    }
    // Squares of 32-bit samples reach 2^62: the sum needs more than 64 bits.
    Uint128 sum = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::int64_t value = sample_at(bytes + sampwidth * i, sampwidth);
      sum += static_cast<std::uint64_t>(value * value);
    }
    return rms_from_sum(sum, n);
  }
  return 0;
}

std::int64_t _speech_threshold(const std::vector<std::int64_t>& energies) {
  if (energies.empty()) {
    return 1;
  }
  // A copy is partitioned because the caller still needs the energies in time order. For an even
  // count the upper middle value is taken: 10, 20, 40, 100 gives 40 and a threshold of 60.
  std::vector<std::int64_t> sorted = energies;
  const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), middle, sorted.end());
  const std::int64_t median = *middle;
  // The floor of 1 matters for digital silence: with a threshold of 0, frames of energy 0 would
  // pass the >= test as speech.
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(static_cast<double>(median) * 1.5));
}

// Scans the frames once with a two-state machine: a loud frame opens a span, and sil_frames quiet
// ones in a row close it. With sil_frames = 3, loud frames 10 to 19 and quiet ones from 20 on, the
// span closes at index 22 with end 22 - 3 + 1 = 20, which is exclusive.
std::vector<SpeechSpan> _raw_speech_spans(const std::vector<std::int64_t>& energies,
                                          std::int64_t th, int frame_ms, int sil_frames) {
  std::vector<SpeechSpan> spans;
  const auto keep = [&](std::int64_t start_f, std::int64_t end_f) {
    // Bursts of too few frames are dropped here, before merging, so they cannot bridge two spans.
    if (end_f - start_f >= min_raw_frames) {
      spans.push_back({frame_time(start_f, frame_ms), frame_time(end_f, frame_ms)});
    }
  };
  bool in_speech = false;
  std::int64_t start_f = 0;
  std::int64_t silence_count = 0;
  const auto n = static_cast<std::int64_t>(energies.size());
  for (std::int64_t idx = 0; idx < n; ++idx) {
    if (energies[idx] >= th) {
      if (!in_speech) {
        in_speech = true;
        start_f = idx;
      }
      // A loud frame restarts the count, so pauses shorter than sil_frames stay inside the span.
      silence_count = 0;
    } else if (in_speech) {
      ++silence_count;
      if (silence_count >= sil_frames) {
        // The span ends where its last loud frame ends.
        keep(start_f, idx - silence_count + 1);
        in_speech = false;
        silence_count = 0;
      }
    }
  }
  if (in_speech) {
    // A span still open at the end of the data runs to n, including a quiet tail too short to have
    // closed it.
    keep(start_f, n);
  }
  return spans;
}

std::vector<SpeechSpan> _merge_close_segments(const std::vector<SpeechSpan>& segs,
                                              double merge_gap_s) {
  std::vector<SpeechSpan> merged;
  for (const SpeechSpan& span : segs) {
    // The spans must come in time order. The gap is measured from the end of the merged span, so
    // joins can chain: with a gap of 0.3, spans 0-1, 1.2-2 and 2.5-3 become 0-2 and 2.5-3.
    // Overlaps have a negative gap and merge too.
    if (!merged.empty() && span.start - merged.back().end <= merge_gap_s) {
      merged.back().end = std::max(merged.back().end, span.end);
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

// Absorbs each span shorter than min_keep_s into its nearer neighbour, the earlier one on a tie.
// With a minimum of 1 s, 2.5-2.8 between 0-2 and 3-5 lies closer to the latter, which becomes
// 2.5-5. Each turn either advances or removes a span, so the loop ends.
std::vector<SpeechSpan> _merge_short_segments(const std::vector<SpeechSpan>& segs,
                                              double min_keep_s) {
  std::vector<SpeechSpan> spans = segs;
  std::size_t i = 0;
  while (i < spans.size()) {
    // This is a copy, because the erasures below shift the elements.
    const SpeechSpan current = spans[i];
    // A single remaining span is kept however short, so merging never turns some speech into none.
    if (current.end - current.start >= min_keep_s || spans.size() == 1) {
      ++i;
    } else if (i == 0) {
      // At least two spans exist here, so index 1 is valid. The index stays at 0, and the grown
      // span is tested next.
      spans[1].start = std::min(spans[1].start, current.start);
      spans.erase(spans.begin());
    } else if (i + 1 == spans.size()) {
      spans[i - 1].end = std::max(spans[i - 1].end, current.end);
      spans.pop_back();
    } else {
      // Gaps are compared as the doubles they compute to, last bit included.
      const double gap_prev = current.start - spans[i - 1].end;
      const double gap_next = spans[i + 1].start - current.end;
      if (gap_prev <= gap_next) {
        spans[i - 1].end = std::max(spans[i - 1].end, current.end);
        spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(i));
        --i;  // the grown previous span is tested again
      } else {
        spans[i + 1].start = std::min(spans[i + 1].start, current.start);
        spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  return spans;
}

SpeechAnalysis analyse_energies(std::vector<std::int64_t> energies, double duration, int frame_ms,
                                int silence_ms, int min_chunk_ms, int merge_gap_ms) {
  if (frame_ms < 1) {
    throw std::invalid_argument("analysis frame length must be at least 1 ms");
  }
  SpeechAnalysis analysis;
  analysis.duration = duration;
  // Without frames there is no threshold to derive; the result carries the duration and no spans.
  if (energies.empty()) {
    return analysis;
  }
  // Truncates to whole frames, so 400 ms at 30 ms per frame is 13, and a pause shorter than one
  // frame still counts as one.
  const int sil_frames = std::max(1, static_cast<int>(silence_ms / static_cast<double>(frame_ms)));
  analysis.th = _speech_threshold(energies);
  const std::vector<SpeechSpan> raw =
      _raw_speech_spans(energies, analysis.th, frame_ms, sil_frames);
  // Close spans are joined first, so that a run of short bursts is judged by its joined length.
  analysis.speech_segs = _merge_short_segments(_merge_close_segments(raw, merge_gap_ms / 1000.0),
                                               min_chunk_ms / 1000.0);
  // The energies are moved out last, since the threshold and the span search read them above.
  analysis.energies = std::move(energies);
  return analysis;
}

SpeechAnalysis vad_analysis_from_wav(const QString& wav_path, int frame_ms, int silence_ms,
                                     int min_chunk_ms, int merge_gap_ms) {
  if (frame_ms < 1) {
    throw std::invalid_argument("analysis frame length must be at least 1 ms");
  }
  std::vector<std::int64_t> energies;
  double duration = 0.0;
  {
    WavReader reader(wav_path);
    const WavHeader& header = reader.header();
    const qint64 rate = header.rate == 0 ? 16000 : header.rate;
    const int sampwidth = header.sample_width == 0 ? 2 : header.sample_width;
    duration = static_cast<double>(header.frame_count) / static_cast<double>(rate);
    // Samples per analysis frame, truncated: 480 for 30 ms at 16 kHz. analysis_frame_len must use
    // the same formula, or file and stream would give different spans for the same audio.
    const qint64 frame_len =
        std::max<qint64>(1, static_cast<qint64>(static_cast<double>(rate * frame_ms) / 1000.0));
    const qint64 frame_bytes = frame_len * reader.frame_bytes();
    energies.reserve(static_cast<std::size_t>(header.frame_count / frame_len + 1));
    // Whole blocks of frames are read at once; only the last frame of the
    // data may come out shorter.
    const qint64 frames_per_read = std::max<qint64>(1, kReadBytes / frame_bytes) * frame_len;
    QByteArray block;
    // For 16-bit mono at 16 kHz a 30 ms frame has 960 bytes, and one read asks for 273 of them, so
    // a full block ends on a frame border.
    while (reader.read_frames(frames_per_read, block) > 0) {
      const QByteArrayView view(block);
      for (qint64 offset = 0; offset < view.size(); offset += frame_bytes) {
        const QByteArrayView frame =
            view.sliced(offset, std::min(frame_bytes, view.size() - offset));
        const std::int64_t rms = _rms_pcm(frame, sampwidth);
        // Energy is the square of the truncated RMS, in the same units as the threshold; the
        // streamed path stores the same value.
        energies.push_back(rms * rms);
      }
    }
  }
  return analyse_energies(std::move(energies), duration, frame_ms, silence_ms, min_chunk_ms,
                          merge_gap_ms);
}

namespace {

// Analysis frame length in samples for the header's rate, as the file reader
// computes it.
qint64 analysis_frame_len(const WavHeader& header, int frame_ms) {
  const qint64 rate = header.rate == 0 ? 16000 : header.rate;
  return std::max<qint64>(1, static_cast<qint64>(static_cast<double>(rate * frame_ms) / 1000.0));
}

}  // namespace

StreamedSpeechAnalysis::StreamedSpeechAnalysis(int frame_ms, int silence_ms, int min_chunk_ms,
                                               int merge_gap_ms)
    : frame_ms_(frame_ms),
      silence_ms_(silence_ms),
      min_chunk_ms_(min_chunk_ms),
      merge_gap_ms_(merge_gap_ms) {
  if (frame_ms < 1) {
    throw std::invalid_argument("analysis frame length must be at least 1 ms");
  }
}

void StreamedSpeechAnalysis::feed(QByteArrayView bytes) {
  const qsizetype before = pending_.size();
  parser_.feed(bytes, pending_);
  // Counts only what the parser appended in this call. finish derives the duration from this
  // total, as pending_ itself is emptied along the way.
  sample_bytes_ += pending_.size() - before;
  if (parser_.has_header()) {
    // Zero means not yet set: the frame length depends on the rate and is fixed once, when the
    // header is complete.
    if (frame_len_ == 0) {
      frame_len_ = analysis_frame_len(parser_.header(), frame_ms_);
    }
    measure_whole_frames();
  }
}

void StreamedSpeechAnalysis::measure_whole_frames() {
  const WavHeader& header = parser_.header();
  const int sampwidth = header.sample_width == 0 ? 2 : header.sample_width;
  const qint64 frame_bytes = frame_len_ * header.channels * header.sample_width;
  qsizetype offset = 0;
  for (; pending_.size() - offset >= frame_bytes; offset += frame_bytes) {
    const std::int64_t rms =
        _rms_pcm(QByteArrayView(pending_).sliced(offset, frame_bytes), sampwidth);
    energies_.push_back(rms * rms);
  }
  // The measured bytes are removed in one go after the loop, and the partial frame left over is
  // continued by the next feed.
  pending_.remove(0, offset);
}

SpeechAnalysis StreamedSpeechAnalysis::finish() {
  parser_.finish();
  const WavHeader& header = parser_.header();
  const qint64 sample_frame_bytes = qint64{header.channels} * header.sample_width;
  // The length comes from the bytes received, not from the count in the header. For 16-bit stereo,
  // 1003 bytes make 250 sample frames, and the 3 bytes beyond them are cut from the queue.
  const qint64 frame_count = sample_bytes_ / sample_frame_bytes;
  // Bytes of an incomplete sample frame at the end are no sample.
  pending_.chop(sample_bytes_ - frame_count * sample_frame_bytes);
  // What remains is shorter than an analysis frame and is measured as one, matching the short last
  // frame of the file path.
  if (!pending_.isEmpty()) {
    const int sampwidth = header.sample_width == 0 ? 2 : header.sample_width;
    const std::int64_t rms = _rms_pcm(pending_, sampwidth);
    energies_.push_back(rms * rms);
    pending_.clear();
  }
  const qint64 rate = header.rate == 0 ? 16000 : header.rate;
  const double duration = static_cast<double>(frame_count) / static_cast<double>(rate);
  // The energies are moved out here, so finish can deliver its result only once per object.
  return analyse_energies(std::move(energies_), duration, frame_ms_, silence_ms_, min_chunk_ms_,
                          merge_gap_ms_);
}

}  // namespace mediasplit
