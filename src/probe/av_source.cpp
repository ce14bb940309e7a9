// Opening a source for mediasplit-probe through the local file protocol only.
#include "probe/av_source.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include "probe/probe_line.h"

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

namespace mediasplit::probe {

std::string av_error_text(int code) {
  // av_strerror writes a generic text even for a code it doesn't know, so its result needs no
  // check.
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
  // The whitelist also holds for whatever a demuxer opens in turn, such as the entries of a
  // playlist, so a local file can't lead to a network read.
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "scan_all_pmts", "1", 0);
  AVFormatContext* context = nullptr;
  int code = avformat_open_input(&context, path.c_str(), nullptr, &options);
  // After the open, the dictionary holds the entries that nothing took up; it is freed here on
  // success and failure alike. A failed open has already freed the context itself.
  av_dict_free(&options);
  if (code >= 0) {
    code = avformat_find_stream_info(context, nullptr);
    if (code < 0) {
      // From here on the context is open, so a failure has to close it; the caller gets null and
      // has nothing to release.
      avformat_close_input(&context);
    }
  }
  if (code < 0) {
    failure = av_error_text(code);
    return nullptr;
  }
  return context;
}

AVFormatContext* copy_of_streams(const AVFormatContext* source) {
  AVFormatContext* copy = avformat_alloc_context();
  if (copy == nullptr || av_dict_copy(&copy->metadata, source->metadata, 0) < 0) {
    // Frees the streams added so far along with the context, and accepts the null of a failed
    // allocation.
    avformat_free_context(copy);
    return nullptr;
  }
  for (unsigned index = 0; index < source->nb_streams; ++index) {
    const AVStream* in = source->streams[index];
    AVStream* out = avformat_new_stream(copy, nullptr);
    // Parameters and metadata are deep copies and the cover picture holds its own buffer
    // reference, so closing the source leaves the copy whole.
    if (out == nullptr || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0 ||
        av_dict_copy(&out->metadata, in->metadata, 0) < 0 ||
        (in->attached_pic.size > 0 && av_packet_ref(&out->attached_pic, &in->attached_pic) < 0)) {
      avformat_free_context(copy);
      return nullptr;
    }
    // Packet timestamps count in this unit, so a copied packet can be rescaled from the copy
    // alone.
    out->time_base = in->time_base;
    out->disposition = in->disposition;
    out->avg_frame_rate = in->avg_frame_rate;
    out->r_frame_rate = in->r_frame_rate;
    out->sample_aspect_ratio = in->sample_aspect_ratio;
  }
  return copy;
}

void tune_allocator_for_cutting() {
#if defined(__GLIBC__)
  mallopt(M_MXFAST, 0);
  // Setting the threshold also ends glibc's raising of it.
  constexpr int kLargeTable = 1024 * 1024;
  // A request of 1,048,576 bytes or more that the heap's free space can't serve is now mapped on
  // its own.
  mallopt(M_MMAP_THRESHOLD, kLargeTable);
#endif
}

}  // namespace mediasplit::probe
