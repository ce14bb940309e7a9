// Sets the calling thread's name through pthreads where the system supports it.
#include "engine/thread_naming.h"

#include <QByteArray>
#include <QtGlobal>

#if defined(Q_OS_LINUX) || defined(Q_OS_MACOS)
#include <pthread.h>
#endif

namespace mediasplit {

void set_current_thread_name(const QString& name) {
  QByteArray bytes = name.toUtf8();
#if defined(Q_OS_LINUX)
  bytes.truncate(15);
  pthread_setname_np(pthread_self(), bytes.constData());
#elif defined(Q_OS_MACOS)
  pthread_setname_np(bytes.constData());
#else
  Q_UNUSED(bytes);
#endif
}

}  // namespace mediasplit
