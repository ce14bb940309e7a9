// mediasplit-probe: reads media paths (one per line, UTF-8) on standard input
// and answers each with one JSON line on standard output, flushed at once:
// the container duration as ffprobe's "format=duration" shows it, or an error.
// With "--keyframes PATH" it lists the keyframes of one file instead, as
// ffprobe's packet listing shows them. A line "look:PATH" (several paths
// separated by NUL) or "--look PATH..." reads written pieces back and tells
// how much sound each holds and when it starts (see piece_look.h).
// A JSON object on a line is a cut request instead: the run's worker for
// one thread stream-copies a source's pieces (see cut_request.h).
// A child of its own so that a demuxer that crashes on a hostile file takes
// down only this process; the caller then asks ffprobe about that file, or
// cuts it with ffmpeg.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "probe/av_source.h"
#include "probe/cut_request.h"
#include "probe/mp3_piece_writer.h"
#include "probe/mp3_probe.h"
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

// The request prefix for a path whose keyframes are wanted with its duration.
constexpr std::string_view kKeyframesRequest = "keyframes:";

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

// Standard input read line by line straight from its descriptor, so that
// whether a line waits can be asked between two packets of a cut.
class InputLines {
 public:
  // The next line, without its end; false at the end of the input.
  bool next(std::string& line) {
    while (true) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        line.assign(buffer_, 0, end);
        buffer_.erase(0, end + 1);
        return true;
      }
      if (!fill(-1)) {
        return false;
      }
    }
  }

  // Whether a line or the end of the input is there, without waiting.
  bool waiting() {
    return buffer_.find('\n') != std::string::npos || ended_ || (fill(0) && waiting_line());
  }

 private:
  bool waiting_line() const { return ended_ || buffer_.find('\n') != std::string::npos; }

  // Reads what is there, waiting up to `timeout_ms` (-1: for ever); false at
  // the end of the input or when nothing came.
  bool fill(int timeout_ms) {
    if (ended_) {
      return false;
    }
    pollfd descriptor{STDIN_FILENO, POLLIN, 0};
    if (::poll(&descriptor, 1, timeout_ms) <= 0) {
      return false;
    }
    char chunk[4096];
    const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (count <= 0) {
      ended_ = count == 0 || errno != EINTR;
      return ended_;
    }
    buffer_.append(chunk, static_cast<std::size_t>(count));
    return true;
  }

  std::string buffer_;
  bool ended_ = false;
};

constexpr auto kAliveEvery = std::chrono::seconds(1);
// How often a cut looks for a stop on its input: often enough that a stop
// takes effect well within 0.2 s, seldom enough that the looks cost nothing.
constexpr auto kStopLookEvery = std::chrono::milliseconds(20);

// The answer to one cut request; a line on the input while it runs (a
// stop, or the caller gone) ends it.
std::string cut_answer(const std::string& line, InputLines& input) {
  auto request = mediasplit::probe::parse_cut_request(line);
  if (const std::string* refused = std::get_if<std::string>(&request)) {
    return mediasplit::probe::error_line("bad request: " + *refused);
  }
  // A line now and then shows the caller that a long cut still moves.
  auto last_sign = std::chrono::steady_clock::now();
  // The first look is due at once: a stop sent with the request ends it.
  auto last_look = last_sign - kStopLookEvery;
  const mediasplit::probe::StopAsked stop_asked = [&input, &last_sign, &last_look] {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_sign >= kAliveEvery) {
          last_sign = now;
          std::fputs(mediasplit::probe::kAliveLine.data(), stdout);
          std::fflush(stdout);
        }
        if (now - last_look < kStopLookEvery) {
          return false;
        }
        last_look = now;
        return input.waiting();
      };
  const auto& cut = std::get<mediasplit::probe::CutRequest>(request);
  // An MP3 source is cut without libavformat unless a test asks for it.
  const char* libav_only = std::getenv("MEDIASPLIT_WORKER_LIBAV");
  auto native = libav_only != nullptr && std::strcmp(libav_only, "1") == 0
                    ? std::nullopt
                    : mediasplit::probe::write_mp3_pieces(cut, stop_asked);
  auto written = native ? std::move(*native) : mediasplit::probe::write_pieces(cut, stop_asked);
  if (const std::string* failure = std::get_if<std::string>(&written)) {
    return mediasplit::probe::error_line(*failure);
  }
  return mediasplit::probe::cut_answer_line(
      std::get<std::vector<mediasplit::probe::PieceOutcome>>(written));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool help = std::strcmp(argv[1], "--help") == 0;
    if (help || std::strcmp(argv[1], "--version") == 0) {
      std::printf(
          help ? "Usage: mediasplit-probe [--keyframes PATH | --look PATH...]\n"
                 "Reads media file paths (absolute, one per line) on standard input and\n"
                 "writes one JSON line per path: {\"duration\":\"SECONDS\"} or "
                 "{\"error\":\"TEXT\"}.\n"
                 "A line \"keyframes:PATH\" also lists the keyframe times of the first\n"
                 "video stream: ,\"keyframes\":{\"start_time\":…,\"times\":[…]} or null.\n"
                 "With --keyframes, lists the keyframe times of the first video stream\n"
                 "of PATH (absolute) instead.\n"
                 "A line {\"cut\":SOURCE,\"pieces\":[{\"target\":…,\"start\":S,\"end\":E}]}\n"
                 "stream-copies those pieces in one read and answers\n"
                 "{\"pieces\":[{\"first\":…,\"duration\":…,\"packets\":…,\"bytes\":…}|"
                 "{\"error\":…}]};\n"
                 "a line \"stop\" (or any line) sent meanwhile ends the cut.\n"
                 "A line \"sound:PATH\" answers for its first sound stream:\n"
                 "{\"codec\":NAME,\"sample_rate\":N} or {\"error\":\"TEXT\"}.\n"
                 "A line \"look:PATH\" (paths separated by NUL), or --look PATH...,\n"
                 "reads written pieces back, one answer line each:\n"
                 "{\"sound\":\"SECONDS\",\"frames\":N,\"first\":\"SECONDS\",\"length\":"
                 "\"SECONDS\"}\nor {\"error\":\"TEXT\"}.\n"
                 "Started by mediasplit and mediasplit-cli.\n"
               : "mediasplit-probe " MEDIASPLIT_VERSION "\n");
      return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--keyframes") == 0) {
      av_log_set_level(AV_LOG_QUIET);
      return list_keyframes(argv[2]);
    }
    if (std::strcmp(argv[1], "--look") == 0) {
      av_log_set_level(AV_LOG_QUIET);
      mediasplit::probe::look_at_each(std::vector<std::string>(argv + 2, argv + argc),
                                      [](const std::string& line) {
                                        std::fwrite(line.data(), 1, line.size(), stdout);
                                        std::fflush(stdout);  // a long look is seen to move
                                      });
      return 0;
    }
    std::fprintf(stderr, "mediasplit-probe: unknown argument %s\n", argv[1]);
    return 2;
  }
  av_log_set_level(AV_LOG_QUIET);
  // A write past a file size limit fails with EFBIG instead of ending the
  // worker: the piece is then left out, as on a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  // For tests only: a worker that crashes or hangs on a cut ("crash",
  // "hang"), or only on a cut whose request holds TEXT ("crash:TEXT").
  const char* fault = std::getenv("MEDIASPLIT_WORKER_FAULT");
  const std::string_view fault_text = fault == nullptr ? "" : fault;
  const std::string_view test_fault = fault_text.substr(0, fault_text.find(':'));
  const std::string_view fault_only_on =
      test_fault.size() < fault_text.size() ? fault_text.substr(test_fault.size() + 1) : "";
  // For tests only: every request goes to libavformat, none is answered from the file's own bytes.
  const char* libav = std::getenv("MEDIASPLIT_WORKER_LIBAV");
  const bool libav_only = libav != nullptr && std::string_view(libav) == "1";
  InputLines input;
  std::string line;
  while (input.next(line)) {
    std::string answer;
    if (mediasplit::probe::is_cut_request(line)) {
      const bool faulty = line.find(fault_only_on) != std::string::npos;
      if (faulty && test_fault == "crash") {
        std::abort();
      }
      while (faulty && test_fault == "hang") {
        ::pause();
      }
      answer = cut_answer(line, input);
    } else if (line == mediasplit::probe::kStopLine) {
      continue;  // a stop that came after its cut was over
    } else if (auto mp3 = libav_only ? std::nullopt : mediasplit::probe::mp3_probe_answer(line)) {
      answer = *mp3;
    } else if (line.rfind(mediasplit::probe::kSoundRequest, 0) == 0) {
      answer = sound_answer(line.substr(mediasplit::probe::kSoundRequest.size()));
    } else if (line.rfind(mediasplit::probe::kLookRequest, 0) == 0) {
      std::vector<std::string> paths;
      std::string_view rest =
          std::string_view(line).substr(std::string_view(mediasplit::probe::kLookRequest).size());
      for (std::size_t end = rest.find('\0'); !rest.empty(); end = rest.find('\0')) {
        paths.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      }
      // Each answer goes out as soon as it is known: a long look is seen to move.
      mediasplit::probe::look_at_each(paths, [](const std::string& look) {
        std::fwrite(look.data(), 1, look.size(), stdout);
        std::fflush(stdout);
      });
      continue;
    } else {
      // "keyframes:" before the path asks for its keyframes too.
      const bool with_keyframes = line.rfind(kKeyframesRequest, 0) == 0;
      answer = probe_answer(with_keyframes ? line.substr(kKeyframesRequest.size()) : line,
                            with_keyframes);
    }
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    std::fflush(stdout);
  }
  return 0;
}
