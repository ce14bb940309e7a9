// The plan preview's columns and rows.
#pragma once

#include "engine/one_file_split.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace mediasplit {

// A number as the plan's JSON output writes it ("10", "2.5", "0.333333").
QString plan_number_text(double value);

// The preview table: one row per planned piece, with the columns of
// plan_preview_headers(). Times and targets are the plan's own values.
QStringList plan_preview_headers();
std::vector<QStringList> plan_preview_rows(const FilePlan& plan);

}  // namespace mediasplit
