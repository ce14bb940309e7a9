// Reads a written piece back to tell how much sound (or whether any picture) it holds.

#include "probe/piece_look.h"

#include "probe/probe_line.h"

#include <cstdint>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace mediasplit::probe {

namespace {

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// What a piece holds: frames that decoded, and the seconds its packets last.
struct Decoded {
  std::int64_t frames = 0;
  double seconds = 0.0;
};

// Takes the frames the decoder has ready; their length counts when the
// packet that gave them had none of its own.
void drain(AVCodecContext* decoder, AVFrame* frame, bool count_length, Decoded& decoded) {
  while (avcodec_receive_frame(decoder, frame) >= 0) {
    ++decoded.frames;
    if (count_length && decoder->sample_rate > 0) {
      decoded.seconds += static_cast<double>(frame->nb_samples) / decoder->sample_rate;
    }
    av_frame_unref(frame);
  }
}

// Reads the packets of `stream` to the end (for `stop_at_first`, to its
// first decoded frame). Decoding stops once a frame came out, so that a long
// piece costs a read, not a decode: from then on the packets' own durations
// tell its length. Packets without a duration are decoded to be counted.
Decoded read_stream(AVFormatContext* context, int stream, AVCodecContext* decoder,
                    bool stop_at_first) {
  Decoded decoded;
  const double time_base = av_q2d(context->streams[stream]->time_base);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (packet == nullptr || frame == nullptr) {
    av_packet_free(&packet);
    av_frame_free(&frame);
    return decoded;
  }
  while (av_read_frame(context, packet) >= 0) {
    if (packet->stream_index == stream) {
      const bool timed = packet->duration > 0;
      if (timed) {
        decoded.seconds += static_cast<double>(packet->duration) * time_base;
      }
      // Undecodable packets are passed over: they are what the count leaves out.
      if ((!timed || decoded.frames == 0) && avcodec_send_packet(decoder, packet) >= 0) {
        drain(decoder, frame, !timed, decoded);
      }
    }
    av_packet_unref(packet);
    if (stop_at_first && decoded.frames > 0) {
      break;
    }
  }
  if (decoded.frames == 0) {
    avcodec_send_packet(decoder, nullptr);
    drain(decoder, frame, false, decoded);
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  return decoded;
}

std::string look_line(std::int64_t frames, const char* sound) {
  char text[96];
  std::snprintf(text, sizeof text, "{\"sound\":\"%s\",\"frames\":%lld}\n", sound,
                static_cast<long long>(frames));
  return text;
}

}  // namespace

std::string piece_look_line(const std::string& path) {
  if (path.empty() || path.front() != '/') {
    return error_line("not an absolute path");
  }
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* context = nullptr;
  int code = avformat_open_input(&context, path.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (code >= 0 && (code = avformat_find_stream_info(context, nullptr)) < 0) {
    avformat_close_input(&context);
  }
  if (code < 0) {
    return error_line(av_error_text(code));
  }
  // Sound when there is any; else the first picture that is no cover.
  int stream = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  const bool sound = stream >= 0;
  if (!sound) {
    stream = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  }
  if (stream < 0) {
    avformat_close_input(&context);
    return error_line("no audio or video stream");
  }
  for (unsigned index = 0; index < context->nb_streams; ++index) {
    if (static_cast<int>(index) != stream) {
      context->streams[index]->discard = AVDISCARD_ALL;
    }
  }
  const AVCodecParameters* parameters = context->streams[stream]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  AVCodecContext* decoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  if (decoder == nullptr || avcodec_parameters_to_context(decoder, parameters) < 0 ||
      avcodec_open2(decoder, codec, nullptr) < 0) {
    avcodec_free_context(&decoder);
    avformat_close_input(&context);
    return error_line("no decoder");
  }
  const Decoded decoded = read_stream(context, stream, decoder, !sound);
  avcodec_free_context(&decoder);
  avformat_close_input(&context);
  if (!sound) {
    return look_line(decoded.frames, "N/A");
  }
  char seconds[64];
  std::snprintf(seconds, sizeof seconds, "%f", decoded.frames > 0 ? decoded.seconds : 0.0);
  return look_line(decoded.frames, seconds);
}

}  // namespace mediasplit::probe
