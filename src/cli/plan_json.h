// One medium's plan, or its error, as one JSON line for --plan.
#pragma once

#include <QByteArray>
#include <QString>

#include "engine/one_file_split.h"

namespace mediasplit {

// One medium's plan as one compact JSON line (newline included):
// {"file", "duration", "output_dir", "segments": [{"start", "end", "label"
// (null without one), "target"}]}; the copy of only-first mode is one
// segment with "copy": true.
QByteArray plan_json_line(const QString& file, const FilePlan& plan);

// A medium whose plan failed: {"file", "error"}.
QByteArray plan_error_json_line(const QString& file, const QString& message);

}  // namespace mediasplit
