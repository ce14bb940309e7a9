// mediasplit-probe-av.so: the requests of mediasplit-probe that need libavformat
// (durations, keyframes, sound streams, looks and cuts), served through one table.

#include "probe/av_requests.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "probe/av_source.h"
#include "probe/piece_look.h"
#include "probe/piece_writer.h"
#include "probe/probe_line.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

namespace {

using mediasplit::probe::av_error_text;
using mediasplit::probe::open_like_ffprobe;

// "%f" of a time, as ffprobe prints its times.
std::string seconds_text(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", seconds);
  return text;
}

// The first video stream that is no cover art (ffprobe's "V:0"), every
// other stream set aside so that its packets are not even read; -1 for none.
int keep_first_video_only(AVFormatContext* context) {
  int video = -1;
  for (unsigned index = 0; index < context->nb_streams; ++index) {
    AVStream* stream = context->streams[index];
    if (video < 0 && avformat_match_stream_specifier(context, stream, "V") > 0) {
      video = static_cast<int>(index);
    } else {
      stream->discard = AVDISCARD_ALL;
    }
  }
  return video;
}

std::string start_time_text(const AVFormatContext* context) {
  return context->start_time == AV_NOPTS_VALUE
             ? "N/A"
             : seconds_text(static_cast<double>(context->start_time) * (1.0 / AV_TIME_BASE));
}

// Reads the packets of `video` to the end, none decoded, and hands on the
// time of each keyframe in ffprobe's words. The read's end: AVERROR_EOF
// when it read everything.
int read_keyframes(AVFormatContext* context, int video,
                   const std::function<void(const std::string&)>& keyframe) {
  const AVRational time_base = context->streams[video]->time_base;
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) {
    return AVERROR(ENOMEM);
  }
  int code = 0;
  while ((code = av_read_frame(context, packet)) >= 0) {
    // A container without presentation times (AVI) seeks by decode times.
    const std::int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (packet->stream_index == video && (packet->flags & AV_PKT_FLAG_KEY) != 0 &&
        time != AV_NOPTS_VALUE) {
      keyframe(seconds_text(static_cast<double>(time) * av_q2d(time_base)));
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return code;
}

// "HH:MM:SS.fraction", as a Matroska file's DURATION tags give it; nothing
// for other text.
std::optional<std::int64_t> tag_microseconds(const char* text) {
  unsigned hours = 0;
  unsigned minutes = 0;
  double seconds = 0.0;
  if (text == nullptr || std::sscanf(text, "%u:%u:%lf", &hours, &minutes, &seconds) != 3) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>((hours * 3600.0 + minutes * 60.0 + seconds) * AV_TIME_BASE);
}

// Where each stream (cover art aside) ends on the container's clock, as far
// as the container tells: its start and duration, or in a Matroska file
// that FFmpeg wrote, its DURATION tag, which that writer counts from 0.
std::vector<std::int64_t> stream_ends_us(const AVFormatContext* context) {
  const AVDictionaryEntry* encoder = av_dict_get(context->metadata, "ENCODER", nullptr, 0);
  const bool tags_are_ends = encoder != nullptr && std::strncmp(encoder->value, "Lavf", 4) == 0;
  std::vector<std::int64_t> ends;
  for (unsigned index = 0; index < context->nb_streams; ++index) {
    const AVStream* stream = context->streams[index];
    if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) {
      continue;
    }
    if (stream->start_time != AV_NOPTS_VALUE && stream->duration != AV_NOPTS_VALUE) {
      ends.push_back(
          av_rescale_q(stream->start_time + stream->duration, stream->time_base, AV_TIME_BASE_Q));
    } else if (tags_are_ends) {
      const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "DURATION", nullptr, 0);
      if (const std::optional<std::int64_t> end = tag_microseconds(tag ? tag->value : nullptr)) {
        ends.push_back(*end);
      }
    }
  }
  return ends;
}

// The answer for one path: its duration and, when asked, its keyframes. A
// read of the keyframes that fails leaves them out: the caller lists them
// again, and learns why from ffprobe.
std::string probe_answer(const std::string& path, bool with_keyframes) {
  std::string failure;
  AVFormatContext* context = open_like_ffprobe(path, failure);
  if (context == nullptr) {
    return mediasplit::probe::error_line(failure);
  }
  std::optional<std::int64_t> duration;
  if (context->duration != AV_NOPTS_VALUE) {
    duration = context->duration;
  }
  std::optional<std::int64_t> start;
  if (context->start_time != AV_NOPTS_VALUE) {
    start = context->start_time;
  }
  duration = mediasplit::probe::content_duration_us(duration, start, stream_ends_us(context));
  std::string answer;
  if (!with_keyframes) {
    answer = mediasplit::probe::duration_line(duration);
  } else if (const int video = keep_first_video_only(context); video < 0) {
    answer = mediasplit::probe::duration_line(duration, std::nullopt);
  } else {
    mediasplit::probe::KeyframeTexts keyframes{start_time_text(context), {}};
    const int end = read_keyframes(
        context, video, [&keyframes](const std::string& time) { keyframes.times.push_back(time); });
    answer = end == AVERROR_EOF ? mediasplit::probe::duration_line(duration, keyframes)
                                : mediasplit::probe::duration_line(duration);
  }
  avformat_close_input(&context);
  return answer;
}

// The answer for a path whose first sound stream is wanted: its codec and
// sample rate, or an error (none, or the file cannot be read).
std::string sound_answer(const std::string& path) {
  std::string failure;
  AVFormatContext* context = open_like_ffprobe(path, failure);
  if (context == nullptr) {
    return mediasplit::probe::error_line(failure);
  }
  std::string answer = mediasplit::probe::error_line("no sound stream");
  for (unsigned index = 0; index < context->nb_streams; ++index) {
    const AVCodecParameters* codec = context->streams[index]->codecpar;
    if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
      answer = mediasplit::probe::sound_stream_line(avcodec_get_name(codec->codec_id),
                                                    codec->sample_rate);
      break;
    }
  }
  avformat_close_input(&context);
  return answer;
}

// The keyframes of the first video stream that is no cover art, in the
// words of "ffprobe -select_streams V:0 -show_entries packet=pts_time,flags
// -of csv=p=0", keyframe lines only, after one JSON line: the container's
// start time, or that there is no such stream, or an error. Each line is
// flushed at once, so that a long read is seen to move.
int list_keyframes(const std::string& path) {
  std::string failure;
  AVFormatContext* context = open_like_ffprobe(path, failure);
  if (context == nullptr) {
    std::fputs(mediasplit::probe::error_line(failure).c_str(), stdout);
    return 1;
  }
  const int video = keep_first_video_only(context);
  if (video < 0) {
    std::fputs("{\"video\":false}\n", stdout);
    avformat_close_input(&context);
    return 0;
  }
  std::printf("{\"video\":true,\"start_time\":\"%s\"}\n", start_time_text(context).c_str());
  std::fflush(stdout);
  const int end = read_keyframes(context, video, [](const std::string& time) {
    std::printf("%s,K_\n", time.c_str());
    std::fflush(stdout);
  });
  avformat_close_input(&context);
  if (end != AVERROR_EOF) {
    std::fprintf(stderr, "%s\n", av_error_text(end).c_str());
    return 1;
  }
  return 0;
}

}  // namespace

// The one symbol the module exports; the executable finds it with dlsym.
extern "C" __attribute__((visibility("default"))) const mediasplit::probe::AvRequests*
mediasplit_probe_av_requests() {
  // A worker answers on its lines alone: FFmpeg's own messages would only
  // fill a pipe that nobody reads.
  av_log_set_level(AV_LOG_QUIET);
  static const mediasplit::probe::AvRequests requests{mediasplit::probe::kAvRequestsVersion,
                                                      probe_answer,
                                                      sound_answer,
                                                      mediasplit::probe::look_at_each,
                                                      mediasplit::probe::write_pieces,
                                                      list_keyframes};
  return &requests;
}
static_assert(
    std::is_same_v<decltype(&mediasplit_probe_av_requests), mediasplit::probe::AvRequestsEntry>);
