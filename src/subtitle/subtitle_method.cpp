/*
 * Turns down cutting by cues for every medium: the sidecar lookup finds nothing, resolving and
 * planning throw UserError, while the estimate logs and returns one piece.
 */
#include "subtitle/subtitle_method.h"

#include "media/user_error.h"

namespace mediasplit {

// Placeholder until the cue-file method lands: every medium fails clearly.
std::optional<QString> _find_sidecar_subtitle_source(const QString&) { return std::nullopt; }

QString _resolve_segment_file(const QString&, const QString&) {
  throw UserError(QStringLiteral("按字幕分割暂不可用"));
}

std::vector<Segment> plan_subtitle_segments(const QString&, double, const QString&, const LogSink&,
                                            ChildRegistry*) {
  throw UserError(QStringLiteral("按字幕分割暂不可用"));
}

// Calls `log` unconditionally, so an empty LogSink would throw std::bad_function_call here.
int estimate_subtitle_pieces(const QString& media_path, const QString&, const LogSink& log) {
  log(QStringLiteral("[字幕预估失败] %1: 按字幕分割暂不可用").arg(media_path.section('/', -1)));
  return 1;
}

}  // namespace mediasplit
