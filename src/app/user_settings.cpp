// Opens the platform's per-user settings store for mediasplit.
#include "app/user_settings.h"

namespace mediasplit {

std::unique_ptr<QSettings> user_settings() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QStringLiteral("mediasplit"), QStringLiteral("mediasplit"));
}

}  // namespace mediasplit
