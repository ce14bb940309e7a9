// The video timing of each source (decode delay, picture grid), read once and kept for every later
// cut of it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <utility>

#include <QString>

namespace mediasplit {

// What video_decode_delay() and picture_grid() read for each source, so
// that a file cut in many children (one per piece, or per group) asks
// ffprobe once. Kept by
// whoever cuts the file, on its one thread; a source changed on disk is
// read anew by the next keeper.
class DecodeDelays {
 public:
  // The delay kept for `path`, read by `read` the first time.
  std::optional<double> of(const QString& path,
                           const std::function<std::optional<double>()>& read) {
    auto known = known_.find(path);
    if (known == known_.end()) {
      known = known_.emplace(path, read()).first;
    }
    return known->second;
  }

  // The first picture and the frame length kept for `path` (see
  // picture_grid()), read by `read` the first time.
  using Grid = std::pair<double, double>;
  std::optional<Grid> grid_of(const QString& path,
                              const std::function<std::optional<Grid>()>& read) {
    auto known = grids_.find(path);
    if (known == grids_.end()) {
      known = grids_.emplace(path, read()).first;
    }
    return known->second;
  }

 private:
  std::map<QString, std::optional<double>> known_;
  std::map<QString, std::optional<Grid>> grids_;
};

}  // namespace mediasplit
