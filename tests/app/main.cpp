// The app suite's main: the program's window and look, offscreen on a 1366x768 laptop screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/app_look.h"

// The app suite runs the program's own window with its look, offscreen on a
// 1366x768 screen: a common laptop, smaller than the window's initial size.
int main(int argc, char** argv) {
  QTemporaryDir screen_config;
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.isEmpty() || platform == "offscreen") {
    const QString path = screen_config.filePath(QStringLiteral("screen.json"));
    QFile config(path);
    if (config.open(QIODevice::WriteOnly)) {
      config.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0,
                       "width": 1366, "height": 768, "logicalDpi": 96}]})");
      config.close();
      qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
    }
  }
  QStandardPaths::setTestModeEnabled(true);  // never the user's own settings
  QApplication app(argc, argv);
  // Sizes are measured with one font, whatever the machine's default sans
  // is: DejaVu Sans, the usual Debian desktop's, and the widest of the usual
  // ones. MEDIASPLIT_TEST_FONT measures with another.
  const QString family =
      qEnvironmentVariable("MEDIASPLIT_TEST_FONT", QStringLiteral("DejaVu Sans"));
  QApplication::setFont(QFont(family, 9));
  mediasplit::apply_app_look();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
