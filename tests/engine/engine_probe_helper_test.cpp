// The lister with and without mediasplit-probe: the same lines, estimate,
// queue and pieces, and ffprobe asked only about what the helper cannot answer.

#include <gtest/gtest.h>

#include <QDirIterator>

#include "engine/batch_engine.h"
#include "support/test_files.h"
#include "engine_fixture.h"

namespace mediasplit::testing {
namespace {

using EngineProbeHelperTest = EngineFixture;

struct RunRecord {
  QStringList lines;
  QStringList pieces;  // "name size", sorted
  int ffprobe_calls = 0;
  QStringList helper_starts;  // the arguments of each start of the helper
};

TEST_F(EngineProbeHelperTest, RunGivesTheSameLinesAndPiecesWithAndWithoutTheHelper) {
  QStringList files = {media_file(QStringLiteral("a.mp3")),
                       media_file(QStringLiteral("b.wav"), QStringLiteral("sine_5s.wav")),
                       media_file(QStringLiteral("c.m4a"), QStringLiteral("noise_3s.m4a")),
                       dir_.filePath(QStringLiteral("in/broken.mp3")),
                       media_file(QStringLiteral("e.mkv"), QStringLiteral("av_3s.mkv")),
                       media_file(QStringLiteral("f.flac"), QStringLiteral("sine_5s.flac"))};
  {
    QFile broken(files[3]);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not audio at all\n");
  }
  auto run_once = [&](bool with_helper) {
    // Real tools behind counting stand-ins; the helper sits beside them or not.
    FakeTools tools;
    tools.set_default(QStringLiteral("ffprobe"), real_tool());
    tools.set_default(QStringLiteral("ffmpeg"), real_tool());
    // The helper behind a script that notes how it was started.
    const QString starts = tools.dir() + QStringLiteral("/helper-starts.log");
    if (with_helper) {
      const QString script =
          write_file(tools.dir() + QStringLiteral("/mediasplit-probe"),
                     QByteArrayLiteral("#!/bin/sh\necho \"start $*\" >> '") + starts.toUtf8() +
                         "'\nexec '" MEDIASPLIT_PROBE_BINARY "' \"$@\"\n");
      EXPECT_TRUE(
          QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QDir(out_dir()).removeRecursively();
    RunRecord record;
    TestFrontEnd front_end;
    front_end.set_settings(front_end_.current_settings());
    {
      BatchEngine engine(front_end);
      engine.start_processing(front_end.request(files, QStringLiteral("3")));
      EXPECT_TRUE(front_end.wait_for_status(QStringLiteral("处理完成")));
      flush(engine, front_end);
    }
    record.lines = front_end.log_lines();
    QDirIterator it(split_output(), QDir::Files);
    while (it.hasNext()) {
      const QFileInfo piece(it.next());
      record.pieces << QStringLiteral("%1 %2").arg(piece.fileName()).arg(piece.size());
    }
    record.pieces.sort();
    record.ffprobe_calls = tools.call_count(QStringLiteral("ffprobe"));
    if (QFile log(starts); log.open(QIODevice::ReadOnly)) {
      record.helper_starts = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // The stand-ins' folder differs between the runs: drop its path lines,
    // and the test's own barrier.
    record.lines.removeIf([](const QString& line) {
      return line.startsWith(QStringLiteral("FFMPEG: ")) ||
             line.startsWith(QStringLiteral("FFPROBE: ")) ||
             line.startsWith(QStringLiteral("--barrier "));
    });
    return record;
  };
  const RunRecord without = run_once(false);
  const RunRecord with = run_once(true);

  // The lister's lines come in list order before any worker's; compare them
  // as they stand, and the whole log as a set (workers interleave freely).
  const qsizetype listed = index_of(without.lines, QStringLiteral("预估总片段数: 11"));
  ASSERT_GE(listed, 0) << without.lines.join('\n').toStdString();
  EXPECT_EQ(with.lines.mid(0, listed + 2), without.lines.mid(0, listed + 2));
  ASSERT_TRUE(without.lines[0].startsWith(QStringLiteral("[跳过预估失败] broken.mp3: ")))
      << without.lines.join('\n').toStdString();
  // Only with the helper is each piece read back: a copy outside its
  // contract is then cut again ("[精确切割]"), into a file of its own size.
  const auto copies_kept = [](QStringList lines) {
    lines.removeIf(
        [](const QString& line) { return line.startsWith(QStringLiteral("[精确切割]")); });
    lines.sort();
    return lines;
  };
  EXPECT_EQ(copies_kept(with.lines), copies_kept(without.lines));
  QStringList cut_again;  // the stems of the sources with such pieces
  for (const QString& line : with.lines) {
    if (line.startsWith(QStringLiteral("[精确切割] "))) {
      cut_again << line.section(QLatin1Char(' '), 1, 1).section(QLatin1Char('.'), 0, 0);
    }
  }
  const auto sizes_of_copies = [&](QStringList pieces) {
    for (QString& piece : pieces) {
      if (cut_again.contains(piece.section(QLatin1Char('_'), 0, 0))) {
        piece = piece.section(QLatin1Char(' '), 0, 0);
      }
    }
    return pieces;
  };
  EXPECT_EQ(sizes_of_copies(with.pieces), sizes_of_copies(without.pieces));
  EXPECT_EQ(without.pieces.size(), 10);
  // The helper answers for the five readable files and, in the same look,
  // reads the keyframes of the video (two looks of ffprobe's, and no start
  // of a helper of its own), and names the sound streams of the three files
  // that may hold PCM or lossless sound (WAV, FLAC, M4A); ffprobe still hears
  // of the broken one (from the lister and again from its worker). Where
  // the Matroska source's pictures start beside its sound is asked once per
  // run by its first re-encode (both runs re-encode a piece of it).
  // ffmpeg's copies of the small MP3 (64 kbit/s, whose first frames borrow
  // from further back than a copy reaches) and of the M4A (AAC without the
  // frame that primes its start) are copied again by the worker.
  cut_again.sort();
  EXPECT_EQ(cut_again, (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("e")}))
      << with.lines.join('\n').toStdString();
  EXPECT_EQ(without.ffprobe_calls - with.ffprobe_calls, 5 + 2 + 3);
  EXPECT_FALSE(with.helper_starts.isEmpty());
  // It is only ever started without arguments: each worker reads its
  // pieces back through a helper of its own that lives as long as the
  // thread, not through a look child per cut.
  for (const QString& start : with.helper_starts) {
    EXPECT_EQ(start, QStringLiteral("start ")) << start.toStdString();
  }
  // A probing and a looking helper at most for each of the three threads.
  EXPECT_LE(with.helper_starts.size(), 6);
}

}  // namespace
}  // namespace mediasplit::testing
