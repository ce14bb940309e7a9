// The operations against the real ffmpeg/ffprobe on generated media.
#include <cctype>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "media/child_registry.h"
#include "media/media_ops.h"
#include "media/temporary_files.h"
#include "media/time_values.h"
#include "media/user_error.h"
#include "support/fake_tools.h"
#include "support/test_media.h"
#include "qstring_printer.h"
#include "scoped_current_dir.h"

namespace mediasplit {
namespace {

using testing::decoded_seconds_for_test;
using testing::probe_seconds_for_test;
using testing::test_media;

// Only the tools on the search path: no variable may point elsewhere.
class RealTools : public ::testing::Test {
 protected:
  testing::InstalledToolsOnly installed_tools_;
  // The test framework builds a new fixture for each test, so every test starts with an empty
  // directory and equal file names in different tests cannot collide.
  QTemporaryDir work_;
};

TEST_F(RealTools, ProbeReadsTheDuration) {
  // PCM length follows exactly from the byte count, hence the tight bound; the compressed files
  // are made of whole frames and get a looser one.
  EXPECT_NEAR(probe_duration_seconds(test_media("sine_5s.wav")), 5.0, 1e-6);
  EXPECT_NEAR(probe_duration_seconds(test_media("av_3s.mp4")), 3.0, 0.05);
  EXPECT_NEAR(probe_duration_seconds(test_media("sine_5s.mp3")), 5.0, 0.1);
}

TEST_F(RealTools, ProbeOfAFileThatIsNoMediaFails) {
  const QString path = work_.filePath("notes.mp3");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("this is text, not audio");
  // Closing flushes the text to disk, so the probe meets the content and not an empty file.
  file.close();
  EXPECT_THROW(probe_duration_seconds(path), UserError);
  EXPECT_THROW(probe_duration_seconds(work_.filePath("missing.mp3")), UserError);
}

TEST_F(RealTools, WavConversionGives16kMonoS16) {
  const QString wav = work_.filePath("analysis.wav");
  media_to_wav16k_mono(test_media("av_3s.mp4"), wav);
  QFile file(wav);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // 36 bytes are the 12-byte RIFF header, 8 bytes of chunk name and size, and the 16 bytes of
  // format fields read below.
  const QByteArray header = file.read(36);
  ASSERT_EQ(header.size(), 36);
  EXPECT_EQ(header.mid(0, 4), QByteArray("RIFF"));
  EXPECT_EQ(header.mid(12, 4), QByteArray("fmt "));
  QDataStream in(header.mid(20));
  // QDataStream defaults to big-endian, which would turn the stored format 1 into 256.
  in.setByteOrder(QDataStream::LittleEndian);
  // Each variable's width decides how many bytes it takes from the stream: 2+2+4+4+2+2 = 16. The
  // two that are not checked must still be read to reach the bit depth.
  quint16 format = 0, channels = 0, block_align = 0, bits = 0;
  quint32 rate = 0, byte_rate = 0;
  in >> format >> channels >> rate >> byte_rate >> block_align >> bits;
  EXPECT_EQ(format, 1);  // PCM
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(rate, 16000u);
  EXPECT_EQ(bits, 16);
  EXPECT_NEAR(probe_seconds_for_test(wav), 3.0, 0.05);
}

TEST_F(RealTools, WavConversionOfNoMediaFailsWithFfmpegsText) {
  const QString wav = work_.filePath("analysis.wav");
  try {
    media_to_wav16k_mono(work_.filePath("missing.mp4"), wav);
    FAIL() << "no error";
  } catch (const UserError& error) {
    EXPECT_TRUE(error.message().contains("No such file")) << error.message().toStdString();
  }
}

struct RealCut {
  const char* media;
  const char* target;
  double ss;
  double to;
  double tolerance;  // a copy starts and ends on whole packets (PCM: 4096 bytes)
};

// The test framework finds this by argument-dependent lookup, so it must stay in RealCut's
// namespace; otherwise a failing case is shown as raw bytes.
void PrintTo(const RealCut& c, std::ostream* os) {
  *os << c.media << " " << c.ss << "-" << c.to << " -> " << c.target;
}

class RealCuts : public RealTools, public ::testing::WithParamInterface<RealCut> {};

TEST_P(RealCuts, PieceHasTheRequestedLength) {
  const RealCut& c = GetParam();
  // The target lies in a subfolder that the test does not create, so a case passes only if the cut
  // makes the folder itself.
  const QString target = work_.filePath(QString::fromLatin1(c.target));
  run_ffmpeg_cut(test_media(c.media), target, c.ss, c.to);
  // Both times count from the start of the source: 0.5 to 1.7 must give 1.2 seconds.
  EXPECT_NEAR(decoded_seconds_for_test(target), c.to - c.ss, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Media, RealCuts,
                         ::testing::Values(RealCut{"sine_5s.wav", "wav/piece.wav", 0.5, 1.7, 0.05},
                                           RealCut{"sine_10s.mp3", "mp3/piece 1.mp3", 2.0, 5.5,
                                                   0.06},
                                           RealCut{"noise_3s.m4a", "m4a/piece.m4a", 1.0, 2.0, 0.05},
                                           RealCut{"av_3s.mp4", "mp4/piece.mp4", 1.0, 2.5, 0.05},
                                           RealCut{"av_3s.mp4", "mp4/head.mp4", 0.0, 2.0, 0.05}),
                         [](const auto& param_info) {
                           // Test names may hold only letters, digits and underscores, so
                           // "mp3/piece 1.mp3" becomes "mp3_piece_1_mp3". Targets must still
                           // differ after this replacement, as duplicate names are rejected.
                           std::string name = param_info.param.target;
                           for (char& c : name) {
                             // Without the cast a negative char would be undefined behaviour in
                             // isalnum.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST_F(RealTools, CutOfNoMediaFailsInAllThreeWaysAndLeavesNothing) {
  const QString source = work_.filePath("text.mp3");
  QFile file(source);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(4096, 'z'));
  file.close();
  const QString target = work_.filePath("out/piece.mp3");
  try {
    run_ffmpeg_cut(source, target, 0, 1);
    FAIL() << "no error";
  } catch (const UserError& error) {
    const QStringList parts = error.message().split(QStringLiteral("；"));
    // Fatal, because the checks below index three parts.
    ASSERT_EQ(parts.size(), 3) << error.message().toStdString();
    EXPECT_TRUE(parts[0].startsWith("方案1(copy+map0)失败: "));
    EXPECT_TRUE(parts[1].startsWith("方案2(copy自动映射)失败: "));
    EXPECT_TRUE(parts[2].startsWith("方案3(重编码兜底)失败: "));
  }
  EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(RealTools, NamesLikeOptionsAndProtocolsAreOrdinaryFiles) {
  // The names must be relative to be a test at all: an absolute path starts with "/" and can look
  // like neither an option nor a protocol.
  ScopedCurrentDir cwd(work_.path());
  ASSERT_TRUE(QFile::copy(test_media("sine_5s.wav"), "-i.wav"));
  // Neither a.wav nor b.wav exists here, so reading this name as a concat list would fail.
  ASSERT_TRUE(QFile::copy(test_media("sine_5s.wav"), "concat:a.wav|b.wav"));
  EXPECT_NEAR(probe_duration_seconds("-i.wav"), 5.0, 1e-6);
  EXPECT_NEAR(probe_duration_seconds("concat:a.wav|b.wav"), 5.0, 1e-6);
  run_ffmpeg_cut("concat:a.wav|b.wav", "-y.wav", 1.0, 2.0);
  run_ffmpeg_cut("-i.wav", "file:piece.wav", 1.0, 3.0);
  EXPECT_NEAR(probe_seconds_for_test(work_.filePath("-y.wav")), 1.0, 0.05);
  EXPECT_NEAR(probe_seconds_for_test(work_.filePath("file:piece.wav")), 2.0, 0.05);
  media_to_wav16k_mono("-i.wav", "-an.wav");
  EXPECT_TRUE(QFileInfo(work_.filePath("-an.wav")).size() > 0);
}

// Numbers cross to and from the tools in C notation whatever the user's locale.
class ScopedCLocale {
 public:
  explicit ScopedCLocale(const char* name) {
    // A null name only queries. The result is copied because the next setlocale call may overwrite
    // it.
    saved_ = std::setlocale(LC_ALL, nullptr);
    // On failure the locale stays unchanged, so restoring it in the destructor is harmless.
    ok_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~ScopedCLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

TEST_F(RealTools, ProbeAndCutUnderACommaDecimalLocale) {
  ScopedCLocale german("de_DE.UTF-8");
  if (!german.ok()) {
    GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
  }
  // With a decimal point in effect, parsing would stop at the comma and give 1.
  ASSERT_EQ(std::strtod("1,5", nullptr), 1.5);  // the locale is in effect
  EXPECT_EQ(format_ffmpeg_time(1.25), QStringLiteral("1.250"));
  EXPECT_NEAR(probe_duration_seconds(test_media("sine_5s.wav")), 5.0, 1e-6);
  const QString target = work_.filePath("piece.wav");
  run_ffmpeg_cut(test_media("sine_5s.wav"), target, 1.25, 3.5);
  // Times cut off at the decimal sign would run from 1 to 3 and give 2 seconds, outside the
  // tolerance.
  EXPECT_NEAR(probe_seconds_for_test(target), 2.25, 0.05);
}

// A cut that is still writing when the program closes leaves no piece behind.
TEST_F(RealTools, TerminateAllKillsARunningCutAndRemovesItsTarget) {
  // The source is a pipe that we feed part of a WAV and then keep open, so
  // ffmpeg keeps waiting for more input while its piece grows.
  // A reader that ends early must not take the test down with SIGPIPE.
  struct IgnoreSigpipe {
    IgnoreSigpipe() { saved = std::signal(SIGPIPE, SIG_IGN); }
    ~IgnoreSigpipe() { std::signal(SIGPIPE, saved); }
    void (*saved)(int);
  } ignore_sigpipe;
  const QString fifo = work_.filePath("feed.wav");
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString target = work_.filePath("out/piece.wav");
  ChildRegistry children;
  std::optional<QString> error;
  // The cut blocks until ffmpeg ends, so it needs its own thread. An exception leaving a thread
  // ends the program, so the message is handed over in `error`, read only after the join.
  std::thread worker([&] {
    try {
      run_ffmpeg_cut(fifo, target, 0, 4.5, &children);
    } catch (const UserError& e) {
      error = e.message();
    }
  });
  QFile source(test_media("sine_60s.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=60"}));
  // Kept as a flag, not asserted: a fatal check returns from the test, and destroying a thread
  // that is not joined ends the program.
  const bool opened = source.open(QIODevice::ReadOnly);
  QFile feed(fifo);
  // Opening waits for ffmpeg to open its end; ffmpeg reads ahead about a
  // megabyte before it writes, so it gets two and then waits for the rest.
  if (opened && feed.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    feed.write(source.read(2000000));
  }
  // Until the piece has grown under its temporary name (generous bound, no
  // fixed sleep).
  const QString temporary = temporary_path_for(target);
  // A missing file also has size 0, so this covers the time before the file exists. The bound is
  // 6000 × 10 ms, about a minute, and a new QFileInfo each round avoids a cached size.
  for (int i = 0; i < 6000 && QFileInfo(temporary).size() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const qint64 size_while_running = QFileInfo(temporary).size();
  // The pipe stays open until the worker has joined; closing it first would signal end of input
  // and let ffmpeg finish normally.
  children.terminate_all();
  worker.join();
  feed.close();
  // Shows that there was a partial piece to remove; without it the absence checks below could pass
  // with nothing ever written.
  EXPECT_GT(size_while_running, 0);
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_FALSE(QFileInfo::exists(temporary));
}

}  // namespace
}  // namespace mediasplit
