// The shared libraries mediasplit-probe and its module name: FFmpeg's only in the module.
#include <algorithm>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

namespace mediasplit::probe {
namespace {

// The libraries an ELF file names to be loaded with it (DT_NEEDED), as
// readelf reads them.
QStringList needed_libraries(const QString& file) {
  const QString readelf = QStandardPaths::findExecutable(QStringLiteral("readelf"));
  if (readelf.isEmpty()) {
    ADD_FAILURE() << "readelf not found";
    return {};
  }
  QProcess process;
  process.start(readelf, {QStringLiteral("-d"), file});
  EXPECT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 0) << file.toStdString();
  QStringList needed;
  static const QRegularExpression entry(QStringLiteral(R"(\(NEEDED\).*\[([^\]]+)\])"));
  for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n')) {
    if (const QRegularExpressionMatch match = entry.match(line); match.hasMatch()) {
      needed << match.captured(1);
    }
  }
  return needed;
}

// The executable starts on the C and C++ runtimes alone (and a sanitizer's,
// in such a build): libavformat and the 135 libraries behind it come with
// the module, which names them.
TEST(HelperLibrariesTest, OnlyTheModuleLinksFfmpeg) {
  const QString helper = QStringLiteral(MEDIASPLIT_PROBE_BINARY);
  const QStringList runtimes{"libstdc++.so.6", "libm.so.6", "libgcc_s.so.1", "libc.so.6"};
  static const QRegularExpression sanitizer(QStringLiteral(R"(^lib(a|t|ub)san\.so)"));
  const QStringList ours = needed_libraries(helper);
  ASSERT_TRUE(ours.contains(QStringLiteral("libc.so.6"))) << ours.join(' ').toStdString();
  for (const QString& library : ours) {
    EXPECT_TRUE(runtimes.contains(library) || sanitizer.match(library).hasMatch())
        << library.toStdString();
  }
  const QStringList module =
      needed_libraries(QFileInfo(helper).dir().filePath(QStringLiteral("mediasplit-probe-av.so")));
  for (const char* ffmpeg : {"libavformat.so.", "libavcodec.so.", "libavutil.so."}) {
    EXPECT_TRUE(std::any_of(
        module.begin(), module.end(),
        [ffmpeg](const QString& library) { return library.startsWith(QLatin1String(ffmpeg)); }))
        << ffmpeg << " in " << module.join(' ').toStdString();
  }
}

}  // namespace
}  // namespace mediasplit::probe
