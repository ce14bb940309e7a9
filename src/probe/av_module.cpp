// Loads mediasplit-probe's libavformat module from the executable's own folder, once.
#include "probe/av_module.h"

#include <climits>
#include <utility>

#include <dlfcn.h>
#include <unistd.h>

namespace mediasplit::probe {

std::string own_folder() {
  char path[PATH_MAX];
  const ssize_t size = ::readlink("/proc/self/exe", path, sizeof path);
  if (size <= 0 || static_cast<std::size_t>(size) >= sizeof path) {
    return {};
  }
  const std::string executable(path, static_cast<std::size_t>(size));
  const std::size_t slash = executable.rfind('/');
  return slash == std::string::npos ? std::string() : executable.substr(0, slash);
}

AvModule::AvModule(std::string folder) : folder_(std::move(folder)) {}

AvModule::~AvModule() {
  if (ahead_.joinable()) {
    ahead_.join();
  }
}

void AvModule::load_ahead() {
  if (tried_) {
    return;
  }
  tried_ = true;
  ahead_ = std::thread([this] { load(); });
}

const AvRequests* AvModule::requests() {
  if (ahead_.joinable()) {
    ahead_.join();
  }
  if (!tried_) {
    tried_ = true;
    load();
  }
  return requests_;
}

void AvModule::load() {
  // Never a bare name, which the loader would look up on LD_LIBRARY_PATH or
  // elsewhere: only the file beside the executable is ever loaded, so that
  // no folder of the user's can plant one.
  if (folder_.empty() || folder_.front() != '/') {
    failure_ = "cannot find the folder of mediasplit-probe";
    return;
  }
  const std::string file = folder_ + '/' + kAvModuleFile;
  // Kept loaded until the process ends: its threads and tables live on.
  void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = ::dlerror();
    failure_ = reason != nullptr ? reason : "cannot load " + file;
    return;
  }
  const auto entry = reinterpret_cast<AvRequestsEntry>(::dlsym(module, kAvRequestsEntry));
  const AvRequests* requests = entry != nullptr ? entry() : nullptr;
  if (requests == nullptr || requests->version != kAvRequestsVersion) {
    failure_ = file + ": not a module of this mediasplit-probe";
    ::dlclose(module);
    return;
  }
  requests_ = requests;
}

}  // namespace mediasplit::probe
