// Starts a run's helpers together and hands each from thread to thread.
#include "engine/helper_shelf.h"

#include <chrono>

#include "media/probe_helper.h"

namespace mediasplit {

namespace {

using namespace std::chrono_literals;

// A lent helper comes back as soon as its probing thread has no file left,
// which is before the worker that waits for it starts; this only bounds a
// wait that should never come.
constexpr auto kLongestReturn = 2s;

}  // namespace

HelperShelf::HelperShelf(const QString& program, int count, const ChildControl& control,
                         bool load_libavformat)
    : control_(control) {
  // Each start returns once the child runs: their libraries then load at
  // the same time, beside whatever this thread does next.
  for (int i = 0; i < count; ++i) {
    auto helper = std::make_shared<ProbeHelper>(program, control);
    if (!helper->start(load_libavformat)) {
      break;  // it cannot run: the threads then go without
    }
    helper->let_go();
    idle_.push_back(std::move(helper));
  }
}

HelperShelf::~HelperShelf() {
  for (const std::shared_ptr<ProbeHelper>& helper : idle_) {
    helper->take_over(control_);  // its child is ended on this thread
  }
}

std::shared_ptr<ProbeHelper> HelperShelf::lend() {
  std::lock_guard lock(mutex_);
  if (idle_.empty()) {
    return nullptr;
  }
  std::shared_ptr<ProbeHelper> helper = std::move(idle_.back());
  idle_.pop_back();
  ++lent_;
  return helper;
}

void HelperShelf::give_back(std::shared_ptr<ProbeHelper> helper) {
  if (helper && helper->process_id() != 0) {
    helper->let_go();
  } else {
    helper.reset();  // ended on this thread, which used it last
  }
  {
    std::lock_guard lock(mutex_);
    --lent_;
    if (helper) {
      idle_.push_back(std::move(helper));
    }
  }
  returned_.notify_all();
}

std::shared_ptr<ProbeHelper> HelperShelf::take(const ChildControl& control) {
  std::shared_ptr<ProbeHelper> helper;
  {
    std::unique_lock lock(mutex_);
    returned_.wait_for(lock, kLongestReturn, [this] { return !idle_.empty() || lent_ == 0; });
    if (idle_.empty()) {
      return nullptr;
    }
    helper = std::move(idle_.back());
    idle_.pop_back();
  }
  helper->take_over(control);
  return helper;
}

int HelperShelf::waiting() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(idle_.size());
}

}  // namespace mediasplit
