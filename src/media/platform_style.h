// Posix or Windows path rules, passed in so both are tested on every system.
#pragma once

namespace mediasplit {

// Path rules differ between Windows and the rest; pure path logic takes the
// style as a parameter so that both are tested everywhere.
enum class PlatformStyle { Posix, Windows };

constexpr PlatformStyle native_platform_style() {
#ifdef Q_OS_WIN
  return PlatformStyle::Windows;
#elif defined(_WIN32)
  return PlatformStyle::Windows;
#else
  return PlatformStyle::Posix;
#endif
}

}  // namespace mediasplit
