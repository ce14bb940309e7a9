// Opening a source for mediasplit-probe through the local file protocol only.
#include "probe/av_source.h"

#include "probe/probe_line.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

namespace mediasplit::probe {

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

AVFormatContext* open_like_ffprobe(const std::string& path, std::string& failure) {
  // Only an absolute path: a relative one could read as a protocol ("a:b").
  if (path.empty() || path.front() != '/') {
    failure = kNotAbsoluteError;
    return nullptr;
  }
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "scan_all_pmts", "1", 0);
  AVFormatContext* context = nullptr;
  int code = avformat_open_input(&context, path.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (code >= 0) {
    code = avformat_find_stream_info(context, nullptr);
    if (code < 0) {
      avformat_close_input(&context);
    }
  }
  if (code < 0) {
    failure = av_error_text(code);
    return nullptr;
  }
  return context;
}

}  // namespace mediasplit::probe
