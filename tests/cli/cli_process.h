// Runs the real mediasplit-cli binary for the command-line tests, on generated media.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "support/test_media.h"

namespace mediasplit::testing {

// A sine WAV of exactly `seconds` (a WAV's duration has no encoder padding).
inline QString wav_seconds(const QString& seconds) {
  return test_media("sine_" + seconds + "s.wav",
                    {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + seconds});
}

// Four 1 s tone bursts with 1.5 s pauses between them: speech with pauses.
// (The same recipe as the subtitle suite's, so the cached file is shared.)
inline QString speech_like_medium() {
  return test_media("bursts_4x1s_10s.wav",
                    {"-f", "lavfi", "-i",
                     "aevalsrc=0.6*sin(2*PI*330*t)*lt(mod(t\\,2.5)\\,1):s=16000:d=10", "-ac", "1"});
}

struct CliResult {
  int exit_code = -1;
  QStringList out_lines;  // standard output, one entry per line
  QString out;
  QString err;
};

inline QStringList split_lines(const QString& text) {
  QStringList lines = text.split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) {
    lines.removeLast();
  }
  return lines;
}

inline void prepare_cli_process(QProcess& process, const QStringList& args,
                                const QString& working_dir, const QProcessEnvironment& env) {
  process.setProgram(QStringLiteral(MEDIASPLIT_CLI_BINARY));
  process.setArguments(args);
  process.setStandardInputFile(QProcess::nullDevice());
  if (!working_dir.isEmpty()) {
    process.setWorkingDirectory(working_dir);
  }
  process.setProcessEnvironment(env);
}

inline CliResult run_cli(
    const QStringList& args, const QString& working_dir = {},
    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  prepare_cli_process(process, args, working_dir, env);
  process.start();
  EXPECT_TRUE(process.waitForFinished(240000)) << "mediasplit-cli did not end";
  CliResult result;
  result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = QString::fromUtf8(process.readAllStandardOutput());
  result.err = QString::fromUtf8(process.readAllStandardError());
  result.out_lines = split_lines(result.out);
  return result;
}

// Copies a generated medium into `dir` under `name` (sources the run may cut beside).
inline QString copy_medium(const QString& medium, const QString& dir, const QString& name) {
  const QString target = QDir(dir).filePath(name);
  EXPECT_TRUE(QFile::copy(medium, target)) << target.toStdString();
  return target;
}

inline void write_text_file(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
}

// The files in a folder, by name.
inline QStringList file_names(const QString& dir) {
  return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace mediasplit::testing
