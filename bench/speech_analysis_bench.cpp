// Measures the speech analysis of a long medium, phase by phase:
//   conversion  media_to_wav16k_mono (one ffmpeg child)
//   analysis    vad_analysis_from_wav (reads the WAV once)
//   alignment   align_lines_to_speech (energies already in memory)
// and the peak resident memory of this process (the analysis runs here; the
// conversion's peak is ffmpeg's, reported apart).
//
// usage: speech_analysis_bench [scratch folder] [minutes = 60] [repeats = 3]
// The medium is generated once with ffmpeg's lavfi into the scratch folder:
// groups of one-second tone bursts with pauses, so the detector finds spans.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "media/media_ops.h"
#include "media/user_error.h"
#include "subtitle/line_alignment.h"
#include "subtitle/speech_detection.h"
#include "bench_support.h"

namespace {

using namespace mediasplit;
using bench::median_of;
using bench::seconds_taken;

long max_rss_kib(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const QString scratch_path =
      args.size() > 1 ? args[1] : QDir::temp().filePath(QStringLiteral("mediasplit-speech-bench"));
  const int minutes = args.size() > 2 ? args[2].toInt() : 60;
  const int repeats = std::max(1, args.size() > 3 ? args[3].toInt() : 3);
  try {
    QDir scratch(scratch_path);
    scratch.mkpath(QStringLiteral("."));
    const QString medium =
        bench::generate_burst_medium(scratch, QStringLiteral("speech_bursts"), minutes);
    const QString wav = scratch.filePath(QStringLiteral("analysis.wav"));
    const double audio_seconds = minutes * 60.0;

    std::vector<double> conversion;
    std::vector<double> analysis_times;
    std::vector<double> alignment;
    const long rss_before = max_rss_kib(RUSAGE_SELF);
    SpeechAnalysis analysis;
    for (int r = 0; r < repeats; ++r) {
      conversion.push_back(seconds_taken([&] { media_to_wav16k_mono(medium, wav); }));
      analysis_times.push_back(seconds_taken([&] { analysis = vad_analysis_from_wav(wav); }));

      QStringList lines;
      for (int i = 0; i < minutes * 40; ++i) {
        lines << QStringLiteral("第%1句话，用来对齐停顿。").arg(i);
      }
      std::vector<SubtitleItem> segments;
      alignment.push_back(
          seconds_taken([&] { segments = align_lines_to_speech(lines, analysis); }));
      if (segments.size() != static_cast<std::size_t>(lines.size())) {
        throw std::runtime_error("alignment lost lines");
      }
    }
    const long rss_after = max_rss_kib(RUSAGE_SELF);
    const qint64 wav_bytes = QFileInfo(wav).size();
    QFile::remove(wav);

    const double conv = median_of(conversion);
    const double anal = median_of(analysis_times);
    const double align = median_of(alignment);
    std::printf("medium: %s (%.0f min of audio), analysis WAV %.1f MiB\n", qPrintable(medium),
                audio_seconds / 60.0, wav_bytes / 1048576.0);
    std::printf("frames: %zu, spans: %zu, threshold: %lld, median of %d runs\n",
                analysis.energies.size(), analysis.speech_segs.size(),
                static_cast<long long>(analysis.th), repeats);
    std::printf("conversion (ffmpeg)    %8.3f s  %8.0f x real time\n", conv, audio_seconds / conv);
    std::printf("analysis (WAV -> VAD)  %8.3f s  %8.0f x real time\n", anal, audio_seconds / anal);
    std::printf("alignment (%d lines) %8.3f s\n", minutes * 40, align);
    std::printf("analysis / conversion  %8.3f\n", anal / conv);
    std::printf("peak RSS, this process: %.1f MiB (%.1f MiB before the first analysis)\n",
                rss_after / 1024.0, rss_before / 1024.0);
    std::printf("peak RSS, largest ffmpeg child: %.1f MiB\n",
                max_rss_kib(RUSAGE_CHILDREN) / 1024.0);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "speech_analysis_bench: %s\n", qPrintable(error_message(error)));
    return 1;
  }
  return 0;
}
