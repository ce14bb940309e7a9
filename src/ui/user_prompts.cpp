// Answers the window's pickers and error box with Qt's own dialogs.
#include "ui/user_prompts.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVariantMap>

namespace mediasplit {

// Both are defined here, where QSystemTrayIcon is a complete type: the header only
// forward-declares it, and the unique_ptr needs the full type to delete it.
QtUserPrompts::QtUserPrompts() = default;
QtUserPrompts::~QtUserPrompts() = default;

QStringList QtUserPrompts::pick_files(QWidget* parent, const QString& title, const QString& filter,
                                      const QString& start_dir) {
  // Qt takes the folder before the filter, the reverse of this method's order; both are strings,
  // so a swap would still compile.
  return QFileDialog::getOpenFileNames(parent, title, start_dir, filter);
}

QString QtUserPrompts::pick_file(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& start_dir) {
  return QFileDialog::getOpenFileName(parent, title, start_dir, filter);
}

QString QtUserPrompts::pick_folder(QWidget* parent, const QString& title,
                                   const QString& start_dir) {
  return QFileDialog::getExistingDirectory(parent, title, start_dir);
}

void QtUserPrompts::show_error(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::critical(parent, title, text);
}

bool QtUserPrompts::confirm(QWidget* parent, const QString& title, const QString& text,
                            const QString& accept, const QString& reject) {
  // Created without standard buttons, so that the two added below are the only answers. The box
  // owns them, and they stay valid until it goes out of scope.
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
  QPushButton* yes = box.addButton(accept, QMessageBox::AcceptRole);
  QPushButton* no = box.addButton(reject, QMessageBox::RejectRole);
  box.setDefaultButton(no);  // Enter never throws work away
  // Escape and closing the window count as this button, so the comparison below gives false for
  // them.
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

void QtUserPrompts::show_summary(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::warning(parent, title, text);
}

// Tries the session bus first and falls back to the tray when there is no connection or the
// message can't be queued. A true result from send means queued, not shown.
void QtUserPrompts::notify(const QString& title, const QString& text) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The order and the types form the call's D-Bus signature, so 0U must stay unsigned and the
    // empty list and map must stay in place. The 0 replaces no earlier notification, and -1 leaves
    // the display time to the service.
    call << QApplication::applicationDisplayName() << 0U << QString() << title << text
         << QStringList() << QVariantMap() << -1;
    // No reply is waited for: a missing service must not hold the window.
    if (bus.send(call)) {
      return;
    }
  }
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    // Kept, since a tray icon removed at once takes its message with it.
    if (!tray_) {
      tray_ = std::make_unique<QSystemTrayIcon>(QApplication::windowIcon());
      tray_->show();
    }
    tray_->showMessage(title, text);
  }
}

}  // namespace mediasplit
