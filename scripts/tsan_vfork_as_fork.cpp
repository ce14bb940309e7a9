// Linked into every program of a ThreadSanitizer build: Qt's child starts run as plain forks there.
//
// QProcess starts a child with clone(CLONE_VM | CLONE_VFORK): the child runs
// on its parent's memory until it execs. ThreadSanitizer's clone interceptor
// takes every clone for a fork and does its after-fork bookkeeping in the
// child, which on shared memory lands in the parent: the whole program is
// then marked as forked while multi-threaded (its next new thread ends it)
// and the starting thread stops being watched. A vfork may always be a fork,
// so here a clone of vfork semantics drops CLONE_VM and CLONE_VFORK and goes
// on to the interceptor as the fork it supports. This program's own
// definition comes before the sanitizer's in symbol lookup.
#include <cstdarg>

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
  using Clone = int (*)(int (*)(void*), void*, int, void*, pid_t*, void*, pid_t*);
  static const auto next = reinterpret_cast<Clone>(::dlsym(RTLD_NEXT, "clone"));
  va_list rest;
  va_start(rest, arg);
  pid_t* parent_tid = va_arg(rest, pid_t*);
  void* tls = va_arg(rest, void*);
  pid_t* child_tid = va_arg(rest, pid_t*);
  va_end(rest);
  constexpr int kVfork = CLONE_VM | CLONE_VFORK;
  if ((flags & kVfork) == kVfork && (flags & CLONE_THREAD) == 0) {
    flags &= ~kVfork;
  }
  return next(fn, stack, flags, arg, parent_tid, tls, child_tid);
}
