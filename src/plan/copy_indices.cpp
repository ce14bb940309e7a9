// Counts, in list order, the sources whose pieces would take the same names in one folder.
#include "plan/copy_indices.h"

#include <map>

#include <QDir>
#include <QFileInfo>

#include "plan/file_plan.h"
#include "plan/naming.h"

namespace mediasplit {

std::vector<int> assign_copy_indices(const QStringList& paths, const SplitSettings& settings) {
  std::vector<int> indices;
  indices.reserve(static_cast<std::size_t>(paths.size()));
  std::map<QString, int> seen;
  for (const QString& path : paths) {
    const auto [base, extension] = split_path_extension(QFileInfo(path).fileName());
    const QString names_key =
        QDir(resolve_output_dir(settings, path)).filePath(base + extension.toLower());
    indices.push_back(seen[file_system_key(names_key)]++);
  }
  return indices;
}

}  // namespace mediasplit
