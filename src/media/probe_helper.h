// Probes many files through one long-lived helper child instead of one ffprobe per file.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include "media/child_control.h"
#include "media/keyframes.h"
#include "media/piece_look.h"
#include "media/sound_contract.h"

class QProcess;

namespace mediasplit {

// What mediasplit-probe answered for one path.
struct ProbeHelperAnswer {
  std::optional<QString> duration;  // as ffprobe prints it: "12.345678" or "N/A"
  QString error;                    // set when there is no duration
  // When they were asked for and read to the end: the keyframe times
  // (counted as "-ss" counts), or nothing for a source without video.
  std::optional<KeyframeListing> keyframes;

  friend bool operator==(const ProbeHelperAnswer&, const ProbeHelperAnswer&) = default;
};

// One answer line, without its line end. Absent for anything else: the
// helper is then out of step and must not be asked again.
std::optional<ProbeHelperAnswer> parse_probe_helper_line(QByteArrayView line);

// The sound stream a "sound:" answer line names; absent for an error or
// anything else.
std::optional<SoundStream> parse_sound_stream_line(QByteArrayView line);

// The seconds an answer gives, read as the ffprobe path reads them. Absent
// when ffprobe has to be asked (an error, no duration, zero or not a plain
// decimal), so that whatever the user sees about a file comes from ffprobe.
std::optional<double> usable_seconds(const ProbeHelperAnswer& answer);

// Whether a run of `files` may ask its helpers what only libavformat
// answers: a helper probes and cuts an MP3 file from its own bytes (unless
// it is damaged or unusual), so a run of MP3 files alone starts them
// without loading the library, which costs a helper about 30 ms of a core.
bool may_need_libavformat(const QStringList& files);

// One mediasplit-probe child, fed one path (or one group of written pieces)
// at a time, living on the thread that uses it. A helper that dies, hangs on a file longer than the
// probe limit or answers out of step is ended, and the next path starts a new one. After two
// helpers in a row ended without a single answer, none is started any more: every path then goes to
// ffprobe.
class ProbeHelper {
 public:
  ProbeHelper(QString program, ChildControl control);
  ~ProbeHelper();
  ProbeHelper(const ProbeHelper&) = delete;
  ProbeHelper& operator=(const ProbeHelper&) = delete;

  // What the helper answered for `path`: its duration in seconds, absent
  // when ffprobe must be asked, and, when `with_keyframes`, its keyframes
  // (absent when they must be listed otherwise). Throws UserError when the
  // control's cancel flag ends the wait.
  struct Probe {
    std::optional<double> seconds;
    std::optional<KeyframeListing> keyframes;
  };
  Probe probe(const QString& path, bool with_keyframes);
  std::optional<double> seconds_of(const QString& path) { return probe(path, false).seconds; }

  // The probes of several files, one per request in order, as probe()
  // answers each: all asked at once, so that the helper reads the next
  // request while this thread takes an answer. A helper that ends on one
  // file (a crash, a hang) is started again for the files after it.
  struct ProbeRequest {
    QString path;
    bool with_keyframes = false;
  };
  std::vector<Probe> probe_each(const std::vector<ProbeRequest>& requests);

  // The codec and sample rate of the first sound stream of `path`, as
  // probe_sound_stream() reads them with ffprobe; absent when the helper has
  // no answer (no sound, a file it cannot read, a helper that ended), and
  // ffprobe is then to be asked.
  std::optional<SoundStream> sound_stream(const QString& path);

  // Reads the written `files` back, sent as one request and answered one by
  // one, each answer within the probe limit: what each holds, absent for a
  // file that cannot be read. Nothing when a name holds a line end, the
  // helper can't look at all (without its libavformat module) or did not
  // answer for every file. Throws UserError when the
  // control's cancel flag ends the wait.
  std::optional<std::vector<std::optional<PieceLook>>> look(const QStringList& files);

  // Starts the helper ahead of its first request and, with
  // `load_libavformat`, has it load its libavformat module, so that both
  // happen while the thread does other work; false when it cannot run.
  bool start(bool load_libavformat = true);

  // The running helper's process id, 0 when none runs.
  qint64 process_id() const;

  // Hands the helper to another thread: the thread that used it lets go of
  // it here, and the next one takes it with take_over() before its first
  // request, under its own control (a prober's cancel flag is not a
  // cutter's).
  void let_go();
  void take_over(ChildControl control);

  // The running child, started when none runs; null when none can run.
  // The thread's cut worker sends its cuts to it, so that one libavformat
  // process per thread serves both (see CutWorker).
  QProcess* running_child() { return ensure_running() ? process_.get() : nullptr; }
  // Ends the child after a cut it did not finish: not counted as a helper
  // that gave no answer, so the next cut or look starts a fresh one.
  void end_after_cut() { end_running(false); }

 private:
  bool ensure_running();
  void end_running(bool counts_as_silent = true);
  // The next answer line, without its end; nothing (the helper ended) when
  // it died or gave none within the probe limit.
  std::optional<QByteArray> next_line();
  // The probe of the line just taken for a request, as probe() reads it;
  // nothing (the helper ended) when it is out of step.
  std::optional<Probe> read_probe(const QByteArray& line, bool with_keyframes);

  QString program_;
  ChildControl control_;
  std::unique_ptr<QProcess> process_;
  qint64 pid_ = 0;
  bool answered_ = false;
  int silent_endings_ = 0;
  bool given_up_ = false;
};

// The duration of `path`: the helper's answer when there is one, otherwise
// probe_duration_seconds (ffprobe), with its errors. `helper` may be null.
double probe_duration_through(ProbeHelper* helper, const QString& path,
                              const ChildControl& control);

// The duration as probe_duration_through() gives it and, when
// `with_keyframes`, the keyframes the helper read in the same look (absent
// when it could not: they are then listed when the file is cut).
struct ProbedFile {
  double duration = 0.0;
  std::optional<KeyframeListing> keyframes;
};
ProbedFile probe_file_through(ProbeHelper* helper, const QString& path, bool with_keyframes,
                              const ChildControl& control);

}  // namespace mediasplit
