// Measures the review's waveform on a long medium:
//   conversion  media_to_wav16k_mono into a file (the yardstick)
//   waveform    decode_waveform_peaks (its own decoding, 8 kHz raw samples streamed into peaks)
//               until the view has painted them once: what the user waits for
//   repaint     one paint of the waveform view with its regions, at several
//               zoom levels (the whole medium down to ten seconds)
//
// usage: waveform_bench [scratch folder] [minutes = 60] [repeats = 3]
// Run offscreen: QT_QPA_PLATFORM=offscreen waveform_bench

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>

#include "media/media_ops.h"
#include "media/user_error.h"
#include "ui/waveform_decoding.h"
#include "ui/waveform_view.h"
#include "bench_support.h"

namespace {

using namespace mediasplit;
using bench::median_of;
using bench::seconds_taken;

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  const QString scratch_path =
      args.size() > 1 ? args[1]
                      : QDir::temp().filePath(QStringLiteral("mediasplit-waveform-bench"));
  const int minutes = args.size() > 2 ? args[2].toInt() : 60;
  const int repeats = std::max(1, args.size() > 3 ? args[3].toInt() : 3);
  try {
    QDir scratch(scratch_path);
    scratch.mkpath(QStringLiteral("."));
    const QString medium =
        bench::generate_burst_medium(scratch, QStringLiteral("waveform"), minutes);
    const QString wav = scratch.filePath(QStringLiteral("converted.wav"));
    const double seconds = minutes * 60.0;

    // A piece every 5 s, as a silence split of speech gives.
    std::vector<Segment> plan;
    for (double t = 0.0; t + 5.0 <= seconds; t += 5.0) {
      plan.push_back(Segment{t, t + 5.0, QStringLiteral("piece"), 300});
    }
    WaveformView view;
    view.resize(1600, 220);
    view.set_duration(seconds);
    view.set_plan(plan);
    view.set_selected(plan.size() / 2);
    QPixmap canvas(view.size());

    // Alternated, so that a busy neighbour slows both sides alike.
    std::vector<double> conversion;
    std::vector<double> waveform;
    std::size_t peak_count = 0;
    for (int r = 0; r < repeats; ++r) {
      conversion.push_back(seconds_taken([&] { media_to_wav16k_mono(medium, wav); }));
      QFile::remove(wav);
      waveform.push_back(seconds_taken([&] {
        std::vector<Peak> peaks = decode_waveform_peaks(medium, {});
        peak_count = peaks.size();
        view.set_peaks(std::move(peaks), kWaveformPeaksPerSecond);
        view.render(&canvas);
      }));
    }
    const double conv = median_of(conversion);
    const double wave = median_of(waveform);
    std::printf("medium: %s (%d min), %zu peaks, median of %d runs\n", qPrintable(medium), minutes,
                peak_count, repeats);
    std::printf("conversion to WAV   %8.3f s\n", conv);
    std::printf("waveform shown      %8.3f s\n", wave);
    std::printf("waveform / conversion %6.3f (target <= 1.1)\n", wave / conv);

    for (const double span : {seconds, 600.0, 60.0, 10.0}) {
      view.zoom(view.view_span() / span, seconds / 2.0);
      std::vector<double> paints;
      for (int i = 0; i < 60; ++i) {
        view.scroll_to(view.view_start() + span / 50.0);  // scrolling, as a drag of the bar does
        paints.push_back(seconds_taken([&] { view.render(&canvas); }) * 1e3);
      }
      std::printf("repaint, %7.0f s visible: median %6.2f ms, worst %6.2f ms (target < 16)\n",
                  view.view_span(), median_of(paints),
                  *std::max_element(paints.begin(), paints.end()));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "waveform_bench: %s\n", qPrintable(error_message(error)));
    return 1;
  }
  return 0;
}
