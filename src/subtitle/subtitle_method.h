#pragma once

#include "media/segment.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace mediasplit {

class ChildRegistry;

using LogSink = std::function<void(const QString& line)>;

// The sidecar cue file beside a medium (.srt, .vtt, .lrc, .txt in that order).
std::optional<QString> _find_sidecar_subtitle_source(const QString& media_path);

// The cue file for a medium: the chosen field's file, else the sidecar. Throws UserError.
QString _resolve_segment_file(const QString& media_path, const QString& segment_file_field);

// The plan of "subtitle_items" for one medium; posts its log line through `log`
// before returning. Throws UserError.
std::vector<Segment> plan_subtitle_segments(const QString& media_path, double duration,
                                            const QString& segment_file_field, const LogSink& log,
                                            ChildRegistry* children = nullptr);

// The expected piece count of one medium before a run; never fails (logs
// "[字幕预估失败] …" and counts 1 instead).
int estimate_subtitle_pieces(const QString& media_path, const QString& segment_file_field,
                             const LogSink& log);

}  // namespace mediasplit
