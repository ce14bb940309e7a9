// Opening the output folder after completion, through a stand-in "xdg-open"
// placed first on PATH.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "media/tool_discovery.h"
#include "engine/batch_engine.h"
#include "engine_fixture.h"

namespace mediasplit::testing {
namespace {

class EngineFolderTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    ASSERT_TRUE(opener_dir_.isValid());
    calls_file_ = opener_dir_.filePath(QStringLiteral("calls"));
    QFile script(opener_dir_.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(
        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#:$1\" >> '%1'\n").arg(calls_file_).toUtf8());
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner);
    path_.emplace("PATH", opener_dir_.path() + ":" + qEnvironmentVariable("PATH"));
  }

  QStringList opener_calls() const {
    QFile file(calls_file_);
    if (!file.open(QIODevice::ReadOnly)) {
      return {};
    }
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  }

  QTemporaryDir opener_dir_;
  QString calls_file_;
  std::optional<ScopedEnv> path_;
};

// The open-folder box counts as it stands when completion is reported, not
// when the run started: the window hands each change to the running run.
TEST_F(EngineFolderTest, FolderOpensAfterCompletionWhenTheBoxIsTickedThen) {
  struct Case {
    bool at_start;
    bool at_completion;
  };
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(c.at_completion ? "ticked at completion" : "cleared at completion");
    QFile::remove(calls_file_);
    FakeTools tools;
    tools.set_default("ffprobe", real_tool());
    tools.set_default("ffmpeg", held_real_tool());
    TestFrontEnd front_end;
    SplitSettings settings = front_end_.current_settings();
    settings.open_folder = c.at_start;
    front_end.set_settings(settings);
    BatchEngine engine(front_end);
    engine.start_processing(
        front_end.request({media_file(QStringLiteral("a.mp3"))}, QStringLiteral("1")));
    ASSERT_TRUE(tools.wait_until_held("ffmpeg", 1));
    engine.set_open_folder_when_done(c.at_completion);
    tools.release("ffmpeg");

    ASSERT_TRUE(front_end.wait_for_status(QStringLiteral("处理完成")));
    ASSERT_TRUE(front_end.wait_for_ui_state(false));
    // Once the completing worker is gone, the opening, when due, is scheduled.
    ASSERT_TRUE(wait_for_threads(QStringLiteral("Worker-"), 0));
    ASSERT_TRUE(front_end.wait_until([&] { return front_end.pending_calls() == 0; }));
    flush(engine, front_end);

    const QString opened_line = QStringLiteral("已打开输出目录: ") + split_output();
    const auto events = front_end.events();
    const auto done = std::find_if(events.begin(), events.end(), [](const auto& e) {
      return e.kind == TestFrontEnd::Event::Kind::Status && e.text == QStringLiteral("处理完成");
    });
    const auto opened = std::find_if(events.begin(), events.end(), [&](const auto& e) {
      return e.kind == TestFrontEnd::Event::Kind::Log && e.text.startsWith("已打开输出目录");
    });
    if (c.at_completion) {
      ASSERT_NE(opened, events.end()) << front_end.log_lines().join(QChar(0x0a)).toStdString();
      EXPECT_EQ(opened->text, opened_line);
      EXPECT_LT(done - events.begin(), opened - events.begin());
      // The opener runs detached; wait for its one call with the folder.
      ASSERT_TRUE(front_end.wait_until([&] { return !opener_calls().isEmpty(); }));
      EXPECT_EQ(opener_calls(), QStringList{"1:" + split_output()});
    } else {
      EXPECT_EQ(opened, events.end());
      EXPECT_TRUE(opener_calls().isEmpty());
    }
  }
}

TEST_F(EngineFolderTest, OpenerThatCannotStartIsLogged) {
  // The real tools are found through FFMPEG_DIR; PATH holds no opener at all.
  const ToolPaths tools = get_ff_paths();
  ASSERT_TRUE(tools.ffmpeg.has_value());
  ScopedEnv tool_dir("FFMPEG_DIR", QFileInfo(*tools.ffmpeg).absolutePath());
  path_.reset();
  path_.emplace("PATH", opener_dir_.path() + "/nowhere");
  front_end_.change_settings([](SplitSettings& s) { s.open_folder = true; });
  BatchEngine engine(front_end_);
  engine.start_processing(
      front_end_.request({media_file(QStringLiteral("a.mp3"))}, QStringLiteral("1")));
  const auto failed = front_end_.wait_for_log_line(
      [](const QString& line) { return line.startsWith(QStringLiteral("打开文件夹失败: ")); });
  ASSERT_TRUE(failed.has_value()) << front_end_.log_lines().join('\n').toStdString();
  // Which program was missing, not the system's raw "execv: …".
  EXPECT_EQ(*failed, QStringLiteral("打开文件夹失败: 找不到用于打开文件夹的程序: xdg-open"));
}

// Every file failed: nothing was written, so nothing is opened and no
// "没有可打开的输出目录" line appears either.
TEST_F(EngineFolderTest, NoFolderIsOpenedWhenEveryFileFailed) {
  front_end_.change_settings([](SplitSettings& s) {
    s.open_folder = true;
    s.parts_text = QStringLiteral("two");
  });
  BatchEngine engine(front_end_);
  engine.start_processing(front_end_.request(media_files({"a.mp3", "b.mp3"}), QStringLiteral("2")));
  ASSERT_TRUE(front_end_.wait_for_run_end());
  flush(engine, front_end_);
  const QStringList lines = front_end_.log_lines();
  EXPECT_TRUE(lines.contains(QStringLiteral("共 2 个文件：成功 0，复制 0，失败 2")))
      << lines.join('\n').toStdString();
  for (const QString& line : lines) {
    EXPECT_FALSE(line.startsWith(QStringLiteral("打开文件夹失败"))) << line.toStdString();
    EXPECT_FALSE(line.startsWith(QStringLiteral("已打开输出目录"))) << line.toStdString();
  }
  EXPECT_TRUE(opener_calls().isEmpty());
  EXPECT_EQ(front_end_.title(), QStringLiteral("媒体分割工具 - 处理完成（失败 2 个）"));
}

}  // namespace
}  // namespace mediasplit::testing
