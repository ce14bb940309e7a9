// Asks the file system, not the spelling, whether two paths are one file.
#include "media/same_file.h"

#include <filesystem>
#include <system_error>

namespace mediasplit {

bool is_same_file(const QString& a, const QString& b) {
  std::error_code error;
  const bool same = std::filesystem::equivalent(std::filesystem::path(a.toStdU16String()),
                                                std::filesystem::path(b.toStdU16String()), error);
  return !error && same;
}

}  // namespace mediasplit
