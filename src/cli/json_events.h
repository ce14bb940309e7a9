// The command line's machine-readable events: one compact JSON object per line.
#pragma once

#include <QString>

#include "outputs/run_report.h"

namespace mediasplit {

// The command line's events for other programs, one compact JSON object per
// line (no line break inside), keys in this order:
//   {"event":"log","text":…}
//   {"event":"piece","file":…,"target":…,"start":…,"end":…,"text":…}
//     and, for the lines of a plain text only, …,"align_score":…,"chars_per_second":…}
//   {"event":"file","file":…,"outcome":"processed|copied|failed|stopped","error":…}
//   {"event":"run","version":1,"processed":…,"copied":…,"failed":…,"stopped":…}
// Times are seconds with six decimals; a missing text or error is null. The
// run event's "version" changes only when a field changes meaning or goes.
inline constexpr int kJsonEventsVersion = 1;
QString json_log_event(const QString& text);
QString json_piece_event(const PieceReport& piece);
QString json_file_event(const FileReport& file);
QString json_run_event(const RunSummary& summary);

}  // namespace mediasplit
