// Shared by the tests that cut one file at a time: a temporary folder, sources
// copied into it from the generated media, and the settings of a method.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include "plan/split_settings.h"
#include "support/test_media.h"

namespace mediasplit::testing {

class SourceFolderTest : public ::testing::Test {
 protected:
  // Copies generated media into the test's folder under `name`.
  QString source(const QString& media, const QString& name) {
    const QString path = dir_.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_TRUE(QFile::copy(test_media(media), path)) << name.toStdString();
    return path;
  }

  QString in_dir(const QString& relative) const { return dir_.filePath(relative); }

  static SplitSettings settings(SplitMethod method) {
    SplitSettings s;
    s.split_method = method;
    return s;
  }

  QTemporaryDir dir_;
};

}  // namespace mediasplit::testing
