// mediasplit-probe against ffprobe on generated media, and the client that
// feeds it: answers, deaths, hangs and stops.
#include <atomic>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "media/child_registry.h"
#include "media/exact_sound_cut.h"
#include "media/media_ops.h"
#include "media/probe_helper.h"
#include "media/user_error.h"
#include "support/fake_tools.h"
#include "support/test_files.h"
#include "support/test_media.h"
#include "qstring_printer.h"

namespace mediasplit {
namespace {

using testing::test_media;

const QString kHelper = QStringLiteral(MEDIASPLIT_PROBE_BINARY);

struct Medium {
  QString name;
  QStringList ffmpeg_args;  // empty: made by hand in the test
};

// What ffprobe prints for the duration ("12.345678" or "N/A"), or absent
// when it fails on the file.
std::optional<QString> ffprobe_duration_text(const QString& path) {
  QProcess process;
  process.start(QStandardPaths::findExecutable(QStringLiteral("ffprobe")),
                {"-v", "error", "-show_entries", "format=duration", "-of",
                 "default=noprint_wrappers=1:nokey=1", path});
  EXPECT_TRUE(process.waitForFinished(-1));
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    return std::nullopt;
  }
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The helper's answer lines for `paths`, all sent to one helper.
QList<QByteArray> helper_lines(const QStringList& paths) {
  QProcess process;
  process.start(kHelper, {});
  EXPECT_TRUE(process.waitForStarted(-1));
  for (const QString& path : paths) {
    process.write(QFile::encodeName(path) + '\n');
  }
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 0);
  QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) {
    lines.removeLast();
  }
  return lines;
}

class ProbeHelperTest : public ::testing::Test {
 protected:
  // Only the tools on the search path: the reference is the installed ffprobe.
  testing::InstalledToolsOnly installed_tools_;
  QTemporaryDir work_;

  QString write_file(const QString& name, const QByteArray& bytes) {
    return testing::write_file(work_.filePath(name), bytes);
  }

  // The formats a batch meets, each with its own way of knowing its length.
  QStringList media_table() {
    const QList<Medium> generated = {
        {"sine_5s.mp3", {}},
        {"probe_vbr.mp3",
         {"-f", "lavfi", "-i", "anoisesrc=duration=3.3:amplitude=0.3", "-c:a", "libmp3lame", "-q:a",
          "4"}},
        {"sine_5s.wav", {}},
        {"sine_5s.flac", {}},
        {"noise_3s.m4a", {}},
        {"sine_5s.opus", {}},
        {"av_3s.mp4", {}},
        {"av_3s.mkv", {}},
        // A raw elementary stream: no container, no duration
        {"probe_raw.h264",
         {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "libx264", "-f",
          "h264"}},
        // A raw ADTS stream: the length is estimated from the bit rate
        {"probe_raw.aac", {"-f", "lavfi", "-i", "sine=duration=2.2", "-c:a", "aac", "-f", "adts"}},
    };
    QStringList paths;
    for (const Medium& medium : generated) {
      const QString source = test_media(medium.name, medium.ffmpeg_args);
      // Copied under a name with spaces and CJK, as users' files are named.
      const QString copy = work_.filePath(QStringLiteral("文件 ") + medium.name);
      EXPECT_TRUE(QFile::copy(source, copy));
      paths << copy;
    }
    paths << write_file(QStringLiteral("empty.mp3"), {});
    paths << write_file(QStringLiteral("text.mp3"), "this is not audio\n");
    paths << work_.filePath(QStringLiteral("missing.mp3"));
    return paths;
  }
};

TEST_F(ProbeHelperTest, DurationsEqualFfprobesToTheMicrosecond) {
  const QStringList paths = media_table();
  const QList<QByteArray> lines = helper_lines(paths);
  ASSERT_EQ(lines.size(), paths.size());
  int with_duration = 0;
  int without = 0;
  for (qsizetype i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i].toStdString() + " -> " + lines[i].toStdString());
    const std::optional<ProbeHelperAnswer> answer = parse_probe_helper_line(lines[i]);
    ASSERT_TRUE(answer);
    const std::optional<QString> reference = ffprobe_duration_text(paths[i]);
    if (reference) {
      ASSERT_TRUE(answer->duration);
      EXPECT_EQ(*answer->duration, *reference);
      ++(*reference == QStringLiteral("N/A") ? without : with_duration);
    } else {
      EXPECT_FALSE(answer->duration);
      EXPECT_FALSE(answer->error.isEmpty());
    }
  }
  // The table covers both kinds of answer, and the three broken files fail.
  EXPECT_GE(with_duration, 9);
  EXPECT_GE(without, 1);
}

// The helper names each file's first sound stream as ffprobe does: the
// same codec and rate, and none where ffprobe has none (no sound, broken).
TEST_F(ProbeHelperTest, SoundStreamsEqualFfprobes) {
  const QStringList paths = media_table();
  ChildRegistry children;
  ProbeHelper helper(kHelper, ChildControl(&children));
  int with_sound = 0;
  for (const QString& path : paths) {
    SCOPED_TRACE(path.toStdString());
    const std::optional<SoundStream> expected = probe_sound_stream(path, ChildControl(&children));
    const std::optional<SoundStream> answer = helper.sound_stream(path);
    ASSERT_EQ(answer.has_value(), expected.has_value());
    if (expected) {
      EXPECT_EQ(answer->codec, expected->codec);
      EXPECT_EQ(answer->sample_rate, expected->sample_rate);
      ++with_sound;
    }
  }
  EXPECT_GE(with_sound, 8);
  EXPECT_FALSE(parse_sound_stream_line(R"({"error":"no sound stream"})"));
  EXPECT_FALSE(parse_sound_stream_line(R"({"codec":"mp3","sample_rate":0})"));
}

// A path must reach the demuxer as a local file name, never as a protocol
// or anything else.
TEST_F(ProbeHelperTest, OnlyAbsoluteLocalFilesAreOpened) {
  const QString mp3 = test_media(QStringLiteral("sine_5s.mp3"));
  const QString colon = work_.filePath(QStringLiteral("http:host.mp3"));
  ASSERT_TRUE(QFile::copy(mp3, colon));
  const QList<QByteArray> lines =
      helper_lines({colon, QStringLiteral("sine_5s.mp3"), QStringLiteral("lavfi:sine"),
                    QStringLiteral("http://127.0.0.1:9/a.mp3"),
                    QStringLiteral("concat:") + mp3 + QStringLiteral("|") + mp3});
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(parse_probe_helper_line(lines[0])->duration, ffprobe_duration_text(mp3));
  for (qsizetype i = 1; i < lines.size(); ++i) {
    EXPECT_FALSE(parse_probe_helper_line(lines[i])->duration) << lines[i].toStdString();
  }
}

// A run of MP3 files alone starts its helpers without loading libavformat.
TEST(ProbeHelperLoadTest, OnlyARunWithAFileOtherThanMp3LoadsLibavformatAhead) {
  const struct {
    QStringList files;
    bool loads;
  } cases[] = {
      {{"/m/a.mp3", "/m/B.MP3", "/m/c.Mp3"}, false},
      {{"/m/a.mp3", "/m/b.wav"}, true},
      {{"/m/a.mp4"}, true},
      {{"/m/mp3"}, true},  // no extension: anything
      {{"/m/a.mp3.m4a"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_need_libavformat(c.files), c.loads) << c.files.join(' ').toStdString();
  }
}

TEST(ProbeHelperLineTest, AnswersAreReadAndOnlyPlainPositiveDecimalsAreUsed) {
  const struct {
    const char* line;
    std::optional<ProbeHelperAnswer> answer;
    std::optional<double> seconds;
  } cases[] = {
      {R"({"duration":"5.000000"})", ProbeHelperAnswer{"5.000000", {}, std::nullopt}, 5.0},
      {R"({"duration":"1.044898"})", ProbeHelperAnswer{"1.044898", {}, std::nullopt}, 1.044898},
      {R"({"duration":"N/A"})", ProbeHelperAnswer{"N/A", {}, std::nullopt}, std::nullopt},
      {R"({"duration":"0.000000"})", ProbeHelperAnswer{"0.000000", {}, std::nullopt}, std::nullopt},
      {R"({"duration":"-1.000000"})", ProbeHelperAnswer{"-1.000000", {}, std::nullopt},
       std::nullopt},
      {R"({"duration":"inf"})", ProbeHelperAnswer{"inf", {}, std::nullopt}, std::nullopt},
      {R"({"duration":"1.5 "})", ProbeHelperAnswer{"1.5 ", {}, std::nullopt}, std::nullopt},
      {R"({"error":"Invalid data found"})",
       ProbeHelperAnswer{std::nullopt, "Invalid data found", std::nullopt}, std::nullopt},
      // keyframes read with the duration: none for a source without video,
      // else counted from the start time, sorted; unreadable ones are left out
      {R"({"duration":"5.000000","keyframes":null})",
       ProbeHelperAnswer{"5.000000", {}, KeyframeListing()}, 5.0},
      {R"({"duration":"6.000000","keyframes":{"start_time":"1.000000","times":["3.000000","1.000000"]}})",
       ProbeHelperAnswer{"6.000000", {}, KeyframeListing(std::vector<double>{0.0, 2.0})}, 6.0},
      {R"({"duration":"6.000000","keyframes":{"start_time":"N/A","times":["2.000000"]}})",
       ProbeHelperAnswer{"6.000000", {}, KeyframeListing(std::vector<double>{2.0})}, 6.0},
      {R"({"duration":"6.000000","keyframes":{"start_time":"0.000000","times":["x"]}})",
       ProbeHelperAnswer{"6.000000", {}, std::nullopt}, 6.0},
      {R"({"duration":"6.000000","keyframes":7})", ProbeHelperAnswer{"6.000000", {}, std::nullopt},
       6.0},
      // out of step: not an answer at all
      {R"({"duration":5})", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"garbage", std::nullopt, std::nullopt},
      {R"(["duration"])", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<ProbeHelperAnswer> answer = parse_probe_helper_line(c.line);
    EXPECT_EQ(answer, c.answer);
    if (answer) {
      EXPECT_EQ(usable_seconds(*answer), c.seconds);
    }
  }
}

// The client gives what ffprobe gives: the same seconds, and for a file the
// helper cannot answer, ffprobe's own message.
TEST_F(ProbeHelperTest, ClientGivesTheSecondsAndErrorsOfTheFfprobePath) {
  const QStringList paths = media_table();
  ChildRegistry children;
  ProbeHelper helper(kHelper, ChildControl(&children));
  for (const QString& path : paths) {
    SCOPED_TRACE(path.toStdString());
    std::optional<double> expected;
    QString expected_error;
    try {
      expected = probe_duration_seconds(path);
    } catch (const UserError& error) {
      expected_error = error.message();
    }
    try {
      const double seconds = probe_duration_through(&helper, path, ChildControl(&children));
      EXPECT_EQ(std::optional<double>(seconds), expected);
    } catch (const UserError& error) {
      EXPECT_FALSE(expected);
      EXPECT_EQ(error.message(), expected_error);
    }
  }
  // One helper served the whole list.
  const qint64 pid = helper.process_id();
  EXPECT_NE(pid, 0);
  EXPECT_TRUE(helper.seconds_of(paths.first()));
  EXPECT_EQ(helper.process_id(), pid);
}

TEST_F(ProbeHelperTest, HelperKilledMidListIsReplacedForTheRest) {
  const QString mp3 = test_media(QStringLiteral("sine_5s.mp3"));
  const double seconds = probe_duration_seconds(mp3);
  ChildRegistry children;
  ProbeHelper helper(kHelper, ChildControl(&children));
  ASSERT_EQ(helper.seconds_of(mp3), seconds);
  const qint64 first = helper.process_id();
  ASSERT_EQ(::kill(static_cast<pid_t>(first), SIGKILL), 0);
  // The file asked of the dead helper is left to ffprobe ...
  EXPECT_EQ(helper.seconds_of(mp3), std::nullopt);
  EXPECT_EQ(probe_duration_through(&helper, mp3, ChildControl(&children)), seconds);
  // ... and a new helper answers the rest.
  EXPECT_NE(helper.process_id(), 0);
  EXPECT_NE(helper.process_id(), first);
  EXPECT_EQ(helper.seconds_of(mp3), seconds);
}

// Failures the real helper shows only on a hostile file: a stand-in that
// answers 1.5 s for every path, and crashes or hangs on the marked one.
class ProbeHelperStandInTest : public ProbeHelperTest {
 protected:
  QString stand_in(const QByteArray& on_marked) {
    const QString path = work_.filePath(QStringLiteral("mediasplit-probe"));
    const QString starts = work_.filePath(QStringLiteral("starts"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\necho started >> '" + QFile::encodeName(starts) +
               "'\n"
               "while IFS= read -r path; do\n"
               "  case \"$path\" in *marked*) " +
               on_marked +
               " ;; esac\n"
               "  printf '{\"duration\":\"1.500000\"}\\n'\n"
               "done\n");
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
  }

  int starts() {
    QFile file(work_.filePath(QStringLiteral("starts")));
    if (!file.open(QIODevice::ReadOnly)) {
      return 0;
    }
    return static_cast<int>(file.readAll().count('\n'));
  }

  QStringList list_with_marked_second() {
    const QString mp3 = test_media(QStringLiteral("sine_5s.mp3"));
    QStringList paths;
    for (const char* name : {"a.mp3", "marked.mp3", "c.mp3", "d.mp3"}) {
      paths << work_.filePath(QLatin1String(name));
      EXPECT_TRUE(QFile::copy(mp3, paths.last()));
    }
    return paths;
  }
};

TEST_F(ProbeHelperStandInTest, CrashOrHangOnAFileSendsThatFileToFfprobeAndANewHelperGoesOn) {
  const struct {
    const char* what;
    QByteArray on_marked;
  } cases[] = {
      {"crash", "kill -9 $$"},
      {"hang", "sleep 60"},
  };
  // Asked one file at a time, or all at once (the files after the marked
  // one then go to the new helper, asked again).
  for (const bool at_once : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (at_once ? ", at once" : ", one at a time"));
      QFile::remove(work_.filePath(QStringLiteral("starts")));
      const QStringList paths = list_with_marked_second();
      ChildRegistry children;
      ChildControl helper_control(&children);
      helper_control.limits.probe_timeout_s = 1;
      {
        ProbeHelper helper(stand_in(c.on_marked), helper_control);
        QList<double> seconds;
        std::vector<ProbeHelper::ProbeRequest> requests;
        for (const QString& path : paths) {
          requests.push_back({path, false});
        }
        const std::vector<ProbeHelper::Probe> answers =
            at_once ? helper.probe_each(requests) : std::vector<ProbeHelper::Probe>();
        for (qsizetype index = 0; index < paths.size(); ++index) {
          // ffprobe keeps its usual limit: only the helper's wait is short.
          const std::optional<double> answered =
              at_once ? answers[static_cast<std::size_t>(index)].seconds : std::nullopt;
          seconds << (answered ? *answered
                      : at_once
                          ? probe_duration_seconds(paths[index])
                          : probe_duration_through(&helper, paths[index], ChildControl(&children)));
        }
        // The marked file's value is ffprobe's, the others the stand-in's.
        EXPECT_EQ(seconds, (QList<double>{1.5, probe_duration_seconds(paths[1]), 1.5, 1.5}));
        EXPECT_EQ(starts(), 2);
      }
      for (const QString& path : paths) {
        QFile::remove(path);
      }
    }
  }
}

TEST_F(ProbeHelperStandInTest, HelperThatNeverAnswersIsGivenUpAfterTwoStarts) {
  const QStringList paths = list_with_marked_second();
  ChildRegistry children;
  ProbeHelper helper(stand_in("exit 1"), ChildControl(&children));
  const QString broken = work_.filePath(QStringLiteral("marked-broken.mp3"));
  ASSERT_TRUE(QFile::copy(paths[0], broken));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(helper.seconds_of(broken), std::nullopt);
  }
  EXPECT_EQ(starts(), 2);
  EXPECT_EQ(helper.process_id(), 0);
}

TEST_F(ProbeHelperStandInTest, StopEndsAHangingHelperAtOnce) {
  const QStringList paths = list_with_marked_second();
  ChildRegistry children;
  std::atomic<bool> cancel{false};
  ChildControl control(&children);
  control.cancel = &cancel;
  control.limits.probe_timeout_s = 0;  // only the stop can end the wait
  ProbeHelper helper(stand_in("sleep 60"), control);
  ASSERT_TRUE(helper.seconds_of(paths[0]));
  const qint64 pid = helper.process_id();
  std::thread stopper([&] {
    QThread::msleep(300);
    cancel.store(true);
  });
  QElapsedTimer timer;
  timer.start();
  EXPECT_THROW(helper.seconds_of(paths[1]), UserError);
  stopper.join();
  EXPECT_LT(timer.elapsed(), 30000);
  EXPECT_EQ(helper.process_id(), 0);
  EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
}

TEST_F(ProbeHelperStandInTest, ClosingTheRegistryEndsTheHelper) {
  const QStringList paths = list_with_marked_second();
  ChildRegistry children;
  ProbeHelper helper(kHelper, ChildControl(&children));
  ASSERT_TRUE(helper.seconds_of(paths[0]));
  const qint64 pid = helper.process_id();
  children.terminate_all();
  // It is gone: the next file goes to ffprobe, which is refused at shutdown.
  EXPECT_EQ(helper.seconds_of(paths[2]), std::nullopt);
  EXPECT_THROW(probe_duration_through(&helper, paths[2], ChildControl(&children)), UserError);
  EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
}

// Streams whose timestamps start at 10 s: FFmpeg gives their end, 30 s,
// as the duration of an MP4 or Matroska file, which lasts 20 s from its start.
TEST(LateStartingStreams, LastAsLongAsTheirContentFromTheStart) {
  testing::InstalledToolsOnly installed_tools;
  const QStringList late = {"-f",
                            "lavfi",
                            "-i",
                            "testsrc=size=64x48:rate=25:duration=20",
                            "-f",
                            "lavfi",
                            "-i",
                            "sine=frequency=440:duration=20",
                            "-c:v",
                            "libx264",
                            "-preset",
                            "ultrafast",
                            "-pix_fmt",
                            "yuv420p",
                            "-c:a",
                            "aac",
                            "-output_ts_offset",
                            "10"};
  for (const QString& name :
       {QStringLiteral("late_start_20s.mkv"), QStringLiteral("late_start_20s.mp4"),
        QStringLiteral("late_start_20s.ts")}) {
    const QString medium = test_media(name, late);
    EXPECT_NEAR(probe_duration_seconds(medium), 20.0, 0.05) << name.toStdString();
    const QList<QByteArray> lines = helper_lines({medium});
    ASSERT_EQ(lines.size(), 1);
    EXPECT_NEAR(
        QJsonDocument::fromJson(lines.front()).object().value("duration").toString().toDouble(),
        20.0, 0.05)
        << name.toStdString();
  }
}

}  // namespace
}  // namespace mediasplit
