#pragma once

// The client of mediasplit-probe as a cut worker: one long-lived child per
// cutting thread that stream-copies a source's pieces with libavformat.

#include <atomic>
#include <optional>
#include <span>
#include <vector>

#include <QByteArrayView>
#include <QString>

#include "media/child_control.h"

namespace mediasplit {

class ProbeHelper;

// What the worker wrote for one piece, under the piece's temporary name:
// its first presentation time in the source, its length, packets and bytes,
// and the seconds of its range its sound covers (none without sound).
struct WorkerPiece {
  double first = 0.0;
  double duration = 0.0;
  qint64 packets = 0;
  qint64 bytes = 0;
  std::optional<double> sound;

  friend bool operator==(const WorkerPiece&, const WorkerPiece&) = default;
};

// One answer line of the worker, without its line end: one entry per piece,
// nothing for a piece it could not write. Absent for a request it refused
// as a whole (an error line) or for anything else.
using WorkerAnswer = std::vector<std::optional<WorkerPiece>>;
std::optional<WorkerAnswer> parse_cut_worker_line(QByteArrayView line);

// Whether a line only shows that the worker still moves.
bool is_worker_alive_line(QByteArrayView line);

// A piece to ask for: where to write it and its range in the source.
struct WorkerRequestPiece {
  QString temporary;
  double start = 0.0;
  double end = 0.0;
};

// The request line for `pieces` of `source` (absolute paths), with its end.
QByteArray cut_request_line(const QString& source, std::span<const WorkerRequestPiece> pieces);

// The line that stops the worker's cut between two packets.
inline constexpr char kWorkerStopLine[] = "stop";

// The cuts of one thread, sent to the child of its helper (`child`, which
// reads written pieces back and outlives this), started on the first cut and
// kept for the next ones: one libavformat process per thread. One that dies,
// shows no life for the stall limit or answers out of step is ended, and
// the next cut starts a new one.
class CutWorker {
 public:
  CutWorker(ProbeHelper& child, ChildControl control);
  CutWorker(const CutWorker&) = delete;
  CutWorker& operator=(const CutWorker&) = delete;

  enum class Ending { Answered, Failed, Stopped };
  struct Outcome {
    Ending ending = Ending::Failed;
    // When Answered, one per piece asked; when Stopped, one per piece or
    // none, the pieces finished before the stop written.
    WorkerAnswer pieces;
  };
  // Cuts `pieces` of `source` in one read. Failed when the worker could not
  // (crashed, hung, refused, could not start): its files are removed and the
  // caller cuts with ffmpeg. Stopped when `stop` was set on the way: the
  // worker kept the pieces it had finished and dropped the others' files.
  Outcome cut(const QString& source, std::span<const WorkerRequestPiece> pieces,
              const std::atomic<bool>* stop);

  // The running worker's process id, 0 when none runs.
  qint64 process_id() const;

 private:
  ProbeHelper& child_;
  ChildControl control_;
};

}  // namespace mediasplit
