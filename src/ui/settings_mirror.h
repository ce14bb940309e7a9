// A locked copy of the controls' values, so engine threads never touch a widget.
#pragma once

#include <mutex>

#include "plan/split_settings.h"

namespace mediasplit {

// The values the controls hold, kept up to date on the window thread by
// every change signal, so that the file lister and the workers can read
// them from their own threads without touching a widget.
class SettingsMirror {
 public:
  template <typename Change>
  void update(Change&& change) {
    std::lock_guard lock(mutex_);
    change(settings_);
  }
  SplitSettings get() const {
    std::lock_guard lock(mutex_);
    return settings_;
  }

 private:
  mutable std::mutex mutex_;
  SplitSettings settings_;
};

}  // namespace mediasplit
