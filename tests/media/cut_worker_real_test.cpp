// mediasplit-probe as a cut worker on generated media: its protocol (good
// requests, malformed lines, a vanished source, a full disk, a stop), the
// pieces it writes, and the client's fallbacks when it crashes or hangs.
#include <atomic>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "media/child_registry.h"
#include "media/cut_worker.h"
#include "media/mp3_copy.h"
#include "media/probe_helper.h"
#include "support/generated_media.h"
#include "support/hang_bound.h"
#include "support/real_tools.h"
#include "support/test_media.h"
#include "qstring_printer.h"

namespace mediasplit {
namespace {

using testing::test_media;

const QString kWorker = QStringLiteral(MEDIASPLIT_PROBE_BINARY);
constexpr int kAnswerWaitMs = 60000;  // bounds a hang only

// The worker driven by hand, line by line, as the client would.
class RawWorker {
 public:
  // `file_size_limit` > 0: writes beyond it fail, as on a full disk.
  // `libav_only`: every cut goes through libavformat, MP3 ones included.
  explicit RawWorker(rlim_t file_size_limit = 0, bool libav_only = false,
                     const QString& program = kWorker) {
    if (libav_only) {
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert("MEDIASPLIT_WORKER_LIBAV", "1");
      process_.setProcessEnvironment(environment);
    }
    if (file_size_limit > 0) {
      process_.setChildProcessModifier([file_size_limit] {
        const rlimit limit{file_size_limit, file_size_limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      });
    }
    process_.start(program, {});
    EXPECT_TRUE(process_.waitForStarted(-1));
  }
  explicit RawWorker(const QString& program) : RawWorker(0, false, program) {}
  ~RawWorker() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(kAnswerWaitMs)) {
      process_.kill();
      process_.waitForFinished(-1);
    }
  }

  void send(const QByteArray& line) {
    process_.write(line + '\n');
    process_.waitForBytesWritten(kAnswerWaitMs);
  }

  // The next answer, past the lines that only show it moves.
  QJsonObject answer() {
    QElapsedTimer waited;
    waited.start();
    while (!waited.hasExpired(kAnswerWaitMs)) {
      if (!process_.canReadLine() && !process_.waitForReadyRead(1000)) {
        continue;
      }
      const QByteArray line = process_.readLine().trimmed();
      if (!is_worker_alive_line(line)) {
        return QJsonDocument::fromJson(line).object();
      }
    }
    ADD_FAILURE() << "no answer";
    return {};
  }

  QJsonObject ask(const QByteArray& line) {
    send(line);
    return answer();
  }

  qint64 pid() const { return process_.processId(); }

 private:
  QProcess process_;
};

// Whether the worker `pid` has libavformat's module loaded.
bool holds_module(qint64 pid) {
  QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
  EXPECT_TRUE(maps.open(QIODevice::ReadOnly));
  return maps.readAll().contains("mediasplit-probe-av.so");
}

// Whether the worker `pid` comes to hold its module within the answer wait.
bool comes_to_hold_module(qint64 pid) {
  QElapsedTimer waited;
  waited.start();
  while (!holds_module(pid)) {
    if (waited.hasExpired(testing::hang_bound_ms(kAnswerWaitMs))) {
      return false;
    }
    QThread::msleep(10);
  }
  return true;
}

QByteArray request(const QString& source, std::initializer_list<WorkerRequestPiece> pieces) {
  QByteArray line = cut_request_line(source, std::vector<WorkerRequestPiece>(pieces));
  line.chop(1);
  return line;
}

// The samples of `path` as 16-bit mono at its own rate, decoded by ffmpeg.
QByteArray decoded_samples(const QString& path) {
  QProcess process;
  process.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                {"-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-ac", "1", "-"});
  EXPECT_TRUE(process.waitForFinished(kAnswerWaitMs));
  return process.readAllStandardOutput();
}

class CutWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString path(const QString& name) const { return dir_.filePath(name); }
  QTemporaryDir dir_;
};

// The worker's two paths: libavformat for everything, or by default MP3
// pieces of an MP3 source written without it.
constexpr bool kLibavOnly[] = {true, false};

const char* path_name(bool libav_only) { return libav_only ? "libavformat" : "default"; }

TEST_F(CutWorkerTest, AnswersEveryRequestInStep) {
  const QString mp3 = test_media("sine_40s.mp3");
  const QString video = test_media("av_3s.mp4");
  const QString gone = path("gone.mp3");
  QFile::copy(mp3, gone);
  QFile::remove(gone);
  struct Case {
    const char* name;
    QByteArray line;
    // per piece: whether it is written; empty: the whole request refused
    std::vector<bool> written;
    const char* error;  // of a refused request, as its start
    // MP3 pieces of an MP3 source: both paths write the same bytes, or
    // leave a piece out for the same reason
    bool same_bytes = false;
  };
  // The libavformat path's answer for each piece, by its file's name.
  std::map<QString, QJsonObject> libav_pieces;
  for (const bool libav_only : kLibavOnly) {
    SCOPED_TRACE(path_name(libav_only));
    const QDir folder(path(path_name(libav_only)));
    ASSERT_TRUE(folder.mkpath("."));
    const auto in = [&folder](const char* name) { return folder.filePath(name); };
    const Case cases[] = {
        {"two pieces",
         request(mp3, {{in("a.mp3"), 0.0, 2.0}, {in("b.mp3"), 2.0, 4.5}}),
         {true, true},
         "",
         true},
        {"overlapping pieces",
         request(mp3, {{in("c.mp3"), 1.0, 3.0}, {in("d.mp3"), 2.0, 4.0}}),
         {true, true},
         "",
         true},
        {"a piece past the end", request(mp3, {{in("e.mp3"), 50.0, 60.0}}), {false}, "", true},
        {"no keyframe at a video start",
         request(video, {{in("f.mp4"), 0.0, 1.0}, {in("g.mp4"), 0.5, 1.0}}),
         {true, false},
         ""},
        {"an unknown extension", request(mp3, {{in("h.nosuchformat"), 0.0, 1.0}}), {false}, ""},
        {"a malformed line", "{\"cut\":", {}, "bad request"},
        {"a relative source", "{\"cut\":\"a.mp3\",\"pieces\":[]}", {}, "bad request"},
        {"a vanished source",
         request(gone, {{in("i.mp3"), 0.0, 1.0}}),
         {},
         "No such file or directory"},
        {"a target in a missing folder",
         request(mp3, {{in("k.mp3"), 0.0, 1.0}, {in("missing/j.mp3"), 0.0, 1.0}}),
         {true, false},
         "",
         true},
    };
    RawWorker worker(0, libav_only);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const QJsonObject answer = worker.ask(c.line);
      if (c.written.empty()) {
        EXPECT_TRUE(answer.value("error").toString().startsWith(c.error))
            << answer.value("error").toString().toStdString();
        continue;
      }
      const QJsonArray pieces = answer.value("pieces").toArray();
      ASSERT_EQ(pieces.size(), static_cast<qsizetype>(c.written.size()));
      const QJsonArray asked = QJsonDocument::fromJson(c.line).object().value("pieces").toArray();
      for (qsizetype index = 0; index < pieces.size(); ++index) {
        const QJsonObject piece = pieces[index].toObject();
        const QString target = asked[index].toObject().value("target").toString();
        EXPECT_EQ(piece.contains("packets"), c.written[static_cast<std::size_t>(index)]) << index;
        // Nothing is left of a piece that was not written.
        EXPECT_EQ(QFileInfo::exists(target), c.written[static_cast<std::size_t>(index)])
            << target.toStdString();
        if (piece.contains("packets")) {
          EXPECT_GT(piece.value("packets").toInteger(), 0);
          EXPECT_EQ(piece.value("bytes").toInteger(), QFileInfo(target).size());
          const double start = asked[index].toObject().value("start").toDouble();
          const double end = asked[index].toObject().value("end").toDouble();
          EXPECT_NEAR(piece.value("first").toDouble(), start, 0.05);
          EXPECT_NEAR(piece.value("duration").toDouble(), end - start, 0.05);
        }
        const QString name = QFileInfo(target).fileName();
        if (libav_only) {
          libav_pieces[name] = piece;
        } else if (c.same_bytes) {
          EXPECT_EQ(piece.value("error"), libav_pieces[name].value("error")) << name.toStdString();
        }
        if (!libav_only && c.same_bytes && QFileInfo::exists(target)) {
          QFile mine(target);
          QFile libav(QDir(path(path_name(true))).filePath(QFileInfo(target).fileName()));
          ASSERT_TRUE(mine.open(QIODevice::ReadOnly) && libav.open(QIODevice::ReadOnly));
          EXPECT_TRUE(mine.readAll() == libav.readAll()) << target.toStdString();
        }
      }
    }
  }
}

// libavformat's module is loaded by the first request that needs it: a
// stop, a malformed cut, a path that is not absolute and an MP3 file that
// the worker reads itself (probed and cut) are answered without. A line
// "load" loads it ahead, answered by nothing; the client sends it when it
// starts a worker ahead of its first request.
TEST_F(CutWorkerTest, LoadsLibavformatOnlyForTheFirstRequestThatNeedsIt) {
  {
    RawWorker worker;
    worker.send("stop");
    EXPECT_TRUE(worker.ask("{\"cut\":").value("error").toString().startsWith("bad request"));
    EXPECT_EQ(worker.ask("sine_5s.mp3").value("error").toString(), "not an absolute path");
    EXPECT_EQ(worker.ask("").value("error").toString(), "not an absolute path");
    const QString mp3 = test_media("sine_5s.mp3");
    EXPECT_TRUE(worker.ask(mp3.toUtf8()).contains("duration"));
    EXPECT_TRUE(worker.ask(request(mp3, {{path("a.mp3"), 0.0, 2.0}})).contains("pieces"));
    EXPECT_TRUE(QFileInfo::exists(path("a.mp3")));
    EXPECT_FALSE(holds_module(worker.pid()));
    EXPECT_TRUE(worker.ask(test_media("sine_5s.wav").toUtf8()).contains("duration"));
    EXPECT_TRUE(holds_module(worker.pid()));
  }
  {
    RawWorker worker;
    worker.send("load");
    EXPECT_EQ(worker.ask("").value("error").toString(), "not an absolute path");
    EXPECT_TRUE(comes_to_hold_module(worker.pid()));
    EXPECT_TRUE(worker.ask(test_media("sine_5s.mp3").toUtf8()).contains("duration"));
  }
  ChildRegistry children;
  ProbeHelper started(kWorker, ChildControl(&children));
  ASSERT_TRUE(started.start());
  EXPECT_TRUE(comes_to_hold_module(started.process_id()));
  EXPECT_TRUE(started.probe(test_media("sine_5s.mp3"), false).seconds);
}

// A worker whose module is missing answers each request that needs
// libavformat with the loader's reason (a look with one line for all its
// pieces), and the others as ever, each in step.
TEST_F(CutWorkerTest, WithoutItsModuleWhatNeedsLibavformatIsAnsweredWithTheReason) {
  const QString bare = testing::helper_without_module(path("bare"));
  const QByteArray wav = test_media("sine_5s.wav").toUtf8();
  const QByteArray mp3 = test_media("sine_5s.mp3").toUtf8();
  const struct {
    const char* name;
    QByteArray line;
    const char* key;
    const char* text;  // that the answer's value holds
  } cases[] = {
      {"a duration", wav, "error", "mediasplit-probe-av.so"},
      {"keyframes", "keyframes:" + wav, "error", "mediasplit-probe-av.so"},
      {"a sound stream", "sound:" + wav, "error", "mediasplit-probe-av.so"},
      {"a look at two pieces", "look:" + wav + '\0' + wav, "unread", "mediasplit-probe-av.so"},
      {"a cut", request(QString::fromUtf8(wav), {{path("a.wav"), 0.0, 2.0}}), "error",
       "mediasplit-probe-av.so"},
      {"a malformed cut", "{\"cut\":", "error", "bad request"},
      {"a relative path", "a.wav", "error", "not an absolute path"},
      // An MP3 file that the worker reads itself needs no module.
      {"an MP3 file's sound stream", "sound:" + mp3, "codec", "mp3"},
  };
  RawWorker worker(bare);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QJsonObject answer = worker.ask(c.line);
    EXPECT_TRUE(answer.value(c.key).toString().contains(c.text))
        << QJsonDocument(answer).toJson().toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(path("a.wav")));
  // The forms for one file fail: the caller asks ffprobe, or judges the
  // pieces by their packets.
  for (const QStringList& arguments :
       {QStringList{"--keyframes", wav}, QStringList{"--look", wav}}) {
    QProcess run;
    run.start(bare, arguments);
    ASSERT_TRUE(run.waitForFinished(kAnswerWaitMs));
    EXPECT_EQ(run.exitCode(), 1) << arguments.join(' ').toStdString();
  }
}

// The client of a worker without its module gets no duration (ffprobe is
// asked), no look (the pieces are judged by their packets) and a failed
// cut (ffmpeg cuts), nothing left of it, from one child that stays up.
TEST_F(CutWorkerTest, AWorkerWithoutItsModuleSendsEachRequestElsewhereAndStaysUp) {
  ChildRegistry children;
  ChildControl control(&children);
  ProbeHelper helper(testing::helper_without_module(path("bare")), control);
  CutWorker worker(helper, control);
  const QString wav = test_media("sine_5s.wav");
  EXPECT_FALSE(helper.probe(wav, true).seconds);
  const qint64 child = helper.process_id();
  ASSERT_NE(child, 0);
  EXPECT_FALSE(helper.sound_stream(wav));
  EXPECT_FALSE(helper.look({wav, wav}));
  const std::vector<WorkerRequestPiece> pieces{{path(".z.wav"), 0.0, 2.0}};
  EXPECT_EQ(worker.cut(wav, pieces, nullptr).ending, CutWorker::Ending::Failed);
  EXPECT_FALSE(QFileInfo::exists(pieces[0].temporary));
  EXPECT_FALSE(helper.probe(wav, false).seconds);
  EXPECT_EQ(helper.process_id(), child);
}

// PCM is cut inside its packets, on the planned sample.
TEST_F(CutWorkerTest, PcmPiecesHoldExactlyTheirSamples) {
  const QString wav = test_media("sine_5s.wav");
  const QByteArray source = decoded_samples(wav);
  RawWorker worker;
  const struct {
    double start;
    double end;
  } ranges[] = {{0.0, 1.0}, {0.5, 1.25}, {1.0001, 1.0002}, {3.3333, 5.0}};
  int index = 0;
  for (const auto& range : ranges) {
    const QString target = path(QStringLiteral("p%1.wav").arg(index++));
    const QJsonObject answer = worker.ask(request(wav, {{target, range.start, range.end}}));
    ASSERT_TRUE(answer.value("pieces").toArray()[0].toObject().contains("packets"));
    const qsizetype first = std::llround(range.start * 44100) * 2;
    const qsizetype last = std::llround(range.end * 44100) * 2;
    EXPECT_EQ(decoded_samples(target), source.mid(first, last - first)) << range.start;
  }
}

// Pink noise at 128 kbit/s: no two stretches alike, so that a sample that
// is off shows.
QString noise_mp3() {
  return testing::pink_noise("pink_20s_44k_128k.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"});
}

// That the MP3 piece `target` plays the samples of [`start`, `end`) of the
// 44.1-kHz `source` (decoded) as a decoder of the whole source does, and
// that the worker's answer `piece` tells so.
void expect_plays(const QByteArray& source, const QString& target, const QJsonObject& piece,
                  double start, double end) {
  const qsizetype first = std::llround(start * 44100) * 2;
  const qsizetype last = std::min<qsizetype>(std::llround(end * 44100) * 2, source.size());
  const QByteArray samples = decoded_samples(target);
  EXPECT_EQ(samples.size(), last - first);
  EXPECT_TRUE(samples == source.mid(first, last - first));
  EXPECT_NEAR(piece.value("first").toDouble(), start, 1.0 / 44100);
  EXPECT_NEAR(piece.value("duration").toDouble(), (last - first) / 2 / 44100.0, 1.0 / 44100);
}

// MP3 pieces take the frames that prime the decoder, and the LAME header's
// delay and padding make each play exactly its planned samples, as a
// decoder of the whole source plays them: at the source's start, inside,
// off the frame grid and past the source's end.
TEST_F(CutWorkerTest, Mp3PiecesPlayExactlyTheirSamples) {
  const QString mp3 = noise_mp3();
  const QByteArray source = decoded_samples(mp3);
  ASSERT_EQ(source.size(), 20 * 44100 * 2);
  RawWorker worker;
  const struct {
    double start;
    double end;
  } ranges[] = {{0.0, 2.0}, {2.0, 4.0}, {7.123, 9.5}, {18.0, 25.0}};
  int index = 0;
  for (const auto& range : ranges) {
    SCOPED_TRACE(range.start);
    const QString target = path(QStringLiteral("m%1.mp3").arg(index++));
    const QJsonObject piece =
        worker.ask(request(mp3, {{target, range.start, range.end}})).value("pieces")[0].toObject();
    expect_plays(source, target, piece, range.start, range.end);
  }
}

// At low bitrates a frame keeps its data up to 511 bytes back in the bit
// reservoir, farther than the priming frames that the LAME header's delay
// lets a piece take: such a piece began with 20-50 ms of silence and was
// encoded again. Its first priming frame now carries the reservoir, so that
// the copy plays the source's samples from its first one.
TEST_F(CutWorkerTest, LowBitrateMp3PiecesCarryTheReservoirTheirFramesBorrow) {
  const struct {
    const char* name;
    QString source;
    double start;
    double end;
  } cases[] = {
      {"CBR 64 kbit/s mono",
       test_media("sine_1s_44k_64k_mono.mp3",
                  {"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=44100", "-ac",
                   "1", "-c:a", "libmp3lame", "-b:a", "64k"}),
       0.348, 0.697},
      {"CBR 32 kbit/s mono, to the end",
       test_media("pink_3s_44k_32k_mono.mp3",
                  {"-f", "lavfi", "-i",
                   "anoisesrc=duration=3:color=pink:amplitude=0.3:seed=3:sample_rate=44100", "-ac",
                   "1", "-c:a", "libmp3lame", "-b:a", "32k"}),
       1.5, 3.0},
      {"VBR, quiet after a tone",
       test_media("tone_quiet_3s_44k_vbr_mono.mp3",
                  {"-f", "lavfi", "-i",
                   "aevalsrc=exprs='sin(2*PI*440*t)*(0.003+0.997*lt(t\\,0.3))':s=44100:d=3", "-ac",
                   "1", "-c:a", "libmp3lame", "-q:a", "6"}),
       1.01, 2.02},
  };
  RawWorker worker;
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray source = decoded_samples(c.source);
    const QString target = path(QStringLiteral("fed%1.mp3").arg(index++));
    const QJsonObject piece =
        worker.ask(request(c.source, {{target, c.start, c.end}})).value("pieces")[0].toObject();
    EXPECT_EQ(read_unfed_mp3_samples(target), 0);
    expect_plays(source, target, piece, c.start, c.end);
  }
}

// AAC in M4A: the frame that holds the start and the one before it are
// copied, the edit list hides their head, and the answer tells that the piece
// plays from its planned start (not from the next whole frame, which sent
// every such piece to be encoded again).
TEST_F(CutWorkerTest, AacPiecesInM4aPlayFromTheirPlannedStart) {
  const QString m4a =
      testing::pink_noise("pink_10s_44k.m4a", {"-c:a", "aac", "-b:a", "128k"}, 44100, 0, 10);
  const QByteArray source = decoded_samples(m4a);
  RawWorker worker;
  const struct {
    double start;
    double end;
  } ranges[] = {{0.0, 2.0}, {4.1, 5.62}, {9.0, 9.035}};
  int index = 0;
  for (const auto& range : ranges) {
    SCOPED_TRACE(range.start);
    const QString target = path(QStringLiteral("a%1.m4a").arg(index++));
    const QJsonObject piece =
        worker.ask(request(m4a, {{target, range.start, range.end}})).value("pieces")[0].toObject();
    ASSERT_TRUE(piece.contains("packets"));
    EXPECT_NEAR(piece.value("first").toDouble(), range.start, 1.0 / 44100);
    // It ends within one frame after its planned end.
    const double end = piece.value("first").toDouble() + piece.value("duration").toDouble();
    EXPECT_GE(end, range.end - 1.0 / 44100);
    EXPECT_LE(end, range.end + 1024.0 / 44100);
    // What it plays first is the source's sound at the planned start.
    const QByteArray samples = decoded_samples(target);
    const qsizetype first = std::llround(range.start * 44100) * 2;
    ASSERT_GE(samples.size(), 1000);
    EXPECT_TRUE(samples.left(1000) == source.mid(first, 1000));
  }
}

// A write past the file size limit fails as on a full disk: the piece is
// left out with its reason, and the worker goes on.
TEST_F(CutWorkerTest, AFullDiskLeavesThePieceOut) {
  const QString mp3 = test_media("sine_40s.mp3");
  for (const bool libav_only : kLibavOnly) {
    SCOPED_TRACE(path_name(libav_only));
    RawWorker worker(16 * 1024, libav_only);
    const QJsonObject answer =
        worker.ask(request(mp3, {{path("small.mp3"), 0.0, 0.5}, {path("big.mp3"), 1.0, 20.0}}));
    const QJsonArray pieces = answer.value("pieces").toArray();
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_TRUE(pieces[0].toObject().contains("packets"));
    EXPECT_EQ(pieces[1].toObject().value("error").toString(), "File too large");
    EXPECT_FALSE(QFileInfo::exists(path("big.mp3")));
    EXPECT_TRUE(worker.ask(request(mp3, {{path("next.mp3"), 0.0, 0.5}})).contains("pieces"));
  }
}

// A stop that waits when the cut begins ends it after a few packets, and
// nothing of the unfinished pieces is left.
TEST_F(CutWorkerTest, AStopEndsTheCutAndDropsItsPieces) {
  const QString mp3 = test_media("sine_40s.mp3");
  for (const bool libav_only : kLibavOnly) {
    SCOPED_TRACE(path_name(libav_only));
    RawWorker worker(0, libav_only);
    worker.send(request(mp3, {{path("s1.mp3"), 0.0, 20.0}, {path("s2.mp3"), 20.0, 40.0}}));
    worker.send(kWorkerStopLine);
    const QJsonArray pieces = worker.answer().value("pieces").toArray();
    ASSERT_EQ(pieces.size(), 2);
    for (const QJsonValue& piece : pieces) {
      EXPECT_EQ(piece.toObject().value("error").toString(), "stopped");
    }
    EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(worker.ask(request(mp3, {{path("after.mp3"), 0.0, 1.0}})).contains("pieces"));
    QFile::remove(path("after.mp3"));
  }
}

// A stop in the middle of a read keeps the pieces finished before it and
// drops the others. The source comes through a pipe, so that the test
// decides how far the read has gone when the stop arrives.
TEST_F(CutWorkerTest, AStopMidReadKeepsThePiecesFinishedBeforeIt) {
  QFile whole(test_media("sine_40s.mp3"));
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QByteArray bytes = whole.readAll();
  const QString fifo = path("source.mp3");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  RawWorker worker;
  worker.send(request(fifo, {{path("early.mp3"), 0.0, 2.0}, {path("late.mp3"), 30.0, 40.0}}));
  std::atomic<bool> half_written{false};
  std::atomic<bool> stop_sent{false};
  std::thread feeder([&] {
    QFile pipe(fifo);
    if (!pipe.open(QIODevice::WriteOnly)) {
      return;
    }
    // The first 20 s: the early piece ends and is closed, the late one not begun.
    pipe.write(bytes.left(bytes.size() / 2));
    pipe.flush();
    half_written = true;
    while (!stop_sent) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The rest slowly, so that the worker looks for the stop on the way.
    for (qsizetype at = bytes.size() / 2; at < bytes.size(); at += 4096) {
      pipe.write(bytes.mid(at, 4096));
      pipe.flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  });
  QElapsedTimer waited;
  waited.start();
  while (!half_written && !waited.hasExpired(kAnswerWaitMs)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the read waits on the pipe
  worker.send(kWorkerStopLine);
  stop_sent = true;
  const QJsonArray pieces = worker.answer().value("pieces").toArray();
  feeder.join();
  ASSERT_EQ(pieces.size(), 2);
  EXPECT_TRUE(pieces[0].toObject().contains("packets"));
  EXPECT_EQ(decoded_samples(path("early.mp3")).size(), 2 * 44100 * 2);
  EXPECT_EQ(pieces[1].toObject().value("error").toString(), "stopped");
  EXPECT_FALSE(QFileInfo::exists(path("late.mp3")));
}

// The test switch that makes the worker crash or hang on a cut.
class WorkerFault {
 public:
  explicit WorkerFault(const char* fault) { qputenv("MEDIASPLIT_WORKER_FAULT", fault); }
  ~WorkerFault() { qunsetenv("MEDIASPLIT_WORKER_FAULT"); }
  WorkerFault(const WorkerFault&) = delete;
  WorkerFault& operator=(const WorkerFault&) = delete;
};

// A worker that crashes or hangs ends, its files gone; the next cut starts
// a fresh worker.
TEST_F(CutWorkerTest, ACrashOrHangEndsThatWorkerOnly) {
  const QString mp3 = test_media("sine_40s.mp3");
  for (const char* fault : {"crash", "hang"}) {
    SCOPED_TRACE(fault);
    ChildRegistry children;
    ChildControl control(&children);
    control.limits.stall_timeout_s = 1;
    ProbeHelper helper(kWorker, control);
    CutWorker worker(helper, control);
    const std::vector<WorkerRequestPiece> pieces{{path(".x.mp3"), 0.0, 2.0}};
    {
      const WorkerFault switched(fault);
      EXPECT_EQ(worker.cut(mp3, pieces, nullptr).ending, CutWorker::Ending::Failed);
    }
    EXPECT_EQ(worker.process_id(), 0);
    EXPECT_FALSE(QFileInfo::exists(pieces[0].temporary));
    const CutWorker::Outcome next = worker.cut(mp3, pieces, nullptr);
    ASSERT_EQ(next.ending, CutWorker::Ending::Answered);
    ASSERT_TRUE(next.pieces.at(0).has_value());
    EXPECT_NE(worker.process_id(), 0);
    EXPECT_TRUE(QFileInfo::exists(pieces[0].temporary));
  }
}

// The cuts and the looks of a thread share one child: a look after a cut
// is answered by the process that cut, and a crash of a cut leaves the
// looks a fresh one.
TEST_F(CutWorkerTest, CutsAndLooksShareOneChild) {
  const QString mp3 = test_media("sine_40s.mp3");
  ChildRegistry children;
  ChildControl control(&children);
  ProbeHelper helper(kWorker, control);
  CutWorker worker(helper, control);
  const std::vector<WorkerRequestPiece> pieces{{path(".s.mp3"), 0.0, 2.0}};
  {
    const WorkerFault switched("crash");
    for (int crash = 0; crash < 3; ++crash) {
      EXPECT_EQ(worker.cut(mp3, pieces, nullptr).ending, CutWorker::Ending::Failed);
    }
  }
  // Crashed cuts are no helper that gave up: a look starts a fresh child,
  // and the next cut goes to that one.
  const auto missing = helper.look({pieces[0].temporary});
  ASSERT_TRUE(missing && missing->size() == 1);
  EXPECT_FALSE(missing->at(0).has_value());
  const qint64 looking = helper.process_id();
  ASSERT_NE(looking, 0);
  ASSERT_EQ(worker.cut(mp3, pieces, nullptr).ending, CutWorker::Ending::Answered);
  EXPECT_EQ(worker.process_id(), looking);
  const auto looks = helper.look({pieces[0].temporary});
  ASSERT_TRUE(looks && looks->size() == 1 && looks->at(0).has_value());
  EXPECT_EQ(helper.process_id(), looking);
}

// A stop reaches a worker that does not answer it: it is ended.
TEST_F(CutWorkerTest, AStopEndsAWorkerThatDoesNotHeedIt) {
  const QString mp3 = test_media("sine_40s.mp3");
  ChildRegistry children;
  ChildControl control(&children);
  control.limits.stall_timeout_s = 0;  // only the stop can end the wait
  ProbeHelper helper(kWorker, control);
  CutWorker worker(helper, control);
  std::atomic<bool> stop{false};
  const WorkerFault switched("hang");
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
  });
  const std::vector<WorkerRequestPiece> pieces{{path(".y.mp3"), 0.0, 2.0}};
  EXPECT_EQ(worker.cut(mp3, pieces, &stop).ending, CutWorker::Ending::Stopped);
  stopper.join();
  EXPECT_EQ(worker.process_id(), 0);
}

TEST(CutWorkerLineTest, ReadsAnswersAndRefusesTheRest) {
  const auto answer = parse_cut_worker_line(
      R"({"pieces":[{"first":2.0,"duration":1.5,"packets":58,"bytes":24001},{"error":"x"},)"
      R"({"first":0.0,"duration":2.0,"packets":77,"bytes":32044,"sound":1.25}]})");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->size(), 3u);
  EXPECT_EQ((*answer)[0], (WorkerPiece{2.0, 1.5, 58, 24001, std::nullopt}));
  EXPECT_FALSE((*answer)[1]);
  EXPECT_EQ((*answer)[2], (WorkerPiece{0.0, 2.0, 77, 32044, 1.25}));
  EXPECT_FALSE(parse_cut_worker_line(R"({"error":"stopped"})"));
  EXPECT_FALSE(parse_cut_worker_line(R"({"duration":"1.0"})"));
  EXPECT_FALSE(parse_cut_worker_line("garbage"));
  EXPECT_TRUE(is_worker_alive_line(R"({"alive":true})"));
  EXPECT_FALSE(is_worker_alive_line(R"({"pieces":[]})"));
}

}  // namespace
}  // namespace mediasplit
