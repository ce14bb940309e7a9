// Stand-ins that hand every call to the real tools: the calls are counted, the work is real.
#pragma once

#include "support/fake_tools.h"

namespace mediasplit::testing {

// Every later call of `tools`' ffmpeg and ffprobe runs the real tool, and
// its folder gets this build's mediasplit-probe, found there as a user's
// FFMPEG_DIR finds it (the look at each written piece needs it).
void run_real_tools(FakeTools& tools);

// A copy of this build's mediasplit-probe in `folder`, its libavformat
// module not beside it (an install that lost it); the copy's path.
QString helper_without_module(const QString& folder);

}  // namespace mediasplit::testing
