// Feeds paths to a mediasplit-probe child and reads its JSON answers, with ffprobe as fallback.
#include "media/probe_helper.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QProcess>
#include <QThread>

#include "media/child_process.h"
#include "media/child_registry.h"
#include "media/media_ops.h"
#include "media/media_ops_p.h"
#include "media/user_error.h"

namespace mediasplit {

namespace {

// How often a wait for an answer looks at the cancel flag and the limit.
constexpr int kPollMs = 50;
// Helpers that may end in a row without answering before none is started.
constexpr int kSilentEndingsAllowed = 2;
// What asks the helper to read written pieces back; their paths follow,
// separated by NUL characters.
constexpr char kLookRequest[] = "look:";
// Loads the helper's libavformat module at once; nothing answers it.
constexpr char kLoadLine[] = "load\n";

// The "keyframes" of an answer: null for no video, or the start time and
// the keyframe times as ffprobe prints them. Absent when not there or not
// readable: the keyframes are then listed otherwise.
std::optional<KeyframeListing> parse_keyframes(const QJsonValue& value) {
  if (value.isNull()) {
    return KeyframeListing();
  }
  const QJsonObject listing = value.toObject();
  const QJsonValue start = listing.value(QStringLiteral("start_time"));
  const QJsonValue times = listing.value(QStringLiteral("times"));
  if (!start.isString() || !times.isArray()) {
    return std::nullopt;
  }
  std::vector<double> seconds;
  for (const QJsonValue& time : times.toArray()) {
    const std::optional<double> read = read_listed_seconds(time.toString().toLatin1());
    if (!read) {
      return std::nullopt;
    }
    seconds.push_back(*read);
  }
  return KeyframeListing(keyframes_from_start(
      std::move(seconds), read_listed_seconds(start.toString().toLatin1()).value_or(0.0)));
}

}  // namespace

std::optional<ProbeHelperAnswer> parse_probe_helper_line(QByteArrayView line) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    return std::nullopt;
  }
  const QJsonObject object = document.object();
  const QJsonValue duration = object.value(QStringLiteral("duration"));
  const QJsonValue message = object.value(QStringLiteral("error"));
  if (duration.isString()) {
    return ProbeHelperAnswer{
        duration.toString(), {}, parse_keyframes(object.value(QStringLiteral("keyframes")))};
  }
  if (message.isString()) {
    return ProbeHelperAnswer{std::nullopt, message.toString(), std::nullopt};
  }
  return std::nullopt;
}

std::optional<double> usable_seconds(const ProbeHelperAnswer& answer) {
  if (!answer.duration) {
    return std::nullopt;
  }
  const QByteArray text = answer.duration->toLatin1();
  double seconds = 0.0;
  const char* end = text.constData() + text.size();
  const auto [stop, code] = std::from_chars(text.constData(), end, seconds);
  if (text.isEmpty() || code != std::errc() || stop != end || !std::isfinite(seconds) ||
      seconds <= 0.0) {
    return std::nullopt;
  }
  return seconds;
}

std::optional<SoundStream> parse_sound_stream_line(QByteArrayView line) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
  const QJsonObject object = document.object();
  const QJsonValue codec = object.value(QStringLiteral("codec"));
  const QJsonValue rate = object.value(QStringLiteral("sample_rate"));
  if (error.error != QJsonParseError::NoError || !codec.isString() || codec.toString().isEmpty() ||
      !rate.isDouble() || rate.toInteger() <= 0) {
    return std::nullopt;
  }
  return SoundStream{codec.toString(), static_cast<int>(rate.toInteger())};
}

ProbeHelper::ProbeHelper(QString program, ChildControl control)
    : program_(std::move(program)), control_(control) {}

ProbeHelper::~ProbeHelper() { end_running(); }

qint64 ProbeHelper::process_id() const { return process_ ? pid_ : 0; }

void ProbeHelper::let_go() {
  // A child without a thread may be pulled to any thread; it has no event
  // loop to miss, as every wait on it polls its pipes.
  if (process_) {
    process_->moveToThread(nullptr);
  }
}

void ProbeHelper::take_over(ChildControl control) {
  control_ = control;
  if (!process_) {
    return;
  }
  process_->moveToThread(QThread::currentThread());
  // Ended while it waited (by its start's thread ending, say): the next
  // request starts a new one, as after a cut it did not finish.
  if (process_->state() == QProcess::NotRunning || process_->waitForFinished(0)) {
    end_running(false);
  }
}

bool ProbeHelper::start(bool load_libavformat) {
  if (!ensure_running()) {
    return false;
  }
  if (load_libavformat) {
    // Sent now: this thread may run no event loop that would send it later.
    process_->write(kLoadLine);
    process_->waitForBytesWritten(kPollMs);
  }
  return true;
}

bool may_need_libavformat(const QStringList& files) {
  return std::any_of(files.begin(), files.end(), [](const QString& file) {
    return !file.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive);
  });
}

bool ProbeHelper::ensure_running() {
  if (process_) {
    return true;
  }
  ChildRegistry* children = control_.children;
  if (given_up_ || (children != nullptr && children->closed())) {
    return false;
  }
  auto process = std::make_unique<QProcess>();
  process->setProgram(program_);
  // It prints nothing there; a pipe nobody reads could only stall it.
  process->setStandardErrorFile(QProcess::nullDevice());
  _start_as_our_child(*process);
  process->start(QIODevice::ReadWrite);
  if (!process->waitForStarted(-1)) {
    given_up_ = true;
    return false;
  }
  const qint64 pid = process->processId();
  if (children != nullptr && !children->add(pid, {})) {
    _end_our_child(*process);
    given_up_ = true;
    return false;
  }
  process_ = std::move(process);
  pid_ = pid;
  answered_ = false;
  return true;
}

void ProbeHelper::end_running(bool counts_as_silent) {
  if (!process_) {
    return;
  }
  _end_our_child(*process_);
  if (control_.children != nullptr) {
    control_.children->remove(pid_);
  }
  process_.reset();
  pid_ = 0;
  if (counts_as_silent && !answered_ && ++silent_endings_ >= kSilentEndingsAllowed) {
    given_up_ = true;
  }
}

namespace {

QByteArray probe_request_line(const QString& path, bool with_keyframes) {
  const QByteArray request = with_keyframes ? QByteArrayLiteral("keyframes:") : QByteArray();
  return request + QFile::encodeName(safe_path_arg(path)) + '\n';
}

}  // namespace

ProbeHelper::Probe ProbeHelper::probe(const QString& path, bool with_keyframes) {
  // One path per line: a line end inside a name cannot be sent.
  if (path.contains(QLatin1Char('\n')) || !ensure_running()) {
    return {};
  }
  process_->write(probe_request_line(path, with_keyframes));
  const std::optional<QByteArray> line = next_line();
  if (!line) {
    return {};
  }
  return read_probe(*line, with_keyframes).value_or(Probe{});
}

std::vector<ProbeHelper::Probe> ProbeHelper::probe_each(const std::vector<ProbeRequest>& requests) {
  std::vector<Probe> probes(requests.size());
  std::size_t next = 0;
  while (next < requests.size() && ensure_running()) {
    // The requests from `next` on that can be sent; one whose name holds a
    // line end is left unanswered, for ffprobe.
    std::vector<std::size_t> sent;
    QByteArray lines;
    for (std::size_t index = next; index < requests.size(); ++index) {
      if (!requests[index].path.contains(QLatin1Char('\n'))) {
        sent.push_back(index);
        lines += probe_request_line(requests[index].path, requests[index].with_keyframes);
      }
    }
    next = requests.size();
    process_->write(lines);
    for (std::size_t at = 0; at < sent.size(); ++at) {
      const std::size_t index = sent[at];
      const std::optional<QByteArray> line = next_line();
      std::optional<Probe> probe =
          line ? read_probe(*line, requests[index].with_keyframes) : std::nullopt;
      if (!probe) {
        // Ended on this file, which goes to ffprobe; the files after it are
        // asked again of a helper started afresh.
        next = at + 1 < sent.size() ? sent[at + 1] : requests.size();
        break;
      }
      probes[index] = std::move(*probe);
    }
  }
  return probes;
}

std::optional<ProbeHelper::Probe> ProbeHelper::read_probe(const QByteArray& line,
                                                          bool with_keyframes) {
  const std::optional<ProbeHelperAnswer> answer = parse_probe_helper_line(line);
  if (!answer) {
    end_running();
    return std::nullopt;
  }
  answered_ = true;
  silent_endings_ = 0;
  return Probe{usable_seconds(*answer), with_keyframes ? answer->keyframes : std::nullopt};
}

std::optional<QByteArray> ProbeHelper::next_line() {
  QElapsedTimer since_asked;
  since_asked.start();
  const int limit_s = control_.limits.probe_timeout_s;
  while (!process_->canReadLine()) {
    if (control_.cancel != nullptr && control_.cancel->load()) {
      end_running();
      throw UserError(QCoreApplication::translate("Media", "%1 已被停止")
                          .arg(QFileInfo(program_).completeBaseName()));
    }
    // Died (a crash on a hostile file) or hangs on this file.
    if (process_->state() == QProcess::NotRunning ||
        (limit_s > 0 && since_asked.hasExpired(qint64{limit_s} * 1000))) {
      end_running();
      return std::nullopt;
    }
    process_->waitForReadyRead(kPollMs);
  }
  QByteArray line = process_->readLine();
  line.chop(1);
  return line;
}

std::optional<SoundStream> ProbeHelper::sound_stream(const QString& path) {
  if (path.contains(QLatin1Char('\n')) || !ensure_running()) {
    return std::nullopt;
  }
  process_->write(QByteArrayLiteral("sound:") + QFile::encodeName(safe_path_arg(path)) + '\n');
  const std::optional<QByteArray> line = next_line();
  if (!line) {
    return std::nullopt;
  }
  std::optional<SoundStream> stream = parse_sound_stream_line(*line);
  if (!stream && !QJsonDocument::fromJson(*line).object().contains(QStringLiteral("error"))) {
    end_running();  // out of step
    return std::nullopt;
  }
  answered_ = true;
  silent_endings_ = 0;
  return stream;
}

std::optional<std::vector<std::optional<PieceLook>>> ProbeHelper::look(const QStringList& files) {
  if (files.isEmpty()) {
    return std::vector<std::optional<PieceLook>>();
  }
  const bool sendable = std::none_of(files.begin(), files.end(), [](const QString& file) {
    return file.contains(QLatin1Char('\n')) || file.contains(QChar(u'\0'));
  });
  if (!sendable || !ensure_running()) {
    return std::nullopt;
  }
  QByteArray request = kLookRequest;
  for (const QString& file : files) {
    request += QFile::encodeName(QFileInfo(file).absoluteFilePath()) + '\0';
  }
  request.back() = '\n';
  process_->write(request);
  std::vector<std::optional<PieceLook>> looks;
  looks.reserve(static_cast<std::size_t>(files.size()));
  while (looks.size() < static_cast<std::size_t>(files.size())) {
    const std::optional<QByteArray> line = next_line();
    if (!line) {
      return std::nullopt;
    }
    if (looks.empty() && is_unread_look_line(*line)) {
      answered_ = true;  // can't look at all, yet in step: the look goes another way
      return std::nullopt;
    }
    const std::optional<std::optional<PieceLook>> look = parse_piece_look_line(*line);
    if (!look) {
      end_running();  // out of step
      return std::nullopt;
    }
    answered_ = true;
    silent_endings_ = 0;
    looks.push_back(*look);
  }
  return looks;
}

double probe_duration_through(ProbeHelper* helper, const QString& path,
                              const ChildControl& control) {
  return probe_file_through(helper, path, false, control).duration;
}

ProbedFile probe_file_through(ProbeHelper* helper, const QString& path, bool with_keyframes,
                              const ChildControl& control) {
  ProbeHelper::Probe probe;
  if (helper != nullptr) {
    probe = helper->probe(path, with_keyframes);
  }
  const double duration = probe.seconds ? *probe.seconds : probe_duration_seconds(path, control);
  return {duration, std::move(probe.keyframes)};
}

}  // namespace mediasplit
