// The plan preview's columns and rows.
#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "engine/one_file_split.h"

namespace mediasplit {

// A number as the plan's JSON output writes it ("10", "2.5", "0.333333").
QString plan_number_text(double value);

// The preview table: one row per planned piece, with the columns of
// plan_preview_headers(). Times as "mm:ss.mmm"; targets are the plan's own;
// the last column is a .txt line's align score (see align_score_text).
QStringList plan_preview_headers();
std::vector<QStringList> plan_preview_rows(const FilePlan& plan);

// A line's align score with two decimals, marked "（可能未对齐）" below
// kDoubtfulAlignScore, the threshold of the "[对齐质量] …" log line; empty
// for a piece without a score.
QString align_score_text(const std::optional<LineScore>& score);

}  // namespace mediasplit
