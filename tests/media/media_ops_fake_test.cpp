// Failures the real tools cannot produce on demand, through the stand-in
// ffmpeg/ffprobe that FFMPEG_DIR points at.
#include <thread>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "media/child_registry.h"
#include "media/media_ops.h"
#include "media/media_ops_p.h"
#include "media/temporary_files.h"
#include "media/user_error.h"
#include "support/fake_tools.h"
#include "qstring_printer.h"
#include "scoped_current_dir.h"

namespace mediasplit {
namespace {

using testing::FakeCall;
using testing::FakeTools;
using testing::ScopedEnv;

// An unreadable file gives empty bytes, so a missing piece fails a comparison with expected
// content instead of stopping the test.
QByteArray read_all(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The message of the UserError `action` throws; fails the test when none is thrown.
template <typename Action>
QString user_error_of(Action&& action) {
  // Only UserError is caught here. Any other exception passes through and fails the test, so a
  // wrong error type is not taken for a message.
  try {
    action();
  } catch (const UserError& error) {
    return error.message();
  }
  // ADD_FAILURE records the failure and goes on, since FAIL would return without a value from a
  // function that returns a QString.
  ADD_FAILURE() << "no UserError thrown";
  return {};
}

class FakeToolsTest : public ::testing::Test {
 protected:
  QString target() const { return work_.filePath("out/piece.mp3"); }
  QString source() const { return work_.filePath("in.mp3"); }

  QTemporaryDir work_;
  FakeTools tools_;
};

// One cut, scripted strategy by strategy.
struct CutCase {
  const char* name;
  QList<FakeCall> strategies;
  // Shows where the cut stopped: fewer than three calls means that an earlier strategy gave a
  // usable file and the later ones were not started.
  int expected_calls;
  std::optional<QByteArray> expected_content;  // absent: the cut fails, no file left
  QString expected_error;
};

// Without this, gtest would print the raw bytes of the struct in its failure messages.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutStrategies : public FakeToolsTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutStrategies, FirstNonEmptyResultWinsAndFailuresLeaveNoFile) {
  const CutCase& c = GetParam();
  tools_.script("ffmpeg", c.strategies);
  if (c.expected_content) {
    EXPECT_NO_THROW(run_ffmpeg_cut(source(), target(), 1, 2));
    EXPECT_EQ(read_all(target()), *c.expected_content);
  } else {
    EXPECT_EQ(user_error_of([&] { run_ffmpeg_cut(source(), target(), 1, 2); }), c.expected_error);
    EXPECT_FALSE(QFileInfo::exists(target()));
    EXPECT_TRUE(QFileInfo(target()).dir().exists());  // the folder stays
  }
  // Checked on both paths: a success must not start a further strategy, and a failure must have
  // tried all three.
  EXPECT_EQ(tools_.call_count("ffmpeg"), c.expected_calls);
}

// The character takes three bytes in UTF-8, so these 700 characters are 2100 bytes on stderr. The
// length limit is thereby shown to count characters, not bytes.
const QString k700 = QString(700, QChar(u'错'));

// A strategy succeeds only with exit code 0 and a non-empty file. Exit 0 without one is reported
// as an invalid output, any other exit with its stderr text, trimmed and with CRLF turned into LF.
// Trimming comes before measuring: a space, 700 characters and a line break stay whole, while 701
// characters are cut to 700 and get " ...".
INSTANTIATE_TEST_SUITE_P(
    Cases, CutStrategies,
    ::testing::Values(
        CutCase{"empty_output_then_success",
                {FakeCall().writes(QByteArray()), FakeCall().writes("second")},
                2,
                QByteArray("second"),
                {}},
        CutCase{"partial_file_on_error_then_success",
                {FakeCall().exits(1).errors("broken").writes("part"), FakeCall().writes("whole")},
                2,
                QByteArray("whole"),
                {}},
        CutCase{"reencode_rescues",
                {FakeCall().exits(1), FakeCall().exits(0), FakeCall().writes("enc")},
                3,
                QByteArray("enc"),
                {}},
        CutCase{"all_fail_silently_partial_file_removed",
                {FakeCall().exits(1), FakeCall().exits(1), FakeCall().exits(1).writes("partial")},
                3,
                std::nullopt,
                "方案1(copy+map0)失败: ；方案2(copy自动映射)失败: ；方案3(重编码兜底)失败: "},
        CutCase{"empty_output_then_two_errors",
                {FakeCall().writes(QByteArray()),
                 FakeCall().exits(1).errors("  first line\r\nsecond line\n"),
                 FakeCall().exits(255).errors("\tencoder missing \n")},
                3,
                std::nullopt,
                "方案1(copy+map0)失败: 输出文件无效；方案2(copy自动映射)失败: first "
                "line\nsecond line；方案3(重编码兜底)失败: encoder missing"},
        CutCase{"error_texts_of_700_and_701_characters",
                {FakeCall().exits(1).errors((" " + k700 + "\n").toUtf8()),
                 FakeCall().exits(1).errors((k700 + "x").toUtf8()), FakeCall().exits(0)},
                3,
                std::nullopt,
                "方案1(copy+map0)失败: " + k700 + "；方案2(copy自动映射)失败: " + k700 +
                    " ...；方案3(重编码兜底)失败: 输出文件无效"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(FakeToolsTest, CutArgumentListsOfTheThreeStrategies) {
  // Every call fails, so one cut runs through all three strategies and leaves three argument lists
  // to compare.
  tools_.set_default("ffmpeg", FakeCall().exits(1));
  EXPECT_THROW(run_ffmpeg_cut(source(), target(), 3.333333, 6.666667), UserError);
  // Times are rounded to milliseconds, not truncated: 6.666667 becomes 6.667. Both "-ss" and "-to"
  // stand before "-i", so they are input options and count on the source's clock.
  const QStringList head = {"-hide_banner", "-nostdin", "-loglevel", "repeat+level+verbose",
                            "-y",           "-ss",      "3.333",     "-to",
                            "6.667",        "-i",       source()};
  // The output is a temporary path and not the target, so a half-written piece never appears under
  // the real name.
  const QStringList tail = {"-avoid_negative_ts",        "1", "-progress", "pipe:1", "-nostats",
                            temporary_path_for(target())};
  // In order: copy every stream, copy the streams ffmpeg picks by itself, and re-encode, which is
  // what ffmpeg does when no "-c" is given.
  const QList<QStringList> expected = {
      head + QStringList{"-c", "copy", "-map", "0"} + tail,
      head + QStringList{"-c", "copy"} + tail,
      head + tail,
  };
  EXPECT_EQ(tools_.calls("ffmpeg"), expected);

  EXPECT_THROW(run_ffmpeg_cut(source(), target(), 0, 10), UserError);
  // The first cut made calls 0 to 2, so index 3 is the first strategy of the second cut, and "-ss"
  // is the sixth argument. Whole seconds also get three decimals.
  EXPECT_EQ(tools_.calls("ffmpeg").value(3).mid(5, 4),
            (QStringList{"-ss", "0.000", "-to", "10.000"}));
}

TEST_F(FakeToolsTest, CutCreatesTheMissingTargetFolders) {
  tools_.script("ffmpeg", {FakeCall().writes("x")});
  // Three folder levels are missing, so making only the last one would not do.
  const QString deep = work_.filePath("a/b/c/piece.mp3");
  run_ffmpeg_cut(source(), deep, 0, 1);
  EXPECT_EQ(read_all(deep), QByteArray("x"));
}

TEST_F(FakeToolsTest, CutOntoItsOwnSourceIsRefusedAndTheSourceKept) {
  QFile file(source());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("original");
  // Closed before the cut, so that the bytes are on disk when the file is read back.
  file.close();
  tools_.set_default("ffmpeg", FakeCall().exits(1));
  // No folder "sub" exists, so the path has to be cleaned as text to be seen as the source.
  const QString same = work_.filePath("sub/../in.mp3");
  EXPECT_THROW(run_ffmpeg_cut(source(), same, 0, 1), UserError);
  EXPECT_EQ(read_all(source()), QByteArray("original"));
  // The refusal comes before any child starts. With "-y" among the arguments, ffmpeg would
  // overwrite an existing output without asking.
  EXPECT_EQ(tools_.call_count("ffmpeg"), 0);
}

TEST_F(FakeToolsTest, PathsThatLookLikeOptionsOrProtocolsArePassedAbsolute) {
  // Relative names resolve against the current folder, which is why the expected paths below all
  // lie in work_.
  ScopedCurrentDir cwd(work_.path());
  tools_.set_default("ffmpeg", FakeCall().writes("x"));
  tools_.set_default("ffprobe", FakeCall().prints(R"({"format": {"duration": "1.0"}})"));
  // ffmpeg would read the first name as its input option and the second as its concat protocol.
  // Each name serves once as source and once as target, so both positions are covered.
  const QString dash = QStringLiteral("-i.mp3");
  const QString protocol = QStringLiteral("concat:a.mp3|b.mp3");
  run_ffmpeg_cut(dash, protocol, 0, 1);
  media_to_wav16k_mono(protocol, dash);
  probe_duration_seconds(QStringLiteral("http:x.mp3"));
  const QList<QStringList> cuts = tools_.calls("ffmpeg");
  ASSERT_EQ(cuts.size(), 2);
  // Index 10 is the argument after "-i" in a cut; in the conversion below that argument is at
  // index 2.
  EXPECT_EQ(cuts[0].value(10), work_.filePath(dash));
  EXPECT_EQ(cuts[0].last(), temporary_path_for(work_.filePath(protocol)));
  EXPECT_EQ(cuts[1].value(2), work_.filePath(protocol));
  // The conversion writes straight to its target, while the cut above goes through a temporary
  // path.
  EXPECT_EQ(cuts[1].last(), work_.filePath(dash));
  EXPECT_EQ(tools_.calls("ffprobe").value(0).last(), work_.filePath("http:x.mp3"));
  // The temporary file has been moved to its final name, colon and bar included.
  EXPECT_TRUE(QFileInfo(work_.filePath(protocol)).isFile());
}

// An absolute path starts with a slash, so it can be neither an option nor a protocol and stays as
// it is. A "file:" prefix gets no special treatment: it counts as part of a relative name.
TEST(SafePathArg, OnlyRelativePathsChange) {
  EXPECT_EQ(safe_path_arg("/abs/-x.mp3"), QStringLiteral("/abs/-x.mp3"));
  EXPECT_EQ(safe_path_arg("-x.mp3"), QDir::current().absoluteFilePath("-x.mp3"));
  EXPECT_EQ(safe_path_arg("file:a.mp3"), QDir::current().absoluteFilePath("file:a.mp3"));
}

struct ProbeCase {
  const char* name;
  FakeCall call;
  // When absent, the probe must throw a UserError whose message is `error`.
  std::optional<double> duration;
  QString error;
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class ProbeResults : public FakeToolsTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeResults, DurationOrTheMessage) {
  const ProbeCase& c = GetParam();
  tools_.script("ffprobe", {c.call});
  if (c.duration) {
    EXPECT_DOUBLE_EQ(probe_duration_seconds(source()), *c.duration);
  } else {
    EXPECT_EQ(user_error_of([&] { probe_duration_seconds(source()); }), c.error);
  }
}

// The duration may be a JSON string, spaces around it allowed, or a JSON number. Zero, negative,
// "nan" and "inf" do read as numbers but give no usable length, so they share the message of a
// missing duration. Text that is no number is quoted in the message, and "1,5" is such text: only
// a point separates decimals. For broken JSON the parser's own message is passed on.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeResults,
    ::testing::Values(
        ProbeCase{"decimal_string",
                  FakeCall().prints(R"({"format":{"duration":"12.345000"}})"),
                  12.345,
                  {}},
        ProbeCase{"json_number", FakeCall().prints(R"({"format":{"duration":7.5}})"), 7.5, {}},
        ProbeCase{
            "padded_string", FakeCall().prints(R"({"format":{"duration":" 3.25 "}})"), 3.25, {}},
        ProbeCase{"nonzero_silent", FakeCall().exits(1), std::nullopt,
                  "无法读取媒体信息（文件可能损坏或不是音视频文件）: ffprobe 返回非零"},
        ProbeCase{"nonzero_with_stderr",
                  FakeCall().exits(1).errors("\n in.mp3: Invalid data found \n"), std::nullopt,
                  "无法读取媒体信息（文件可能损坏或不是音视频文件）: in.mp3: Invalid data found"},
        ProbeCase{"empty_output", {}, std::nullopt, "无法解析有效时长"},
        ProbeCase{"format_without_duration", FakeCall().prints(R"({"format":{}})"), std::nullopt,
                  "无法解析有效时长"},
        ProbeCase{"no_format", FakeCall().prints("{}"), std::nullopt, "无法解析有效时长"},
        ProbeCase{"zero", FakeCall().prints(R"({"format":{"duration":"0.000000"}})"), std::nullopt,
                  "无法解析有效时长"},
        ProbeCase{"negative", FakeCall().prints(R"({"format":{"duration":-2}})"), std::nullopt,
                  "无法解析有效时长"},
        ProbeCase{"not_a_number_value", FakeCall().prints(R"({"format":{"duration":"nan"}})"),
                  std::nullopt, "无法解析有效时长"},
        ProbeCase{"infinite", FakeCall().prints(R"({"format":{"duration":"inf"}})"), std::nullopt,
                  "无法解析有效时长"},
        ProbeCase{"text_value", FakeCall().prints(R"({"format":{"duration":"N/A"}})"), std::nullopt,
                  "时长不是数字: N/A"},
        ProbeCase{"comma_decimal", FakeCall().prints(R"({"format":{"duration":"1,5"}})"),
                  std::nullopt, "时长不是数字: 1,5"},
        ProbeCase{"null_value", FakeCall().prints(R"({"format":{"duration":null}})"), std::nullopt,
                  "时长不是数字: null"},
        ProbeCase{"broken_json", FakeCall().prints(R"({"format":{"duration":)"), std::nullopt,
                  "unterminated object"},
        ProbeCase{"not_json", FakeCall().prints("Duration: 00:00:05"), std::nullopt,
                  "illegal value"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(FakeToolsTest, ProbeArgumentList) {
  tools_.script("ffprobe", {FakeCall().prints(R"({"format":{"duration":"1"}})")});
  probe_duration_seconds(source());
  // Comparing the whole call list also fixes the number of calls at one: start times, stream
  // durations, tags and the cover art flag are all asked for in the same child.
  EXPECT_EQ(tools_.calls("ffprobe"),
            (QList<QStringList>{{"-v", "error", "-print_format", "json", "-show_entries",
                                 "format=duration,start_time:format_tags=encoder:"
                                 "stream=start_time,duration:stream_tags=duration:"
                                 "stream_disposition=attached_pic",
                                 source()}}));
}

TEST_F(FakeToolsTest, WavConversionArgumentsAndOutcome) {
  const QString wav = work_.filePath("a.wav");
  media_to_wav16k_mono(source(), wav);  // exit 0 is success, file or not
  EXPECT_EQ(tools_.calls("ffmpeg"),
            (QList<QStringList>{{"-y", "-i", source(), "-vn", "-ac", "1", "-ar", "16000", "-acodec",
                                 "pcm_s16le", "-loglevel", "error", "-progress", "pipe:1",
                                 "-nostats", wav}}));
  tools_.script("ffmpeg", {{}, FakeCall().exits(1), FakeCall().exits(1).errors(" bad \n")});
  // A failure without stderr text gets a fixed message; with text, that text is used after
  // trimming.
  EXPECT_EQ(user_error_of([&] { media_to_wav16k_mono(source(), wav); }),
            QStringLiteral("ffmpeg 转 WAV 失败"));
  EXPECT_EQ(user_error_of([&] { media_to_wav16k_mono(source(), wav); }), QStringLiteral("bad"));
}

TEST_F(FakeToolsTest, MissingToolsAreNamed) {
  QTemporaryDir empty;
  ScopedEnv no_search_path("PATH", empty.path());
  tools_.remove("ffprobe");
  EXPECT_EQ(user_error_of([&] { probe_duration_seconds(source()); }),
            QStringLiteral("找不到 ffprobe"));
  // Removed only after the probe check, so the first message names ffprobe while ffmpeg is still
  // present.
  tools_.remove("ffmpeg");
  EXPECT_EQ(user_error_of([&] { run_ffmpeg_cut(source(), target(), 0, 1); }),
            QStringLiteral("找不到 ffmpeg"));
  EXPECT_EQ(user_error_of([&] { media_to_wav16k_mono(source(), target()); }),
            QStringLiteral("找不到 ffmpeg"));
}

TEST_F(FakeToolsTest, ClosedRegistryStartsNoChildAndLeavesNoFile) {
  ChildRegistry children;
  // Terminating an empty registry still closes it: later attempts to start a child through it are
  // refused.
  children.terminate_all();
  tools_.set_default("ffmpeg", FakeCall().writes("x"));
  EXPECT_THROW(run_ffmpeg_cut(source(), target(), 0, 1, &children), UserError);
  EXPECT_THROW(probe_duration_seconds(source(), &children), UserError);
  EXPECT_EQ(tools_.call_count("ffmpeg"), 0);
  EXPECT_EQ(tools_.call_count("ffprobe"), 0);
  EXPECT_FALSE(QFileInfo::exists(target()));
}

TEST_F(FakeToolsTest, TerminateAllEndsAHeldChildAndRemovesItsTarget) {
  ChildRegistry children;
  // The stand-in starts writing its piece, then hangs.
  tools_.script("ffmpeg", {FakeCall().runs("echo part > \"$last\"").holds()});
  QFile pre(target());
  // The target's folder must exist before the open below. The QFile above only holds the name, so
  // it may be constructed first.
  QDir().mkpath(QFileInfo(target()).path());
  ASSERT_TRUE(pre.open(QIODevice::WriteOnly));
  pre.write("half");
  pre.close();
  // Written by the worker and read only after join(), so it needs no lock.
  std::optional<QString> error;
  // The cut blocks until its child ends, so it runs on a thread of its own while this one ends the
  // child.
  std::thread worker([&] {
    try {
      run_ffmpeg_cut(source(), target(), 0, 1, &children);
    } catch (const UserError& e) {
      error = e.message();
    }
  });
  // Waiting for the hold makes sure that the part is already written; otherwise the check for the
  // temporary file could run too early.
  ASSERT_TRUE(tools_.wait_until_held("ffmpeg", 1));
  EXPECT_TRUE(QFileInfo::exists(temporary_path_for(target())));
  children.terminate_all();
  worker.join();
  // Ending the child makes the waiting cut return with a UserError, so the worker does not hang
  // and join() comes back.
  EXPECT_TRUE(error.has_value());
  // The unfinished piece is gone; what an earlier run left under the real
  // name is not this run's to remove.
  EXPECT_FALSE(QFileInfo::exists(temporary_path_for(target())));
  EXPECT_EQ(read_all(target()), QByteArray("half"));
  EXPECT_EQ(tools_.call_count("ffmpeg"), 1);  // no further strategy started
}

}  // namespace
}  // namespace mediasplit
