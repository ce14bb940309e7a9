// Plays one piece of a medium: ffmpeg decodes it on a thread, a SoundOutput plays it.
#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QString>
#include <QTimer>

#include "ui/sound_output.h"

namespace mediasplit {

// Plays seconds [start, end) of one medium. The sound is decoded by an
// ffmpeg child on a thread of its own and handed over through a bounded
// queue; the window thread moves it into the output on a timer, so that
// nothing here waits. A stop ends the child at once; the destructor waits
// for its thread (briefly: the child is already ended).
class PiecePlayer : public QObject {
  Q_OBJECT

 public:
  PiecePlayer(const QString& media_path, std::unique_ptr<SoundOutput> output,
              QObject* parent = nullptr);
  ~PiecePlayer() override;

  // Plays from `start` to `end`, after stopping what was playing.
  void play(double start, double end);
  // Nothing when nothing plays.
  void stop();
  bool playing() const { return run_ != nullptr; }

 signals:
  // Where the sound is, in seconds of the medium (also once at the end).
  void position_changed(double seconds);
  // Playing ended: by stop(), at the piece's end or by a failure.
  void stopped();
  void failed(const QString& reason);

 private:
  struct Run;
  void feed();
  void finish(const QString& failure);
  void end_run();
  void join_finished_runs();

  QString media_path_;
  std::unique_ptr<SoundOutput> output_;
  QTimer timer_;
  std::unique_ptr<Run> run_;
  std::vector<std::unique_ptr<Run>> ended_;  // stopped, their threads still to join
};

}  // namespace mediasplit
