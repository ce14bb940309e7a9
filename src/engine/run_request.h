// What a run is asked to do, fixed when it starts: later changes in the front end never reach it.
#pragma once

#include <QStringList>

#include "plan/split_settings.h"

namespace mediasplit {

struct RunRequest {
  SplitSettings settings;
  QStringList sources;  // media files, in the order in which they are cut
  int threads = 1;      // worker threads at most (fewer when there are fewer files)
};

}  // namespace mediasplit
