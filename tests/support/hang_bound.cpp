// Reads the tests' timeout scale once per call; the environment may be set by the runner.
#include "support/hang_bound.h"

#include <algorithm>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace mediasplit::testing {

namespace {

double timeout_scale() {
  bool ok = false;
  const double scale = qEnvironmentVariable("MEDIASPLIT_TEST_TIMEOUT_SCALE").toDouble(&ok);
  return ok && scale > 0.0 ? scale : 1.0;
}

}  // namespace

std::chrono::milliseconds hang_bound(std::chrono::milliseconds base) {
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
      static_cast<double>(base.count()) * timeout_scale()));
}

int hang_bound_ms(int base_ms) {
  return static_cast<int>(std::min(2.0e9, base_ms * timeout_scale()));
}

}  // namespace mediasplit::testing
