// The client of mediasplit-probe as a cut worker.
#include "media/cut_worker.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QProcess>

#include "media/media_ops.h"
#include "media/media_ops_p.h"
#include "media/probe_helper.h"

namespace mediasplit {

namespace {

// How often a wait for an answer looks at the stop flag and the limit.
constexpr int kPollMs = 50;
// How long an ended worker may take to answer a stop before it is killed.
constexpr int kStopAnswerMs = 2000;

// Yields a value only when the line parses and its root is a JSON object. An array, a bare number
// or cut-off text gives nullopt, so callers can look up keys without further checks.
std::optional<QJsonObject> json_object(QByteArrayView line) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    return std::nullopt;
  }
  return document.object();
}

}  // namespace

// Answers carry no piece number and are matched to the request by position. A missing or non-array
// "pieces" rejects the whole line, while an empty array is a valid answer of size 0, which cut()
// then compares with its piece count.
std::optional<WorkerAnswer> parse_cut_worker_line(QByteArrayView line) {
  const std::optional<QJsonObject> object = json_object(line);
  if (!object || !object->value(QStringLiteral("pieces")).isArray()) {
    return std::nullopt;
  }
  WorkerAnswer answer;
  for (const QJsonValue& value : object->value(QStringLiteral("pieces")).toArray()) {
    const QJsonObject piece = value.toObject();
    const QJsonValue first = piece.value(QStringLiteral("first"));
    const QJsonValue duration = piece.value(QStringLiteral("duration"));
    const QJsonValue packets = piece.value(QStringLiteral("packets"));
    const QJsonValue bytes = piece.value(QStringLiteral("bytes"));
    const QJsonValue sound = piece.value(QStringLiteral("sound"));
    if (first.isDouble() && duration.isDouble() && packets.isDouble() && bytes.isDouble()) {
      answer.push_back(
          WorkerPiece{first.toDouble(), duration.toDouble(), packets.toInteger(), bytes.toInteger(),
                      sound.isDouble() ? std::optional(sound.toDouble()) : std::nullopt});
    } else {
      // Holds the place of a piece without its four numbers, so later entries keep their index: if
      // the second of three is unusable, the third still sits at index 2.
      answer.push_back(std::nullopt);
    }
  }
  return answer;
}

bool is_worker_alive_line(QByteArrayView line) {
  const std::optional<QJsonObject> object = json_object(line);
  return object && object->value(QStringLiteral("alive")).toBool();
}

QByteArray cut_request_line(const QString& source, std::span<const WorkerRequestPiece> pieces) {
  QJsonArray list;
  for (const WorkerRequestPiece& piece : pieces) {
    list.append(QJsonObject{{QStringLiteral("target"), safe_path_arg(piece.temporary)},
                            {QStringLiteral("start"), piece.start},
                            {QStringLiteral("end"), piece.end}});
  }
  const QJsonObject request{{QStringLiteral("cut"), safe_path_arg(source)},
                            {QStringLiteral("pieces"), list}};
  // Compact output adds no line breaks of its own, so the final '\n' is the one that ends the
  // request; cut() counts on exactly one.
  return QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
}

CutWorker::CutWorker(ProbeHelper& child, ChildControl control) : child_(child), control_(control) {}

qint64 CutWorker::process_id() const { return child_.process_id(); }

// Sends one request and blocks the calling thread until an answer, a refusal, a stop or a time
// limit settles it.
CutWorker::Outcome CutWorker::cut(const QString& source, std::span<const WorkerRequestPiece> pieces,
                                  const std::atomic<bool>* stop) {
  const auto remove_all = [&pieces] {
    for (const WorkerRequestPiece& piece : pieces) {
      _remove_if_exists(piece.temporary);
    }
  };
  const QByteArray request = cut_request_line(source, pieces);
  // One request per line: a line end inside a name cannot be sent.
  QProcess* const process = request.count('\n') == 1 ? child_.running_child() : nullptr;
  if (process == nullptr) {
    return {};
  }
  const auto end_running = [this] { child_.end_after_cut(); };
  process->write(request);
  QElapsedTimer since_sign;
  since_sign.start();
  const int limit_s = control_.limits.stall_timeout_s;
  bool stop_sent = false;
  while (true) {
    // Complete lines are taken before the stop flag and the process state are looked at, so an
    // answer already buffered still counts when the worker has just exited.
    while (process->canReadLine()) {
      QByteArray line = process->readLine();
      line.chop(1);
      if (is_worker_alive_line(line)) {
        since_sign.restart();
        continue;
      }
      std::optional<WorkerAnswer> answer = parse_cut_worker_line(line);
      if (stop_sent) {
        // The pieces finished before the stop are kept.
        if (answer && answer->size() == pieces.size()) {
          return {Ending::Stopped, std::move(*answer)};
        }
        remove_all();
        return {Ending::Stopped, {}};
      }
      if (!answer || answer->size() != pieces.size()) {
        if (!answer && json_object(line) && json_object(line)->contains(QStringLiteral("error"))) {
          return {};  // refused as a whole: still in step
        }
        // With 3 pieces asked and 2 answered, no entry can be matched to its piece. The worker is
        // ended first, then the files are removed, so that it cannot write them again.
        end_running();
        remove_all();
        return {};
      }
      // Single entries may still be nullopt; the caller must check each one.
      return {Ending::Answered, std::move(*answer)};
    }
    if (!stop_sent && stop != nullptr && stop->load()) {
      process->write(QByteArray(kWorkerStopLine) + '\n');
      stop_sent = true;
      // Gives the worker its full answer time. After 3 s of silence before the stop, the old count
      // would already exceed kStopAnswerMs and end it in this same pass.
      since_sign.restart();
    }
    // Died (a crash on a hostile file), hangs, or does not heed a stop.
    if (process->state() == QProcess::NotRunning ||
        (limit_s > 0 && since_sign.hasExpired(qint64{limit_s} * 1000)) ||
        (stop_sent && since_sign.hasExpired(kStopAnswerMs))) {
      end_running();
      remove_all();
      return {stop_sent ? Ending::Stopped : Ending::Failed, {}};
    }
    // Returns early when output arrives; otherwise a stop request is noticed after about 50 ms.
    // The wait also moves the pipe data, without needing an event loop on this thread.
    process->waitForReadyRead(kPollMs);
  }
}

}  // namespace mediasplit
