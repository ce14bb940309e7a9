#pragma once

#include "media/segment.h"

#include <QString>
#include <vector>

namespace mediasplit {

class ChildRegistry;

// One labelled segment per line of `txt_path`, aligned to the pauses in the
// speech of `media_path`. Throws UserError.
std::vector<Segment> build_segments_from_txt_vad(const QString& media_path, const QString& txt_path,
                                                 int frame_ms = 30, int silence_ms = 300,
                                                 int min_chunk_ms = 400, int merge_gap_ms = 120,
                                                 int min_sub_ms = 260,
                                                 ChildRegistry* children = nullptr);

}  // namespace mediasplit
