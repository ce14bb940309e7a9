// --cutter: the worker against ffmpeg on generated media, piece by piece,
// and the worker's crash and hang switches falling back to ffmpeg with its messages.
#include <cmath>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/counted_video.h"
#include "support/generated_media.h"
#include "support/real_tools.h"
#include "support/test_files.h"
#include "support/test_media.h"
#include "cli_process.h"

namespace mediasplit {
namespace {

using testing::CliResult;
using testing::copy_medium;
using testing::run_cli;
using testing::test_media;

constexpr int kToolWaitMs = 120000;  // bounds a hang only
constexpr int kRate = 44100;

// Video with B-frames and a keyframe every second, and sound.
QString bframe_video() {
  return testing::keyed_video("av_bframes_8s.mp4", {"testsrc=size=160x120:rate=25:duration=8",
                                                    testing::tone(8),
                                                    25,
                                                    {},
                                                    {"-bf", "3", "-shortest"}});
}

// Pink noise: no two stretches alike, so that a sample that is off shows.
QString noise_mp3() {
  return testing::pink_noise("pink_20s_44k_128k.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"});
}

QByteArray ffmpeg_output(const QStringList& args) {
  QProcess process;
  process.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")), args);
  EXPECT_TRUE(process.waitForFinished(kToolWaitMs));
  return process.readAllStandardOutput();
}

// The hash of each decoded video frame, in presentation order.
QStringList frame_hashes(const QString& path) {
  QStringList hashes;
  for (const QString& line : testing::split_lines(QString::fromUtf8(
           ffmpeg_output({"-v", "error", "-i", path, "-map", "0:v", "-f", "framemd5", "-"})))) {
    if (!line.startsWith('#')) {
      hashes << line.section(',', 5).trimmed();
    }
  }
  return hashes;
}

// When a file's video starts playing, as ffprobe tells it.
QString video_start(const QString& path) {
  QProcess process;
  process.start(QStandardPaths::findExecutable(QStringLiteral("ffprobe")),
                {"-v", "error", "-select_streams", "v", "-show_entries", "stream=start_time", "-of",
                 "csv=p=0", path});
  EXPECT_TRUE(process.waitForFinished(kToolWaitMs));
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The sound of a file as 16-bit mono samples, two bytes each.
QByteArray samples(const QString& path) {
  return ffmpeg_output({"-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-ac", "1", "-"});
}

// The largest difference between two 16-bit sample streams, sample by sample.
int largest_difference(const QByteArray& a, const QByteArray& b) {
  int largest = 0;
  for (qsizetype at = 0; at + 1 < std::min(a.size(), b.size()); at += 2) {
    const auto sample = [at](const QByteArray& bytes) {
      return static_cast<int>(static_cast<qint16>(
          static_cast<quint16>(static_cast<unsigned char>(bytes[at])) |
          static_cast<quint16>(static_cast<unsigned char>(bytes[at + 1]) << 8)));
    };
    largest = std::max(largest, std::abs(sample(a) - sample(b)));
  }
  return largest;
}

class CliCutter : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  // Both sources copied into `folder`, cut into 2-s pieces with `extra` options.
  CliResult cut(const QString& folder, const QStringList& extra,
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    return cut_media(folder, {{noise_mp3(), "talk.mp3"}, {bframe_video(), "film.mp4"}}, extra, env);
  }
  // Each medium copied into `folder` under its name, cut into 2-s pieces
  // in that order with `extra` options.
  CliResult cut_media(const QString& folder, const QList<std::pair<QString, QString>>& media,
                      const QStringList& extra,
                      const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QDir(dir_.path()).mkpath(folder);
    QStringList args{"-j", "1", "--method", "fixed_seconds", "--seconds", "2"};
    for (const auto& [medium, name] : media) {
      args << copy_medium(medium, dir_.filePath(folder), name);
    }
    return run_cli(args + extra, {}, env);
  }
  QString piece(const QString& folder, const QString& name) const {
    return dir_.filePath(folder + "/split_output/" + name);
  }
  // The log of a run with its folder's name taken out.
  QString log_of(CliResult result, const QString& folder) const {
    return result.out.replace(dir_.filePath(folder), QStringLiteral("DIR"));
  }
  QTemporaryDir dir_;
};

// The same log and pieces. Video pieces hold exactly the source's frames of
// their range (ffmpeg's may hold a few more after it), and start at 0;
// their sound is ffmpeg's within one step of a sample. MP3 pieces play
// exactly the source's samples of their range; ffmpeg's play the same
// samples where they overlap, past their first two frames (which a decoder
// without the frames before them can't play right), and as many within two frames.
// ffmpeg's copies outside their contract (video with more frames, MP3 that
// lost more than a frame) are cut again at their planned times ("[精确切割]").
TEST_F(CliCutter, WorkerPiecesMatchFfmpegPieces) {
  const CliResult worker = cut("w", {"--cutter", "worker"});
  const CliResult ffmpeg = cut("f", {"--cutter", "ffmpeg"});
  ASSERT_EQ(worker.exit_code, 0) << worker.out.toStdString();
  ASSERT_EQ(ffmpeg.exit_code, 0) << ffmpeg.out.toStdString();
  QStringList ffmpeg_log = log_of(ffmpeg, "f").split('\n');
  ffmpeg_log.removeIf([](const QString& line) { return line.startsWith("[精确切割] "); });
  EXPECT_EQ(log_of(worker, "w").toStdString(), ffmpeg_log.join('\n').toStdString());
  EXPECT_EQ(QDir(dir_.filePath("w/split_output")).entryList(QDir::Files),
            QDir(dir_.filePath("f/split_output")).entryList(QDir::Files));

  const QStringList source_frames = frame_hashes(bframe_video());
  ASSERT_EQ(source_frames.size(), 200);
  for (int part = 1; part <= 4; ++part) {
    SCOPED_TRACE(part);
    const QString name = QStringLiteral("film_part%1.mp4").arg(part);
    const QStringList frames = frame_hashes(piece("w", name));
    EXPECT_EQ(frames, source_frames.mid((part - 1) * 50, 50));
    const QStringList theirs_frames = frame_hashes(piece("f", name));
    if (theirs_frames.mid(0, frames.size()) != frames) {
      // Encoded again: as many frames as ours.
      EXPECT_EQ(theirs_frames.size(), frames.size());
      continue;
    }
    // The B-frames' delay is hidden by an edit list, as in ffmpeg's piece.
    EXPECT_EQ(video_start(piece("w", name)).toStdString(),
              video_start(piece("f", name)).toStdString());
    // The AAC frames before the start prime the decoder behind the edit
    // list: the sound plays from the start, as ffmpeg's does (but for the
    // last two AAC frames, which both decode in their own way).
    const QByteArray ours = samples(piece("w", name));
    const QByteArray theirs = samples(piece("f", name));
    EXPECT_EQ(ours.size(), theirs.size());
    EXPECT_LE(largest_difference(ours.chopped(2048 * 2), theirs.chopped(2048 * 2)), 1);
  }

  const QByteArray source = samples(noise_mp3());
  ASSERT_EQ(source.size(), 20 * kRate * 2);
  constexpr qsizetype kFrame = 1152 * 2;
  constexpr qsizetype kUnprimed = 2 * kFrame;
  for (int part = 1; part <= 10; ++part) {
    SCOPED_TRACE(part);
    const QString name = QStringLiteral("talk_part%1.mp3").arg(part);
    const QByteArray ours = samples(piece("w", name));
    const QByteArray theirs = samples(piece("f", name));
    const qsizetype start = qsizetype{(part - 1) * 2 * kRate * 2};
    EXPECT_TRUE(ours == source.mid(start, 2 * kRate * 2)) << ours.size();
    EXPECT_LE(std::abs(ours.size() - theirs.size()), kUnprimed);
    // Where ffmpeg's third frame plays in the source, and from there on
    // sample by sample against ours.
    const qsizetype at = source.indexOf(theirs.mid(kUnprimed, 256));
    if (at < 0) {
      // Encoded again: its own samples, as many as ours within a frame.
      EXPECT_LE(std::abs(ours.size() - theirs.size()), kFrame);
      continue;
    }
    ASSERT_EQ(at % 2, 0);
    const qsizetype from = std::max(at, start);
    const qsizetype to = std::min(at - kUnprimed + theirs.size(), start + ours.size());
    ASSERT_GT(to - from, 2 * kRate);
    EXPECT_TRUE(theirs.mid(from - at + kUnprimed, to - from) == ours.mid(from - start, to - from));
  }
}

// The media of the exactness table, each cut into pieces by the worker
// and by --cutter ffmpeg, compared piece by piece.
struct CutterCase {
  const char* name;
  QString (*medium)();
  const char* extension;
  bool video;  // counted frames: compared frame by frame
  // How the sound of the two pieces compares: Same, sample by sample;
  // LastWithinAFrame, the last piece of a raw stream, which ends in a
  // frame of padding that one keeps and the other not: the same samples
  // as far as the shorter goes, within one frame of each other; Primed,
  // AAC behind an MP4 edit list, each primed by other frames, so that
  // their samples differ (by up to a quarter of full scale on noise):
  // within one AAC frame of each other.
  enum class Sound { Same, LastWithinAFrame, Primed } sound = Sound::Same;
};

void PrintTo(const CutterCase& c, std::ostream* os) { *os << c.name; }

QString noise_of(const char* name, const QStringList& encoding, int rate = kRate) {
  return testing::pink_noise(QString::fromLatin1(name), encoding, rate, 2, 12);
}

QString counted_av(const char* name, testing::KeyedVideo video) {
  video.picture = testing::counted_picture(8);
  video.sound = testing::pink_noise_source(8);
  return testing::keyed_video(QString::fromLatin1(name), video);
}

class CutterTable : public CliCutter, public ::testing::WithParamInterface<CutterCase> {};

// Each piece of one cutter is the other's: the same sound, the same
// frames, the same log and names.
TEST_P(CutterTable, WorkerAndFfmpegCutTheSamePieces) {
  const CutterCase& c = GetParam();
  const QString medium = c.medium();
  const auto cut_with = [&](const char* cutter) {
    return cut_media(QString::fromLatin1(cutter), {{medium, QStringLiteral("clip.") + c.extension}},
                     {"--cutter", QString::fromLatin1(cutter)});
  };
  const CliResult worker = cut_with("worker");
  const CliResult ffmpeg = cut_with("ffmpeg");
  ASSERT_EQ(worker.exit_code, 0) << worker.out.toStdString();
  ASSERT_EQ(ffmpeg.exit_code, 0) << ffmpeg.out.toStdString();
  // Copies outside their contract are cut again ("[精确切割]"): ffmpeg's
  // more often than the worker's (AAC copied into M4A from inside its source
  // lacks the frame that primes its start); the pieces are compared below.
  const auto without_recuts = [&](const CliResult& result, const char* folder) {
    QStringList lines = log_of(result, QString::fromLatin1(folder)).split('\n');
    lines.removeIf([](const QString& line) { return line.startsWith("[精确切割] "); });
    return lines.join('\n').toStdString();
  };
  EXPECT_EQ(without_recuts(worker, "worker"), without_recuts(ffmpeg, "ffmpeg"));
  const QStringList names = QDir(dir_.filePath("worker/split_output")).entryList(QDir::Files);
  ASSERT_GE(names.size(), 4);
  ASSERT_EQ(QDir(dir_.filePath("ffmpeg/split_output")).entryList(QDir::Files), names);
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const QString ours = piece("worker", name);
    const QString theirs = piece("ffmpeg", name);
    if (c.video) {
      const std::vector<int> frames = testing::played_frame_numbers(ours);
      EXPECT_EQ(frames, testing::played_frame_numbers(theirs));
    }
    const QByteArray our_sound = samples(ours);
    const QByteArray their_sound = samples(theirs);
    ASSERT_FALSE(our_sound.isEmpty());
    switch (c.sound) {
      case CutterCase::Sound::Same:
        EXPECT_TRUE(our_sound == their_sound) << our_sound.size() << " " << their_sound.size();
        break;
      case CutterCase::Sound::LastWithinAFrame: {
        if (name != names.last()) {
          EXPECT_TRUE(our_sound == their_sound) << our_sound.size() << " " << their_sound.size();
          break;
        }
        const qsizetype shorter = std::min(our_sound.size(), their_sound.size());
        EXPECT_TRUE(our_sound.left(shorter) == their_sound.left(shorter));
        EXPECT_LE(std::abs(our_sound.size() - their_sound.size()), 1024 * 2);
        break;
      }
      case CutterCase::Sound::Primed:
        // ffmpeg's ends on a whole frame; ours ends on the planned sample
        // where the edit list can end it.
        EXPECT_LE(our_sound.size(), their_sound.size());
        EXPECT_LE(their_sound.size() - our_sound.size(), 1024 * 2);
        break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Media, CutterTable,
    ::testing::Values(
        CutterCase{"wav",
                   [] {
                     return noise_of("pink_12s_s16.wav", {"-c:a", "pcm_s16le"});
                   },
                   "wav", false},
        CutterCase{"flac",
                   [] {
                     return noise_of("pink_12s.flac", {"-c:a", "flac"});
                   },
                   "flac", false},
        CutterCase{"mp3_vbr",
                   [] {
                     return noise_of("pink_12s_vbr.mp3", {"-c:a", "libmp3lame", "-q:a", "4"});
                   },
                   "mp3", false},
        // The worker's pieces were cut again: its answer told the first
        // frame after the start as their first.
        CutterCase{"aac_in_m4a",
                   [] {
                     return noise_of("pink_12s.m4a", {"-c:a", "aac", "-b:a", "128k"});
                   },
                   "m4a", false, CutterCase::Sound::Primed},
        CutterCase{"aac_in_adts",
                   [] {
                     return noise_of("pink_12s.aac", {"-c:a", "aac", "-b:a", "128k"});
                   },
                   "aac", false, CutterCase::Sound::LastWithinAFrame},
        CutterCase{"ac3",
                   [] {
                     return noise_of("pink_12s.ac3", {"-c:a", "ac3"});
                   },
                   "ac3", false},
        CutterCase{"opus",
                   [] {
                     return noise_of("pink_12s.opus", {"-c:a", "libopus"}, 48000);
                   },
                   "opus", false},
        CutterCase{"vorbis",
                   [] {
                     return noise_of("pink_12s.ogg", {"-c:a", "libvorbis"});
                   },
                   "ogg", false},
        CutterCase{"mp4_bframes", [] { return counted_av("counted_bf_8s.mp4", {}); }, "mp4", true,
                   CutterCase::Sound::Primed},
        CutterCase{"mp4_no_bframes",
                   [] {
                     return counted_av("counted_nobf_8s.mp4", {.extra = {"-bf", "0"}});
                   },
                   "mp4", true, CutterCase::Sound::Primed},
        CutterCase{"mkv", [] { return counted_av("counted_bf_8s.mkv", {}); }, "mkv", true},
        CutterCase{"ts", [] { return counted_av("counted_bf_8s.ts", {}); }, "ts", true},
        CutterCase{"webm_vp9",
                   [] {
                     return counted_av("counted_vp9_8s.webm",
                                       {.video_codec = {"-c:v", "libvpx-vp9", "-deadline",
                                                        "realtime", "-pix_fmt", "yuv420p"},
                                        .sound_codec = {"-c:a", "libopus"}});
                   },
                   "webm", true}),
    [](const ::testing::TestParamInfo<CutterCase>& row) { return std::string(row.param.name); });

// The worker is the default cutter: its pieces, byte for byte.
TEST_F(CliCutter, TheWorkerCutsByDefault) {
  const CliResult by_default = cut("d", {});
  const CliResult worker = cut("w", {"--cutter", "worker"});
  ASSERT_EQ(by_default.exit_code, 0) << by_default.out.toStdString();
  ASSERT_EQ(worker.exit_code, 0) << worker.out.toStdString();
  EXPECT_EQ(log_of(by_default, "d").toStdString(), log_of(worker, "w").toStdString());
  const QStringList names = QDir(dir_.filePath("w/split_output")).entryList(QDir::Files);
  ASSERT_FALSE(names.isEmpty());
  EXPECT_EQ(QDir(dir_.filePath("d/split_output")).entryList(QDir::Files), names);
  for (const QString& name : names) {
    QFile ours(piece("d", name));
    QFile theirs(piece("w", name));
    ASSERT_TRUE(ours.open(QIODevice::ReadOnly) && theirs.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ours.readAll() == theirs.readAll()) << name.toStdString();
  }
}

// A worker that crashes or hangs on every cut, that is not there (the
// tools found through FFMPEG_DIR in a folder without it), or that lost its
// libavformat module (beside the tools there, without it): each file is cut
// by ffmpeg, with the log of the ffmpeg cutter. (That cutter shares one child
// between small files, which may end a video copy on another frame.)
TEST_F(CliCutter, ACrashingHangingOrMissingWorkerFallsBackToFfmpeg) {
  const CliResult ffmpeg = cut("f", {"--cutter", "ffmpeg"});
  ASSERT_EQ(ffmpeg.exit_code, 0) << ffmpeg.out.toStdString();
  const QStringList names = QDir(dir_.filePath("f/split_output")).entryList(QDir::Files);
  // ffmpeg and ffprobe alone, and beside them a helper without its module,
  // behind a script that notes each start.
  QTemporaryDir tools;
  ASSERT_TRUE(tools.isValid());
  const QString unloaded = tools.filePath("unloaded");
  for (const QString& folder : {tools.path(), unloaded}) {
    QDir().mkpath(folder);
    for (const char* tool : {"ffmpeg", "ffprobe"}) {
      ASSERT_TRUE(QFile::link(QStandardPaths::findExecutable(QString::fromLatin1(tool)),
                              folder + '/' + QString::fromLatin1(tool)));
    }
  }
  const QString starts = tools.filePath("starts.log");
  const QString script = testing::write_file(
      unloaded + "/mediasplit-probe",
      "#!/bin/sh\necho start >> '" + starts.toUtf8() + "'\nexec '" +
          testing::helper_without_module(unloaded + "/bare").toUtf8() + "' \"$@\"\n");
  ASSERT_TRUE(
      QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  for (const char* fault : {"crash", "hang", "missing", "unloaded"}) {
    SCOPED_TRACE(fault);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString tools_used;
    if (QByteArrayView(fault) == "missing") {
      tools_used = tools.path();
    } else if (QByteArrayView(fault) == "unloaded") {
      tools_used = unloaded;
    } else {
      env.insert("MEDIASPLIT_WORKER_FAULT", fault);
    }
    if (!tools_used.isEmpty()) {
      env.insert("FFMPEG_DIR", tools_used);
    }
    const QString folder = QString::fromLatin1(fault);
    const CliResult worker = cut(folder, {"--child-timeout", "2"}, env);
    ASSERT_EQ(worker.exit_code, 0) << worker.out.toStdString();
    // The tools' lines name the folder they were found in.
    QString log = log_of(worker, folder);
    if (!tools_used.isEmpty()) {
      log.replace(
          tools_used,
          QFileInfo(QStandardPaths::findExecutable(QStringLiteral("ffmpeg"))).absolutePath());
    }
    EXPECT_EQ(log.toStdString(), log_of(ffmpeg, "f").toStdString());
    EXPECT_EQ(QDir(dir_.filePath(folder + "/split_output")).entryList(QDir::Files), names);
    for (const QString& name : names) {
      EXPECT_NEAR(testing::decoded_seconds_for_test(piece(folder, name)),
                  testing::decoded_seconds_for_test(piece("f", name)), 0.1)
          << name.toStdString();
    }
  }
  EXPECT_TRUE(QFileInfo(starts).size() > 0) << "the helper without its module never started";
}

// A worker that crashes or hangs on one file: that file is cut by ffmpeg
// with its messages, and the next one by a fresh worker, as the worker
// cuts it in a run of its own.
TEST_F(CliCutter, AfterACrashOrHangTheNextFileIsCutByAFreshWorker) {
  const auto run = [&](const QString& folder, const QStringList& extra,
                       const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    return cut_media(folder, {{noise_mp3(), "a_faulty.mp3"}, {noise_mp3(), "b_next.mp3"}}, extra,
                     env);
  };
  const CliResult worker = run("w", {"--cutter", "worker"});
  const CliResult ffmpeg = run("f", {"--cutter", "ffmpeg"});
  ASSERT_EQ(worker.exit_code, 0) << worker.out.toStdString();
  ASSERT_EQ(ffmpeg.exit_code, 0) << ffmpeg.out.toStdString();
  const QStringList names = QDir(dir_.filePath("w/split_output")).entryList(QDir::Files);
  ASSERT_EQ(names.size(), 20);
  const auto bytes_of = [](const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
  };
  // The two cutters write other bytes, so that the pieces tell which one cut them.
  ASSERT_NE(bytes_of(piece("w", "b_next_part1.mp3")), bytes_of(piece("f", "b_next_part1.mp3")));
  for (const char* fault : {"crash", "hang"}) {
    SCOPED_TRACE(fault);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MEDIASPLIT_WORKER_FAULT", QString::fromLatin1(fault) + ":a_faulty");
    const QString folder = QString::fromLatin1(fault);
    const CliResult faulty = run(folder, {"--child-timeout", "2"}, env);
    ASSERT_EQ(faulty.exit_code, 0) << faulty.out.toStdString();
    EXPECT_EQ(log_of(faulty, folder).toStdString(), log_of(ffmpeg, "f").toStdString());
    EXPECT_EQ(QDir(dir_.filePath(folder + "/split_output")).entryList(QDir::Files), names);
    for (const QString& name : names) {
      const char* cut_by = name.startsWith("a_faulty") ? "f" : "w";
      EXPECT_TRUE(bytes_of(piece(folder, name)) == bytes_of(piece(cut_by, name)))
          << name.toStdString() << " is not as " << cut_by << " cut it";
    }
  }
}

TEST_F(CliCutter, RefusesAnUnknownCutter) {
  const CliResult result = run_cli({"--cutter", "sox", "a.mp3"});
  EXPECT_NE(result.exit_code, 0);
  EXPECT_TRUE(result.err.contains("invalid cutter 'sox' (choose worker or ffmpeg)"))
      << result.err.toStdString();
}

}  // namespace
}  // namespace mediasplit
