// A failure whose message is meant for the user, and the text to show for any failure.
#pragma once

#include <exception>
#include <stdexcept>

#include <QCoreApplication>
#include <QString>

namespace mediasplit {

// A failure whose message is meant for the user (in Chinese, as the log shows it).
class UserError : public std::runtime_error {
 public:
  explicit UserError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}

  const QString& message() const noexcept { return message_; }

 private:
  QString message_;
};

// The text to show for any failure caught at a boundary (a file, a run step).
inline QString error_message(const std::exception& error) {
  if (const auto* user_error = dynamic_cast<const UserError*>(&error)) {
    return user_error->message();
  }
  return QString::fromUtf8(error.what());
}

// The same for the exception being handled, inside a catch block; any
// other exception reads as an unknown error.
inline QString reason_of_current_exception() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error_message(error);
  } catch (...) {
    return QCoreApplication::translate("Media", "未知错误");
  }
}

}  // namespace mediasplit
