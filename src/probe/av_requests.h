#pragma once

// The requests of mediasplit-probe that need libavformat, as its module
// (mediasplit-probe-av.so, beside the executable) serves them: one table of
// functions, looked up by one name. The executable loads the module on the
// first request that needs it, so that it starts without the 135 libraries
// libavformat pulls in. Both are built from this tree with one toolchain,
// so the table passes C++ types; its version guards against a module of
// another build.

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "probe/cut_request.h"
#include "probe/piece_writer.h"

namespace mediasplit::probe {

// Raised whenever the table changes: a module of another version is refused.
inline constexpr int kAvRequestsVersion = 1;

struct AvRequests {
  int version = kAvRequestsVersion;
  // The duration line of a path and, when asked, its keyframes; or an error line.
  std::string (*probe)(const std::string& path, bool with_keyframes) = nullptr;
  // The line of a path's first sound stream, or an error line.
  std::string (*sound)(const std::string& path) = nullptr;
  // look_at_each() of piece_look.h.
  void (*look)(const std::vector<std::string>& paths,
               const std::function<void(const std::string&)>& answer) = nullptr;
  // write_pieces() of piece_writer.h.
  std::variant<std::vector<PieceOutcome>, std::string> (*cut)(
      const CutRequest& request, const StopAsked& stop_asked) = nullptr;
  // "--keyframes PATH": prints the listing on standard output; the exit status.
  int (*list_keyframes)(const std::string& path) = nullptr;
};

// The module's file, in the executable's own folder.
inline constexpr char kAvModuleFile[] = "mediasplit-probe-av.so";

// The module's one exported function: its table. Its first call quiets
// FFmpeg's log.
inline constexpr char kAvRequestsEntry[] = "mediasplit_probe_av_requests";
using AvRequestsEntry = const AvRequests* (*)();

}  // namespace mediasplit::probe
