#pragma once

// The libavformat module of mediasplit-probe, loaded from the executable's
// own folder on the first request that needs it, and only once.

#include <string>
#include <thread>

#include "probe/av_requests.h"

namespace mediasplit::probe {

// The folder that holds the running executable (from /proc/self/exe),
// without its last '/'; empty when the kernel does not tell.
std::string own_folder();

class AvModule {
 public:
  // The module in `folder` (its file kAvModuleFile); nothing is loaded yet.
  explicit AvModule(std::string folder);
  ~AvModule();
  AvModule(const AvModule&) = delete;
  AvModule& operator=(const AvModule&) = delete;

  // Starts loading the module on a thread of its own, so that requests
  // that don't need it are answered meanwhile.
  void load_ahead();

  // The module's requests, loaded on the first call (or once the load
  // ahead is over); null when it can't be loaded, then and on every later
  // call (failure() tells why).
  const AvRequests* requests();
  const std::string& failure() const { return failure_; }

 private:
  void load();

  std::string folder_;
  std::thread ahead_;
  bool tried_ = false;
  const AvRequests* requests_ = nullptr;
  std::string failure_;
};

}  // namespace mediasplit::probe
