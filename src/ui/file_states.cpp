// The per-file state texts of the source list and the run's time left.
#include "ui/file_states.h"

#include <cmath>

#include <QCoreApplication>

namespace mediasplit {

// Words a file's stage for the source list, and estimates and words a run's remaining time.
// finished_state turns a report into a FileState that state_text can show; seconds_left gives the
// number that time_left_text formats.
QString state_text(const FileState& state) {
  switch (state.stage) {
    case FileState::Stage::Waiting:
      return QCoreApplication::translate("FileStates", "等待");
    case FileState::Stage::Working:
      // A plan size of 0 means unknown, so three finished pieces read 处理中 3; with 8 planned they
      // read 处理中 3/8.
      if (state.planned > 0) {
        return QCoreApplication::translate("FileStates", "处理中 %1/%2")
            .arg(state.done)
            .arg(state.planned);
      }
      return QCoreApplication::translate("FileStates", "处理中 %1").arg(state.done);
    case FileState::Stage::Processed:
      return QCoreApplication::translate("FileStates", "成功");
    case FileState::Stage::Copied:
      return QCoreApplication::translate("FileStates", "复制");
    case FileState::Stage::Failed:
      return QCoreApplication::translate("FileStates", "失败");
    case FileState::Stage::Stopped:
      return QCoreApplication::translate("FileStates", "已停止");
    case FileState::Stage::NextRun:
      return QCoreApplication::translate("FileStates", "下次运行");
  }
  return {};
}

// The piece counts are copied for every outcome, but the error text only for Failed, so reason
// stays empty otherwise.
FileState finished_state(const FileReport& report) {
  FileState state;
  state.done = report.pieces_done;
  state.planned = report.pieces_planned;
  switch (report.outcome) {
    case FileReport::Outcome::Processed:
      state.stage = FileState::Stage::Processed;
      break;
    case FileReport::Outcome::Copied:
      state.stage = FileState::Stage::Copied;
      break;
    case FileReport::Outcome::Failed:
      state.stage = FileState::Stage::Failed;
      state.reason = report.error;
      break;
    case FileReport::Outcome::Stopped:
      state.stage = FileState::Stage::Stopped;
      break;
  }
  return state;
}

std::optional<double> seconds_left(double elapsed_seconds, int pieces_done, double percent) {
  // The guard on percent also keeps the division below from dividing by zero.
  if (pieces_done < kPiecesBeforeEstimate || percent <= 0.0 || elapsed_seconds <= 0.0) {
    return std::nullopt;
  }
  // The pieces so far set the pace; the rest of the run goes at that pace.
  return elapsed_seconds * (100.0 - std::min(percent, 100.0)) / percent;
}

QString time_left_text(double seconds) {
  // Rounding up comes before the split into minutes, so 119.5 becomes 120 and reads 2 分 0 秒.
  // Negative input counts as 0.
  const long long whole = static_cast<long long>(std::ceil(std::max(0.0, seconds)));
  return QCoreApplication::translate("FileStates", "剩余约 %1 分 %2 秒")
      .arg(whole / 60)
      .arg(whole % 60);
}

}  // namespace mediasplit
