#pragma once

#include <optional>

#include <QString>

#include "outputs/run_report.h"

namespace mediasplit {

// Where one file of the source list stands in the current (or last) run.
struct FileState {
  enum class Stage { Waiting, Working, Processed, Copied, Failed, Stopped, NextRun };
  Stage stage = Stage::Waiting;
  int done = 0;     // pieces finished so far
  int planned = 0;  // the file's plan size (0 while unknown)
  QString reason;   // Failed only
};

// The state column's text: 等待 / 处理中 k/n / 成功 / 复制 / 失败 / 已停止 / 下次运行.
QString state_text(const FileState& state);

// The state a file ends in, from its report.
FileState finished_state(const FileReport& report);

// Seconds left of a run, from the seconds it has taken, the pieces done and
// the share of the run they are (percent); none until `kPiecesBeforeEstimate`
// pieces are done.
inline constexpr int kPiecesBeforeEstimate = 3;
std::optional<double> seconds_left(double elapsed_seconds, int pieces_done, double percent);

// "剩余约 m 分 s 秒" (whole seconds, rounded up).
QString time_left_text(double seconds);

}  // namespace mediasplit
