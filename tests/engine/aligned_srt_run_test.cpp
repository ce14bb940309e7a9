// The aligned subtitle file of a real run, given back as the cue file.

#include <gtest/gtest.h>

#include "media/qstring_printer.h"
#include "outputs/manifest_rows.h"
#include "engine/one_file_split.h"
#include "engine_fixture.h"

namespace mediasplit::testing {
namespace {

QString read_text(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class AlignedSrtRunTest : public EngineFixture {
 protected:
  // Four 1 s tone bursts with 1.5 s pauses: speech with pauses.
  QString speech_medium() {
    test_media(QStringLiteral("bursts_4x1s_10s.wav"),
               {"-f", "lavfi", "-i",
                "aevalsrc=0.6*sin(2*PI*330*t)*lt(mod(t\\,2.5)\\,1):s=16000:d=10", "-ac", "1"});
    return media_file(QStringLiteral("talk.wav"), QStringLiteral("bursts_4x1s_10s.wav"));
  }

  void write_lines(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  QStringList run(const SplitSettings& settings, const QStringList& files) {
    TestFrontEnd front_end;
    front_end.set_settings(settings);
    BatchEngine engine(front_end);
    engine.start_processing(front_end.request(files, QStringLiteral("1")));
    EXPECT_TRUE(front_end.wait_for_run_end());
    return front_end.log_lines();
  }
};

// TXT -> pieces and talk.aligned.srt -> the SRT as the cue file -> the same
// pieces: same names, same texts, same times to the millisecond (and the
// plans agree exactly, padded or not).
TEST_F(AlignedSrtRunTest, TheAlignedSrtGivesTheSamePieces) {
  const QString medium = speech_medium();
  const QString txt = dir_.filePath(QStringLiteral("in/lines.txt"));
  write_lines(txt, "第一句话\nthe second line\n第三句\nfourth, and last\n五\n");
  SplitSettings from_txt = front_end_.current_settings();
  from_txt.split_method = SplitMethod::SubtitleItems;
  from_txt.segment_file = txt;
  from_txt.write_aligned_srt = true;
  from_txt.write_manifest = true;
  const QStringList log = run(from_txt, {medium});

  const QString srt = split_output() + QStringLiteral("/talk.aligned.srt");
  ASSERT_TRUE(QFileInfo::exists(srt)) << log.join('\n').toStdString();
  EXPECT_TRUE(
      log.contains(QStringLiteral("[对齐字幕] talk.wav -> %1").arg(QDir::toNativeSeparators(srt))));
  EXPECT_TRUE(read_text(srt).startsWith(QStringLiteral("1\n00:00:")));

  SplitSettings from_srt = from_txt;
  from_srt.segment_file = srt;
  from_srt.write_aligned_srt = true;  // a timed cue file has no alignment to write
  from_srt.output_dir = dir_.filePath(QStringLiteral("again"));
  run(from_srt, {medium});
  EXPECT_EQ(QDir(dir_.filePath(QStringLiteral("again/split_output")))
                .entryList({QStringLiteral("*.srt")}, QDir::Files),
            QStringList());

  std::vector<ManifestRow> first =
      manifest_rows_from_text(read_text(split_output() + "/metadata.csv"));
  std::vector<ManifestRow> second = manifest_rows_from_text(
      read_text(dir_.filePath(QStringLiteral("again/split_output/metadata.csv"))));
  ASSERT_EQ(first.size(), 5u);
  ASSERT_EQ(second.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(second[i].file_name, first[i].file_name);
    EXPECT_EQ(second[i].text, first[i].text);
    EXPECT_EQ(second[i].start, first[i].start);
    EXPECT_EQ(second[i].end, first[i].end);
    EXPECT_TRUE(first[i].boundary_silence_ms.has_value());
    EXPECT_FALSE(second[i].boundary_silence_ms.has_value());
  }

  for (const int pad_ms : {0, 200}) {
    SCOPED_TRACE(pad_ms);
    from_txt.pad_ms = pad_ms;
    from_srt.pad_ms = pad_ms;
    const FilePlan planned = plan_single_file(from_txt, medium, std::nullopt);
    const FilePlan again = plan_single_file(from_srt, medium, std::nullopt);
    ASSERT_EQ(again.pieces.size(), planned.pieces.size());
    for (std::size_t i = 0; i < planned.pieces.size(); ++i) {
      EXPECT_EQ(again.pieces[i].label, planned.pieces[i].label) << i;
      EXPECT_EQ(again.pieces[i].start, planned.pieces[i].start) << i;
      // The last line may end a frame past the medium, where the cue file is clamped.
      EXPECT_EQ(again.pieces[i].end, std::min(planned.pieces[i].end, planned.duration)) << i;
    }
  }
}

}  // namespace
}  // namespace mediasplit::testing
