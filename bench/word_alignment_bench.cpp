// Speed, peak memory and accuracy of the plain-text alignment on a long
// synthetic reading with known line times, in one of its two modes:
//   words   one streamed pass (speech analysis + MFCC), then align_lines_to_words
//   pauses  one streamed pass (speech analysis), then align_lines_to_speech
// Time counts from the start of the ffmpeg conversion to the last piece.
//
// usage: word_alignment_bench prepare <scratch folder> [minutes = 60]
//        word_alignment_bench words|pauses <scratch folder> [minutes = 60]
// "prepare" speaks the reading with espeak-ng (sentence by sentence, pauses
// of 0.15-0.8 s, some inside lines, -35 dBFS noise) into <scratch>, with its
// transcript and the spoken times; the modes then only read it, so that the
// reading's samples never count in their peak memory.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <random>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include "media/user_error.h"
#include "subtitle/align_score.h"
#include "subtitle/line_alignment.h"
#include "subtitle/synthetic_reading.h"
#include "subtitle/word_alignment.h"

namespace {

using namespace mediasplit;

const char* const kSubjects[] = {
    "The old farmer",   "My neighbour", "A small boy", "The teacher",     "Our captain",
    "The tired doctor", "Her brother",  "The baker",   "A young painter", "The mayor"};
const char* const kVerbs[] = {"carried", "painted",  "found",   "sold",   "repaired",
                              "watched", "borrowed", "cleaned", "opened", "forgot"};
const char* const kObjects[] = {"a heavy box",     "the red door",       "an empty basket",
                                "the wooden boat", "a broken clock",     "the long ladder",
                                "a bag of apples", "the green umbrella", "a pile of letters",
                                "the silver key"};
const char* const kPlaces[] = {
    "near the river",   "in the morning", "behind the station", "after lunch",    "at the market",
    "before the storm", "on the hill",    "in the garden",      "by the harbour", "at midnight"};

// A sentence; with "|" the reader pauses inside it (after a comma).
QString sentence(std::mt19937& random) {
  const auto pick = [&](const auto& words) {
    return QString::fromLatin1(words[random() % std::size(words)]);
  };
  QString text = pick(kSubjects) + " " + pick(kVerbs) + " " + pick(kObjects);
  switch (random() % 4) {
    case 0:
      text += ", | " + pick(kPlaces) + ", and then " + pick(kVerbs) + " " + pick(kObjects);
      break;
    case 1:
      text += " " + pick(kPlaces);
      break;
    case 2:
      text += ", " + pick(kPlaces);
      break;
    default:
      break;
  }
  return text + ".";
}

QString file_in(const QString& scratch, int minutes, const char* what) {
  return QDir(scratch).filePath(QStringLiteral("reading_%1min.%2").arg(minutes).arg(what));
}

int prepare(const QString& scratch, int minutes) {
  QDir().mkpath(scratch);
  std::mt19937 random(20261215);
  QStringList sentences;
  // About 3.5 s of speech and pause per sentence.
  for (int i = 0; i < minutes * 60 * 10 / 35; ++i) {
    sentences << sentence(random);
  }
  const std::vector<double> pauses = {0.15, 0.8, 0.3, 0.55, 0.2, 0.45, 0.7, 0.25, 0.6, 0.35};
  const testing::SyntheticReading reading = testing::make_synthetic_reading(
      QDir(scratch), QStringLiteral("reading_%1min").arg(minutes), sentences, "en+f2", pauses, 0.5);
  testing::run_tool(QStringLiteral("ffmpeg"),
                    {"-y", "-loglevel", "error", "-i", reading.path, "-c:a", "libmp3lame", "-b:a",
                     "64k", file_in(scratch, minutes, "mp3")});
  QFile::remove(reading.path);
  QFile::remove(QDir(scratch).filePath(QStringLiteral("reading_%1min-clean.wav").arg(minutes)));
  QFile text(file_in(scratch, minutes, "txt"));
  QFile times(file_in(scratch, minutes, "times"));
  if (!text.open(QIODevice::WriteOnly) || !times.open(QIODevice::WriteOnly)) {
    throw std::runtime_error("cannot write the transcript");
  }
  QTextStream text_out(&text);
  QTextStream times_out(&times);
  for (qsizetype i = 0; i < sentences.size(); ++i) {
    text_out << testing::transcript_line(sentences[i]) << "\n";
    times_out << QString::number(reading.spoken[std::size_t(i)].start, 'f', 6) << " "
              << QString::number(reading.spoken[std::size_t(i)].end, 'f', 6) << "\n";
  }
  std::printf("prepared %lld lines, %.1f min\n", static_cast<long long>(sentences.size()),
              reading.duration / 60.0);
  return 0;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * double(values.size())))];
}

int measure(const QString& mode, const QString& scratch, int minutes) {
  QStringList lines;
  std::vector<testing::SpokenLine> spoken;
  {
    QFile text(file_in(scratch, minutes, "txt"));
    QFile times(file_in(scratch, minutes, "times"));
    if (!text.open(QIODevice::ReadOnly) || !times.open(QIODevice::ReadOnly)) {
      throw std::runtime_error("run 'prepare' first");
    }
    lines = QString::fromUtf8(text.readAll()).split('\n', Qt::SkipEmptyParts);
    for (const QString& row : QString::fromUtf8(times.readAll()).split('\n', Qt::SkipEmptyParts)) {
      const QStringList parts = row.split(' ');
      spoken.push_back({parts[0].toDouble(), parts[1].toDouble()});
    }
  }
  const QString medium = file_in(scratch, minutes, "mp3");
  QElapsedTimer timer;
  timer.start();
  std::vector<SubtitleItem> pieces;
  std::vector<LineScore> scores;
  double duration = 0.0;
  if (mode == QLatin1String("words")) {
    const testing::AnalysedRecording recording = testing::analyse_recording(medium);
    duration = recording.analysis.duration;
    ScoredAlignment result = align_lines_to_words(lines, recording.analysis, recording.features);
    pieces = std::move(result.lines);
    scores = std::move(result.scores);
  } else {
    StreamedSpeechAnalysis speech;
    media_to_wav16k_mono_stream(medium, [&](QByteArrayView bytes) { speech.feed(bytes); });
    const SpeechAnalysis analysis = speech.finish();
    duration = analysis.duration;
    pieces = align_lines_to_speech(lines, analysis);
    scores = score_by_speaking_rate(pieces);
  }
  const double seconds = timer.elapsed() / 1000.0;

  // Accuracy as the tests measure it, and the boundary errors: the middle of
  // the reference gap between two lines against the piece boundary.
  int good = 0;
  std::vector<double> errors;
  constexpr double kTolerance = 0.05;
  for (std::size_t i = 0; i < pieces.size() && i < spoken.size(); ++i) {
    bool ok = pieces[i].start <= spoken[i].start + kTolerance &&
              pieces[i].end >= spoken[i].end - kTolerance;
    if (i > 0 && spoken[i - 1].end - kTolerance > pieces[i].start) {
      ok = false;
    }
    if (i + 1 < spoken.size() && spoken[i + 1].start + kTolerance < pieces[i].end) {
      ok = false;
    }
    good += ok ? 1 : 0;
    if (i + 1 < pieces.size() && i + 1 < spoken.size()) {
      // Zero inside the reference gap, else the distance to it.
      const double b = pieces[i].end;
      errors.push_back(std::max({0.0, spoken[i].end - b, b - spoken[i + 1].start}));
    }
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("mode %s: %zu lines, %.1f min medium\n", qPrintable(mode), pieces.size(),
              duration / 60.0);
  std::printf("time: %.2f s (%.4f x length)\n", seconds, seconds / duration);
  std::printf("peak RSS, this process: %.1f MiB\n", usage.ru_maxrss / 1024.0);
  std::printf("lines in own piece: %.2f %% (%d of %zu)\n", 100.0 * good / double(spoken.size()),
              good, spoken.size());
  std::printf("boundary error outside the reference gap: median %.3f s, p90 %.3f s, max %.3f s\n",
              percentile(errors, 0.5), percentile(errors, 0.9), percentile(errors, 1.0));
  std::printf("doubtful lines: %zu\n", doubtful_lines(scores).size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: %s prepare|words|pauses <scratch folder> [minutes]\n", argv[0]);
    return 2;
  }
  const int minutes = args.size() > 3 ? args[3].toInt() : 60;
  try {
    return args[1] == QLatin1String("prepare") ? prepare(args[2], minutes)
                                               : measure(args[1], args[2], minutes);
  } catch (const UserError& error) {
    std::fprintf(stderr, "error: %s\n", qPrintable(error.message()));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
  }
  return 1;
}
