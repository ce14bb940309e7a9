// mediasplit-probe: reads media paths (one per line, UTF-8) on standard input
// and answers each with one JSON line on standard output, flushed at once:
// the container duration as ffprobe's "format=duration" shows it, or an error.
// A child of its own so that a demuxer that crashes on a hostile file takes
// down only this process; the caller then asks ffprobe about that file.

#include "probe/probe_line.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace {

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Opens the file the way ffprobe does (stream info read, so that the duration
// estimate is the same), but through the local file protocol only.
std::string probe_answer(const std::string& path) {
  // Only an absolute path: a relative one could read as a protocol ("a:b").
  if (path.empty() || path.front() != '/') {
    return mediasplit::probe::error_line("not an absolute path");
  }
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "scan_all_pmts", "1", 0);
  AVFormatContext* context = nullptr;
  int code = avformat_open_input(&context, path.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (code < 0) {
    return mediasplit::probe::error_line(av_error_text(code));
  }
  code = avformat_find_stream_info(context, nullptr);
  std::optional<std::int64_t> duration;
  if (context->duration != AV_NOPTS_VALUE) {
    duration = context->duration;
  }
  avformat_close_input(&context);
  if (code < 0) {
    return mediasplit::probe::error_line(av_error_text(code));
  }
  return mediasplit::probe::duration_line(duration);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool help = std::strcmp(argv[1], "--help") == 0;
    if (help || std::strcmp(argv[1], "--version") == 0) {
      std::printf(help ? "Usage: mediasplit-probe\n"
                         "Reads media file paths (absolute, one per line) on standard input and\n"
                         "writes one JSON line per path: {\"duration\":\"SECONDS\"} or "
                         "{\"error\":\"TEXT\"}.\n"
                         "Started by mediasplit and mediasplit-cli.\n"
                       : "mediasplit-probe " MEDIASPLIT_VERSION "\n");
      return 0;
    }
    std::fprintf(stderr, "mediasplit-probe: unknown argument %s\n", argv[1]);
    return 2;
  }
  av_log_set_level(AV_LOG_QUIET);
  std::string path;
  int c = 0;
  while ((c = std::getchar()) != EOF) {
    if (c != '\n') {
      path += static_cast<char>(c);
      continue;
    }
    const std::string answer = probe_answer(path);
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    std::fflush(stdout);
    path.clear();
  }
  return 0;
}
