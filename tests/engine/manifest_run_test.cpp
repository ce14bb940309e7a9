// The manifest a run leaves in its output folders, read back from disk.

#include <functional>

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileDevice>

#include "media/qstring_printer.h"
#include "media/user_error.h"
#include "outputs/manifest_file.h"
#include "engine/one_file_split.h"
#include "engine_fixture.h"

namespace mediasplit::testing {
namespace {

// Checks the metadata.csv a run leaves in split_output by running the real engine on generated
// media and comparing the file's whole text with the rows expected. The fixture keeps the settings
// with the manifest turned on; a test takes a copy, changes it and hands it to run_engine, which
// builds a new front end and engine and waits for the run to end. Only the files on disk link one
// run of a test to the next, so the re-run tests cover what is read back from the folder. The last
// test calls update_manifest directly, without an engine.
QString read_text(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    // A file that can't be opened reads as this marker, so a comparison fails with a telling text
    // and isn't mistaken for an empty manifest.
    return QStringLiteral("<missing>");
  }
  return QString::fromUtf8(file.readAll());
}

// Replaces what the file held. The ASSERT ends only this helper when the file can't be opened: the
// test is marked as failed, but its caller runs on.
void write_bytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
}

// One engine run of `files` with `settings`, waited for to its end.
std::vector<FileReport> run_engine(const SplitSettings& settings, const QStringList& files,
                                   const QString& threads = QStringLiteral("1"),
                                   QStringList* log = nullptr) {
  // Both objects live for one call, so a second call knows of the first only through the output
  // folder. The engine is declared after the front end it was given and is therefore destroyed
  // before it.
  TestFrontEnd front_end;
  front_end.set_settings(settings);
  BatchEngine engine(front_end);
  engine.start_processing(front_end.request(files, threads));
  // EXPECT rather than ASSERT, as ASSERT's plain return doesn't compile in a function with a
  // result. The wait stands before the log and the reports are read, so both are those of a
  // finished run.
  EXPECT_TRUE(front_end.wait_for_run_end());
  if (log != nullptr) {
    *log = front_end.log_lines();
  }
  return front_end.file_reports();
}

// The helpers that the table's lambdas call are public, because a lambda outside the class reaches
// the fixture only through a reference. Only test bodies, which are members of derived classes,
// use strays().
class ManifestRunTest : public EngineFixture {
 public:
  // The base sets up first, since front_end_ is changed right after. Every copy from settings()
  // then has the manifest on, until a test turns it off in its own copy.
  void SetUp() override {
    EngineFixture::SetUp();
    front_end_.change_settings([](SplitSettings& settings) { settings.write_manifest = true; });
  }
  QString medium(const char* name, const char* source) {
    return media_file(QString::fromLatin1(name), QString::fromLatin1(source));
  }
  // Returned by value: a change to the result counts only for the run it is passed to, and the
  // next settings() call starts from the fixture's values again.
  SplitSettings settings() const { return front_end_.current_settings(); }
  QString manifest() const { return read_text(split_output() + QStringLiteral("/metadata.csv")); }
  // Builds a path and creates nothing. An empty name gives the input folder itself.
  QString in(const QString& name) const { return dir_.filePath(QStringLiteral("in/") + name); }
  // The expected text with "{in}" standing for the input folder.
  QString expected(const char* text) const {
    // Every "{in}" in the text is replaced, so one literal can hold several rows: with the input
    // folder /tmp/t/in, "{in}/a.wav" becomes "/tmp/t/in/a.wav".
    return QString::fromUtf8(text).replace(QStringLiteral("{in}"),
                                           dir_.filePath(QStringLiteral("in")));
  }

 protected:
  // Files in the output folder other than the pieces and the manifest.
  QStringList strays(const QStringList& pieces) const {
    // Hidden files are listed too, so a leftover whose name starts with a dot also counts as a
    // stray.
    QStringList found;
    for (const QString& name : QDir(split_output()).entryList(QDir::Files | QDir::Hidden)) {
      if (!pieces.contains(name) && name != QStringLiteral("metadata.csv")) {
        found << name;
      }
    }
    return found;
  }
};

// Ten columns. A piece without text or alignment leaves four of them empty, which is why the plain
// rows below read "2.500,,equal_parts,,,": no text before the method and three empty fields after
// it.
const char* const kHeader =
    "file_name,source,start,end,duration,text,method,boundary_silence_ms,align_score,"
    "chars_per_second\n";

// The manifest is compared once, after `run` has returned, so a case with several runs is judged
// by what the last one left.
struct RunCase {
  const char* name;
  // Prepares the inputs and runs the engine once or more.
  std::function<void(ManifestRunTest&)> run;
  // In the order of the file, with "{in}" for the input folder.
  const char* rows;  // after the header
};

class ManifestRunTable : public ManifestRunTest, public ::testing::WithParamInterface<RunCase> {};

// The whole text is compared, so a missing, additional, doubled or reordered row fails the case as
// surely as a wrong value.
TEST_P(ManifestRunTable, RunsAgainstTheExactFile) {
  GetParam().run(*this);
  EXPECT_EQ(manifest(), expected(kHeader) + expected(GetParam().rows));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ManifestRunTable,
    ::testing::Values(
        RunCase{"time_method",
                [](ManifestRunTest& fixture) {
                  // The fixture's settings cut into two equal parts: 5 s gives 0 to 2.5 and 2.5 to
                  // 5.
                  run_engine(fixture.settings(), {fixture.medium("a.wav", "sine_5s.wav")});
                },
                "a_part1.wav,{in}/a.wav,0.000,2.500,2.500,,equal_parts,,,\n"
                "a_part2.wav,{in}/a.wav,2.500,5.000,2.500,,equal_parts,,,\n"},
        RunCase{"srt_with_gaps",
                [](ManifestRunTest& fixture) {
                  const QString medium = fixture.medium("talk.wav", "sine_5s.wav");
                  // The subtitles lie beside the medium under its base name; nothing else in the
                  // case points to them. The gap from 1.5 to 2 s belongs to no piece, so the rows
                  // keep the cue times. The second text has a comma and quotes: the name becomes
                  // "two, _more.wav", quoted for its comma, and the text column doubles the inner
                  // quotes.
                  write_bytes(fixture.in(QStringLiteral("talk.srt")),
                              "1\n00:00:00,500 --> 00:00:01,500\none\n\n"
                              "2\n00:00:02,000 --> 00:00:03,250\ntwo, \"more\"\n\n");
                  SplitSettings s = fixture.settings();
                  s.split_method = SplitMethod::SubtitleItems;
                  run_engine(s, {medium});
                },
                "one.wav,{in}/talk.wav,0.500,1.500,1.000,one,subtitle_items,,,\n"
                "\"two, _more.wav\",{in}/talk.wav,2.000,3.250,1.250,\"two, \"\"more\"\"\","
                "subtitle_items,,,\n"},
        RunCase{"only_first_copy",
                [](ManifestRunTest& fixture) {
                  SplitSettings s = fixture.settings();
                  s.split_method = SplitMethod::FixedSeconds;
                  // The 5 s source is shorter than the fixed length, so it is copied whole under
                  // its own name and its single row runs from 0 to 5.
                  s.only_first = true;
                  run_engine(s, {fixture.medium("short.wav", "sine_5s.wav")});
                },
                "short.wav,{in}/short.wav,0.000,5.000,5.000,,fixed_seconds,,,\n"},
        RunCase{"failed_file_adds_nothing",
                [](ManifestRunTest& fixture) {
                  write_bytes(fixture.in(QStringLiteral("broken.wav")), "no audio at all");
                  const auto reports =
                      run_engine(fixture.settings(), {fixture.medium("a.wav", "sine_5s.wav"),
                                                      fixture.in(QStringLiteral("broken.wav"))});
                  // The failed file has a report as well; it is only the manifest that leaves it
                  // out.
                  EXPECT_EQ(reports.size(), 2u);
                },
                "a_part1.wav,{in}/a.wav,0.000,2.500,2.500,,equal_parts,,,\n"
                "a_part2.wav,{in}/a.wav,2.500,5.000,2.500,,equal_parts,,,\n"},
        RunCase{"rerun_replaces_one_sources_rows",
                [](ManifestRunTest& fixture) {
                  const QString a = fixture.medium("a.wav", "sine_5s.wav");
                  const QString b = fixture.medium("b.wav", "sine_5s.wav");
                  // The first run leaves two rows for each source, the state the second run has to
                  // update.
                  run_engine(fixture.settings(), {a, b});
                  SplitSettings s = fixture.settings();
                  s.split_method = SplitMethod::FixedSeconds;
                  s.seconds_text = QStringLiteral("2");
                  // Only a.wav runs again, in steps of 2 s: 0 to 2, 2 to 4 and the rest from 4 to
                  // 5. Its two old rows give way to three, while the rows of b.wav stay although
                  // that file isn't in this run.
                  run_engine(s, {a});
                },
                "a_part1.wav,{in}/a.wav,0.000,2.000,2.000,,fixed_seconds,,,\n"
                "a_part2.wav,{in}/a.wav,2.000,4.000,2.000,,fixed_seconds,,,\n"
                "a_part3.wav,{in}/a.wav,4.000,5.000,1.000,,fixed_seconds,,,\n"
                "b_part1.wav,{in}/b.wav,0.000,2.500,2.500,,equal_parts,,,\n"
                "b_part2.wav,{in}/b.wav,2.500,5.000,2.500,,equal_parts,,,\n"}),
    [](const ::testing::TestParamInfo<RunCase>& param_info) {
      // The test name is built from this, so each case needs a name of its own made of letters,
      // digits and underscores.
      return std::string(param_info.param.name);
    });

// Aligned lines: the manifest gives the padded times of the plan, the line
// text and each line's boundary silence.
TEST_F(ManifestRunTest, AlignedLinesWithPaddingAsPlanned) {
  // Four 1 s tone bursts with 1.5 s pauses: speech with pauses.
  test_media(QStringLiteral("bursts_4x1s_10s.wav"),
             {"-f", "lavfi", "-i", "aevalsrc=0.6*sin(2*PI*330*t)*lt(mod(t\\,2.5)\\,1):s=16000:d=10",
              "-ac", "1"});
  // The tone sounds while t modulo 2.5 is below 1, so the bursts lie at 0 to 1, 2.5 to 3.5, 5 to 6
  // and 7.5 to 8.5 s.
  const QString medium =
      media_file(QStringLiteral("speech.wav"), QStringLiteral("bursts_4x1s_10s.wav"));
  // One line of text per burst and no times in it: the times can come only from the alignment with
  // the sound.
  write_bytes(in(QStringLiteral("speech.txt")), "第一句\nsecond line\n第三句\nfourth\n");
  SplitSettings s = settings();
  s.split_method = SplitMethod::SubtitleItems;
  s.pad_ms = 150;
  // Planned before the run, while the folder has no pieces: labelled pieces don't replace those of
  // an earlier run but take "__copy" names, and the expected names must be the ones the run will
  // use.
  const FilePlan plan = plan_single_file(s, medium, std::nullopt);
  ASSERT_EQ(plan.pieces.size(), 4u);
  run_engine(s, {medium});

  std::vector<ManifestRow> rows;
  for (const PlannedPiece& piece : plan.pieces) {
    // Without these two checks, values missing from the plan would be missing from the expected
    // rows too, and the comparison could pass without testing them.
    ASSERT_TRUE(piece.boundary_silence_ms.has_value());
    ASSERT_TRUE(piece.score.has_value());
    rows.push_back(ManifestRow{QFileInfo(piece.target).fileName(), medium, piece.start, piece.end,
                               piece.label.value_or(QString()), QStringLiteral("subtitle_items"),
                               piece.boundary_silence_ms, piece.score});
  }
  // The expected text comes from manifest_text, so this checks that the plan's values reach the
  // file; the layout itself is pinned by the literal rows of the table.
  EXPECT_EQ(manifest(), manifest_text(rows));
  // Padded: each line has a pause of its own, so pieces reach into it.
  ASSERT_EQ(plan.aligned_lines.size(), 4u);
  // Strictly greater: with the padding ignored, the piece would end exactly where its line does.
  EXPECT_GT(plan.pieces[0].end, plan.aligned_lines[0].end);
  EXPECT_LT(plan.pieces[1].start, plan.aligned_lines[1].start);
}

// Two workers cut four files into one folder: one manifest, every row once,
// no temporary or lock file left behind.
TEST_F(ManifestRunTest, TwoWorkersIntoOneFolder) {
  QStringList files;
  QStringList pieces;
  for (const char* name : {"w1", "w2", "w3", "w4"}) {
    files << media_file(QString::fromLatin1(name) + QStringLiteral(".wav"),
                        QStringLiteral("sine_5s.wav"));
    pieces << QString::fromLatin1(name) + QStringLiteral("_part1.wav")
           << QString::fromLatin1(name) + QStringLiteral("_part2.wav");
  }
  QStringList log;
  run_engine(settings(), files, QStringLiteral("2"), &log);
  // The rows are expected in the order of the files, whichever worker finishes first.
  QString rows = expected(kHeader);
  for (const char* name : {"w1", "w2", "w3", "w4"}) {
    // arg() fills in every %1 of the text, so one call completes both rows of a source.
    rows += expected(
                "%1_part1.wav,{in}/%1.wav,0.000,2.500,2.500,,equal_parts,,,\n"
                "%1_part2.wav,{in}/%1.wav,2.500,5.000,2.500,,equal_parts,,,\n")
                .arg(QString::fromLatin1(name));
  }
  EXPECT_EQ(manifest(), rows);
  EXPECT_EQ(strays(pieces), QStringList());
  // Four files of two pieces make the 8 rows. contains() compares whole log lines, so the path and
  // the count must match exactly.
  EXPECT_TRUE(log.contains(QStringLiteral("[清单] %1: 8 行")
                               .arg(QDir::toNativeSeparators(split_output() + "/metadata.csv"))))
      << log.join('\n').toStdString();
}

// A column the user added ("speaker") stays with its values through the
// next runs, for the rows kept and for a piece written again alike; a
// manifest from before the score columns gains them.
TEST_F(ManifestRunTest, ColumnsAUserAddedStayWithTheirValues) {
  const QString a = medium("a.wav", "sine_5s.wav");
  // This run makes the folder and the pieces that the edited manifest below describes.
  run_engine(settings(), {a});
  // Stands for a manifest edited by hand: without the two score columns, with two added ones, of
  // which the second has a comma in its name and must stay quoted. The second row leaves that
  // column empty.
  write_bytes(split_output() + QStringLiteral("/metadata.csv"),
              expected("file_name,source,start,end,duration,text,method,boundary_silence_ms,"
                       "speaker,\"checked, by\"\n"
                       "a_part1.wav,{in}/a.wav,0.000,2.500,2.500,,equal_parts,,张三,yes\n"
                       "a_part2.wav,{in}/a.wav,2.500,5.000,2.500,,equal_parts,,李四,\n")
                  .toUtf8());
  SplitSettings s = settings();
  s.split_method = SplitMethod::FixedSeconds;
  s.seconds_text = QStringLiteral("2");
  // Here the rows of a.wav are merely carried over; the run after this one writes them anew under
  // the same piece names. The added values must survive both ways.
  run_engine(s, {medium("b.wav", "sine_5s.wav")});
  run_engine(settings(), {a});
  // The score columns go in behind boundary_silence_ms and before the added ones. The rows of
  // b.wav, which never had added values, end in five empty fields.
  EXPECT_EQ(manifest(),
            expected("file_name,source,start,end,duration,text,method,boundary_silence_ms,"
                     "align_score,chars_per_second,speaker,\"checked, by\"\n"
                     "a_part1.wav,{in}/a.wav,0.000,2.500,2.500,,equal_parts,,,,张三,yes\n"
                     "a_part2.wav,{in}/a.wav,2.500,5.000,2.500,,equal_parts,,,,李四,\n"
                     "b_part1.wav,{in}/b.wav,0.000,2.000,2.000,,fixed_seconds,,,,,\n"
                     "b_part2.wav,{in}/b.wav,2.000,4.000,2.000,,fixed_seconds,,,,,\n"
                     "b_part3.wav,{in}/b.wav,4.000,5.000,1.000,,fixed_seconds,,,,,\n"));
}

// A "metadata.csv" that is no manifest of ours is kept aside, said in the
// log, and a manifest of the run takes its place.
TEST_F(ManifestRunTest, AFileThatIsNoManifestIsKeptAsABackup) {
  // No run has made the folder yet, and write_bytes doesn't create it.
  ASSERT_TRUE(QDir().mkpath(split_output()));
  // An array and not a pointer, so that sizeof gives the full length; minus one leaves out only
  // the closing NUL.
  static constexpr char kForeign[] = "\x89PNG\r\n\x1a\n\x00\xff not a table";
  const QByteArray foreign(kForeign, sizeof(kForeign) - 1);  // the NUL inside included
  write_bytes(split_output() + QStringLiteral("/metadata.csv"), foreign);
  QStringList log;
  run_engine(settings(), {medium("a.wav", "sine_5s.wav")}, QStringLiteral("1"), &log);
  QFile backup(split_output() + QStringLiteral("/metadata.csv.bak"));
  ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
  // Compared as bytes, since reading it as text would change what isn't valid UTF-8.
  EXPECT_EQ(backup.readAll(), foreign);
  EXPECT_EQ(manifest(), expected(kHeader) +
                            expected("a_part1.wav,{in}/a.wav,0.000,2.500,2.500,,equal_parts,,,\n"
                                     "a_part2.wav,{in}/a.wav,2.500,5.000,2.500,,equal_parts,,,\n"));
  const QString path = QDir::toNativeSeparators(split_output() + "/metadata.csv");
  EXPECT_TRUE(log.contains(
      QStringLiteral("[清单] '%1' 不是 CSV 清单，已另存为 '%2'").arg(path, path + ".bak")))
      << log.join('\n').toStdString();
}

// A re-run with a second source of the same name: the first takes the
// names of the second's earlier pieces, and the second, which now gets
// "__copy1" names, must not remove them as pieces it no longer makes.
TEST_F(ManifestRunTest, AReRunNeverRemovesWhatAnotherSourceOfItWasGiven) {
  // The two sources need folders of their own to share the name x.wav.
  ASSERT_TRUE(QDir(in(QString())).mkpath(QStringLiteral("a")));
  ASSERT_TRUE(QDir(in(QString())).mkpath(QStringLiteral("b")));
  const QString b = medium("b/x.wav", "sine_5s.wav");
  // Gives b/x.wav the plain names x_part1.wav and x_part2.wav, which the next run hands to the
  // other source.
  run_engine(settings(), {b});
  const QString a = medium("a/x.wav", "sine_5s.wav");
  QStringList log;
  // One worker and this order make a/x.wav the first to choose its names; with two workers either
  // source could come first.
  run_engine(settings(), {a, b}, QStringLiteral("1"), &log);
  // Shows that nothing else lies in the folder; the loop below shows that all four pieces do. Only
  // both together pin its content.
  EXPECT_EQ(strays({"x_part1.wav", "x_part2.wav", "x_part1__copy1.wav", "x_part2__copy1.wav"}),
            QStringList());
  for (const char* name :
       {"x_part1.wav", "x_part2.wav", "x_part1__copy1.wav", "x_part2__copy1.wav"}) {
    EXPECT_TRUE(QFileInfo::exists(split_output() + "/" + name))
        << name << log.join('\n').toStdString();
  }
  EXPECT_EQ(manifest(),
            expected(kHeader) +
                expected("x_part1.wav,{in}/a/x.wav,0.000,2.500,2.500,,equal_parts,,,\n"
                         "x_part2.wav,{in}/a/x.wav,2.500,5.000,2.500,,equal_parts,,,\n"
                         "x_part1__copy1.wav,{in}/b/x.wav,0.000,2.500,2.500,,equal_parts,,,\n"
                         "x_part2__copy1.wav,{in}/b/x.wav,2.500,5.000,2.500,,equal_parts,,,\n"));
  // The second's earlier pieces are the first's now: it replaced none of them.
  EXPECT_FALSE(log.join('\n').contains(QStringLiteral("替换上次运行")))
      << log.join('\n').toStdString();
}

// Without the option, no manifest.
TEST_F(ManifestRunTest, OffByDefault) {
  // Set to false by hand, as SetUp has turned the option on.
  SplitSettings s = settings();
  s.write_manifest = false;
  run_engine(s, {media_file(QStringLiteral("a.wav"), QStringLiteral("sine_5s.wav"))});
  // Proves that the run did cut, so the missing manifest can't be put down to a failed run.
  EXPECT_TRUE(QFileInfo::exists(split_output() + QStringLiteral("/a_part1.wav")));
  EXPECT_FALSE(QFileInfo::exists(split_output() + QStringLiteral("/metadata.csv")));
}

// A manifest that can't be written is a log line; the pieces stay and the
// file still counts as processed.
TEST_F(ManifestRunTest, UnwritableManifestIsALogLineAndNoPieceIsLost) {
  // A folder where the manifest should go makes the write fail for root too, which taking away
  // permissions would not.
  ASSERT_TRUE(QDir().mkpath(split_output() + QStringLiteral("/metadata.csv")));
  QStringList log;
  const auto reports =
      run_engine(settings(), {media_file(QStringLiteral("a.wav"), QStringLiteral("sine_5s.wav"))},
                 QStringLiteral("1"), &log);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].outcome, FileReport::Outcome::Processed);
  // The size of a missing file is 0, so this checks both that the piece exists and that it has
  // content.
  EXPECT_TRUE(QFileInfo(split_output() + QStringLiteral("/a_part1.wav")).size() > 0);
  EXPECT_TRUE(QFileInfo(split_output() + QStringLiteral("/a_part2.wav")).size() > 0);
  const QString prefix = QStringLiteral("[清单写入失败] 无法写入清单 '%1': ")
                             .arg(QDir::toNativeSeparators(split_output() + "/metadata.csv"));
  // Exactly one line, compared only up to the colon: the reason after it is not pinned.
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [&](const QString& line) { return line.startsWith(prefix); }),
            1)
      << log.join('\n').toStdString();
}

// A read-only folder: the update fails with its message and leaves the
// folder as it was.
TEST(UpdateManifest, ReadOnlyFolderFailsAndTouchesNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString piece = dir.filePath(QStringLiteral("a.wav"));
  // Written while the folder still allows it; from the next line on nothing can be created there.
  write_bytes(piece, "piece");
  QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  {
    // Root may write despite the permissions, so a trial file finds out whether the folder really
    // refuses. If it doesn't, the test has nothing to show and is skipped, after the trial file is
    // gone and the permissions are back.
    QFile probe(dir.filePath(QStringLiteral("probe")));
    if (probe.open(QIODevice::WriteOnly)) {
      probe.remove();
      QFile::setPermissions(
          dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
      GTEST_SKIP() << "this user writes into read-only folders (root)";
    }
  }
  try {
    update_manifest(dir.path(), {ManifestRow{QStringLiteral("a.wav"),
                                             QStringLiteral("/in/a.wav"),
                                             0.0,
                                             1.0,
                                             {},
                                             QStringLiteral("equal_parts")}});
    // ADD_FAILURE doesn't return, unlike FAIL, so the permissions below are restored in this case
    // too.
    ADD_FAILURE() << "no error";
  } catch (const UserError& error) {
    EXPECT_TRUE(error.message().startsWith(
        QStringLiteral("无法写入清单 '%1'")
            .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("metadata.csv"))))))
        << error.what();
  }
  // Needed before `dir` is destroyed: files can't be deleted from a folder without write
  // permission, and the temporary folder would stay behind.
  QFile::setPermissions(dir.path(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // Hidden files included, so a temporary or lock file left by the failed update would show.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.wav"});
}

}  // namespace
}  // namespace mediasplit::testing
