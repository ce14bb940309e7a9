// Stand-ins that hand every call to the real tools, with this build's mediasplit-probe beside them.
#include "support/real_tools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "support/test_files.h"

namespace mediasplit::testing {

// Turns a FakeTools folder into a counted pass-through to the real ffmpeg and ffprobe with a probe
// script added, and separately copies the probe binary alone into a folder.
void run_real_tools(FakeTools& tools) {
  tools.set_default(QStringLiteral("ffprobe"), FakeCall().runs_real());
  tools.set_default(QStringLiteral("ffmpeg"), FakeCall().runs_real());
  const QString helper =
      write_file(tools.dir() + QStringLiteral("/mediasplit-probe"),
                 QByteArrayLiteral("#!/bin/sh\nexec '" MEDIASPLIT_PROBE_BINARY "' \"$@\"\n"));
  // A newly written file has no execute bit, so the script could not be started without this.
  EXPECT_TRUE(
      QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

QString helper_without_module(const QString& folder) {
  QDir().mkpath(folder);
  const QString helper =
      folder + QLatin1Char('/') + QFileInfo(QStringLiteral(MEDIASPLIT_PROBE_BINARY)).fileName();
  // QFile::copy does not overwrite, so a second call with the same folder fails the test.
  EXPECT_TRUE(QFile::copy(QStringLiteral(MEDIASPLIT_PROBE_BINARY), helper)) << helper.toStdString();
  return helper;
}

}  // namespace mediasplit::testing
