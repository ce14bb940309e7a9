// Keeps each output folder's manifest up to date with the pieces reported done.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include <QString>

#include "outputs/manifest_rows.h"

namespace mediasplit {

// Merges `written` into the manifest of `folder` (see merge_manifest_rows)
// and replaces the file in one step: a reader finds the old manifest or the
// new one, never part of one. Programs updating the same folder take turns.
// Returns the number of rows now in it. Columns a user added stay, with
// their values; a "metadata.csv" that is no manifest is kept as
// "metadata.csv.bak", said through `log`. Throws UserError; the folder's
// other files are never touched.
int update_manifest(const QString& folder, const std::vector<ManifestRow>& written,
                    const std::function<void(const QString&)>& log = {});

// The rows of the pieces reported done, per output folder, until taken.
// Not thread-safe: one owner collects and writes.
class ManifestBook {
 public:
  void add(const PieceReport& piece);
  // The rows collected so far, folder by folder; the book is empty afterwards.
  std::map<QString, std::vector<ManifestRow>> take();

 private:
  std::map<QString, std::vector<ManifestRow>> rows_;
};

}  // namespace mediasplit
