// Decodes a piece on a thread and feeds its samples to the sound output on the window thread.
#include "ui/piece_player.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QIODevice>

#include "media/user_error.h"
#include "ui/piece_sound.h"
#include "ui/sound_queue.h"

namespace mediasplit {

namespace {

constexpr int kFeedIntervalMs = 20;
// Sound decoded ahead of what plays: a second.
constexpr qint64 kQueuedUs = 1'000'000;

}  // namespace

// One play: its queue, its decoding thread and what has been written.
struct PiecePlayer::Run {
  explicit Run(qsizetype capacity) : queue(capacity) {}

  double start = 0.0;
  double end = 0.0;
  SoundQueue queue;
  std::atomic<bool> cancel{false};
  std::atomic<bool> decoded{false};  // the thread is done; `failure` is set
  std::mutex failure_mutex;
  QString failure;
  std::thread decoder;
  QIODevice* into = nullptr;
  QByteArray unwritten;  // taken from the queue, not yet taken by the output
};

PiecePlayer::PiecePlayer(const QString& media_path, std::unique_ptr<SoundOutput> output,
                         QObject* parent)
    : QObject(parent), media_path_(media_path), output_(std::move(output)) {
  timer_.setInterval(kFeedIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &PiecePlayer::feed);
}

PiecePlayer::~PiecePlayer() {
  end_run();
  for (const std::unique_ptr<Run>& run : ended_) {
    run->decoder.join();
  }
}

void PiecePlayer::play(double start, double end) {
  stop();
  join_finished_runs();
  const QAudioFormat format = output_->format();
  auto run = std::make_unique<Run>(format.bytesForDuration(kQueuedUs));
  run->start = start;
  run->end = end;
  run->into = output_->start();
  if (!run->into) {
    const QString reason = output_->error();
    emit failed(reason.isEmpty() ? tr("音频输出无法开始播放") : reason);
    emit stopped();
    return;
  }
  Run* shared = run.get();
  run->decoder = std::thread([shared, format, path = media_path_] {
    QString failure;
    try {
      ChildControl control;
      control.cancel = &shared->cancel;
      decode_piece_sound(
          path, shared->start, shared->end, format,
          [shared](QByteArrayView bytes) {
            if (!shared->queue.push(bytes)) {
              throw UserError(QStringLiteral("stopped"));
            }
          },
          control);
    } catch (const std::exception& error) {
      failure = error_message(error);
    }
    {
      const std::lock_guard lock(shared->failure_mutex);
      shared->failure = failure;
    }
    shared->queue.finish();
    shared->decoded.store(true);
  });
  run_ = std::move(run);
  timer_.start();
  emit position_changed(start);
}

void PiecePlayer::stop() {
  if (!run_) {
    return;
  }
  end_run();
  emit stopped();
}

void PiecePlayer::feed() {
  Run& run = *run_;
  const int frame = std::max(1, output_->format().bytesPerFrame());
  qint64 room = output_->bytes_free();
  bool wrote = false;
  while (room > 0) {
    if (run.unwritten.isEmpty()) {
      run.unwritten = run.queue.take(room - room % frame);
      if (run.unwritten.isEmpty()) {
        break;
      }
    }
    const qint64 written = run.into->write(run.unwritten);
    if (written <= 0) {
      break;
    }
    run.unwritten.remove(0, written);
    room -= written;
    wrote = true;
  }
  const double played = static_cast<double>(output_->played_us()) / 1e6;
  emit position_changed(run.start + std::clamp(played, 0.0, run.end - run.start));

  if (!output_->error().isEmpty()) {
    finish(output_->error());
    return;
  }
  if (run.decoded.load()) {
    QString failure;
    {
      const std::lock_guard lock(run.failure_mutex);
      failure = run.failure;
    }
    if (!failure.isEmpty()) {
      finish(failure);
      return;
    }
  }
  // The end: all decoded, all written, and the output has played it out. A
  // tick that wrote something waits for the next one, when the output has
  // taken note of it.
  if (!wrote && run.unwritten.isEmpty() && run.queue.drained() && output_->idle()) {
    finish({});
  }
}

void PiecePlayer::finish(const QString& failure) {
  end_run();
  if (!failure.isEmpty()) {
    emit failed(failure);
  }
  emit stopped();
}

void PiecePlayer::end_run() {
  timer_.stop();
  if (!run_) {
    return;
  }
  output_->stop();
  // Ends the child: a push that waits for room returns at once, and the
  // cancel flag reaches one that is still starting.
  run_->cancel.store(true);
  run_->queue.close();
  ended_.push_back(std::move(run_));
}

void PiecePlayer::join_finished_runs() {
  std::erase_if(ended_, [](const std::unique_ptr<Run>& run) {
    if (!run->decoded.load()) {
      return false;
    }
    run->decoder.join();
    return true;
  });
}

}  // namespace mediasplit
