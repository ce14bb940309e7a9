// Opens a folder in the desktop's file manager without waiting for it, on each system.
#include "engine/folder_opener.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtGlobal>

#include "media/user_error.h"

#ifdef Q_OS_WIN
#include <shellapi.h>
#include <windows.h>
#endif

namespace mediasplit {

void open_folder_in_file_manager(const QString& folder) {
  if (folder.isEmpty()) {
    throw UserError(QCoreApplication::translate("Engine", "没有可打开的输出目录"));
  }
  // An absolute path can never be read as an option of the opener.
  const QString path = QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath());
#ifdef Q_OS_WIN
  const auto result = reinterpret_cast<qintptr>(
      ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(path.utf16()), nullptr,
                    nullptr, SW_SHOWNORMAL));
  if (result <= 32) {
    throw UserError(QCoreApplication::translate("Engine", "ShellExecute 错误 %1").arg(result));
  }
#else
#ifdef Q_OS_MACOS
  const QString opener = QStringLiteral("open");
#else
  const QString opener = QStringLiteral("xdg-open");
#endif
  // Said plainly, instead of the system's "execv: No such file or directory".
  if (QStandardPaths::findExecutable(opener).isEmpty()) {
    throw UserError(QCoreApplication::translate("Engine", "找不到用于打开文件夹的程序: ") + opener);
  }
  QProcess process;
  process.setProgram(opener);
  process.setArguments({path});
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  if (!process.startDetached()) {
    const QString reason = process.errorString();
    throw UserError(reason.isEmpty()
                        ? QCoreApplication::translate("Engine", "无法启动 %1").arg(opener)
                        : reason);
  }
#endif
}

}  // namespace mediasplit
