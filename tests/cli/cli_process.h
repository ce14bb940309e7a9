#pragma once

// Runs the real mediasplit-cli binary for the command-line tests.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace mediasplit::testing {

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

inline CliResult run_cli(const QStringList& args, const QString& working_dir = {},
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
