// Stand-ins that hand every call to the real tools, with this build's mediasplit-probe beside them.
#include "support/real_tools.h"

#include <gtest/gtest.h>

#include <QFile>

#include "support/test_files.h"

namespace mediasplit::testing {

void run_real_tools(FakeTools& tools) {
  tools.set_default(QStringLiteral("ffprobe"), FakeCall().runs_real());
  tools.set_default(QStringLiteral("ffmpeg"), FakeCall().runs_real());
  const QString helper =
      write_file(tools.dir() + QStringLiteral("/mediasplit-probe"),
                 QByteArrayLiteral("#!/bin/sh\nexec '" MEDIASPLIT_PROBE_BINARY "' \"$@\"\n"));
  EXPECT_TRUE(
      QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

}  // namespace mediasplit::testing
