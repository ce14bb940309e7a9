// Reads an entry's text as a number, or fails the file with a message naming the text.
#include "plan/number_reader.h"

#include <QCoreApplication>

#include "media/user_error.h"

namespace mediasplit {

long long whole_number_or_fail(const QString& text, const QString& default_text) {
  const QString used = text.isEmpty() ? default_text : text;
  if (const auto value = read_whole_number(used)) {
    return *value;
  }
  throw UserError(QCoreApplication::translate("Plan", "无法将 '%1' 解析为整数").arg(used));
}

double number_or_fail(const QString& text, const QString& default_text) {
  const QString used = text.isEmpty() ? default_text : text;
  if (const auto value = read_number(used)) {
    return *value;
  }
  throw UserError(QCoreApplication::translate("Plan", "无法将 '%1' 解析为数字").arg(used));
}

}  // namespace mediasplit
