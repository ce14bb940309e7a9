// Shared by the engine tests: a temporary folder of generated media, the
// settings of a run, a test front end and small waits.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include "engine/batch_engine.h"
#include "support/fake_tools.h"
#include "support/test_front_end.h"
#include "support/test_media.h"

namespace mediasplit::testing {

// Stand-in tool behaviours the engine tests use.
inline FakeCall real_tool() {
  FakeCall call;
  call.run_real = true;
  return call;
}

// Blocks until FakeTools::release(), then runs the real tool.
inline FakeCall held_real_tool() {
  FakeCall call = real_tool();
  call.hold = true;
  return call;
}

// Every message posted before this call has reached the front end.
inline void flush(BatchEngine& engine, TestFrontEnd& front_end) {
  const QString marker = QStringLiteral("--barrier %1--").arg(QUuid::createUuid().toString());
  engine.log(marker);
  ASSERT_TRUE(front_end.wait_for_log(marker));
}

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("in")));
    SplitSettings settings;
    settings.output_dir = out_dir();
    settings.split_method = SplitMethod::EqualParts;
    settings.parts_text = QStringLiteral("2");
    settings.open_folder = false;
    // These tests hold single cuts to catch the engine mid-file.
    settings.per_piece = true;
    front_end_.set_settings(settings);
  }

  QString out_dir() const { return dir_.filePath(QStringLiteral("out")); }
  QString split_output() const { return dir_.filePath(QStringLiteral("out/split_output")); }

  // A copy of a generated medium under `name` in the input folder.
  QString media_file(const QString& name, const QString& source = QStringLiteral("sine_5s.mp3")) {
    const QString path = dir_.filePath(QStringLiteral("in/") + name);
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(test_media(source), path)) << path.toStdString();
    return path;
  }

  QStringList media_files(const QStringList& names) {
    QStringList paths;
    for (const QString& name : names) {
      paths << media_file(name);
    }
    return paths;
  }

  bool wait_for_threads(const QString& prefix, int count) {
    return front_end_.wait_until([&] { return count_threads_named(prefix) == count; },
                                 std::chrono::seconds(30));
  }

  static qsizetype index_of(const QStringList& lines, const QString& line) {
    return lines.indexOf(line);
  }

  static qsizetype count_of(const QStringList& lines, const QString& line) {
    return std::count(lines.begin(), lines.end(), line);
  }

  QTemporaryDir dir_;
  TestFrontEnd front_end_;
};

}  // namespace mediasplit::testing
