// Bounds for waits that only catch a hang, stretched on a slow machine.
#pragma once

#include <chrono>

namespace mediasplit::testing {

// `base` times MEDIASPLIT_TEST_TIMEOUT_SCALE (a positive number, default 1):
// a loaded or sanitized machine runs the same test with longer bounds. No
// test asserts on elapsed time; these only end a wait that would not end.
std::chrono::milliseconds hang_bound(std::chrono::milliseconds base);
int hang_bound_ms(int base_ms);

}  // namespace mediasplit::testing
