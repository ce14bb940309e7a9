// Reads a written piece back to tell how much sound (or whether any picture) it holds, and when.

#include "probe/piece_look.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "probe/probe_line.h"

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

// How a piece is read. Quick trusts the container: the demuxer its name
// calls for, no stream analysis, the packets' own durations. Whatever quick
// cannot tell (a container without a header, a packet without a duration,
// no frame that decodes) is read again in full: every format tried, the
// streams analysed, packets without a duration decoded to be counted.
enum class Reading { Quick, Full };

// The demuxer the piece's own name calls for: its writer chose the muxer by
// that extension, so its reader of the same name reads it, without every
// format being tried on it in turn. Null when there is none of that name.
const AVInputFormat* format_named_by(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) {
    return nullptr;
  }
  if (const AVInputFormat* format = av_find_input_format(path.c_str() + dot + 1)) {
    return format;
  }
  const AVOutputFormat* muxer = av_guess_format(nullptr, path.c_str(), nullptr);
  return muxer != nullptr ? av_find_input_format(muxer->name) : nullptr;
}

// What reading one stream of a piece found, in the stream's time base.
struct StreamRead {
  std::int64_t frames = 0;            // that decoded
  std::optional<std::int64_t> first;  // the first decoded frame's time
  std::optional<std::int64_t> end;    // the latest kept packet's end
  double timed_seconds = 0.0;         // packets counted by their own durations
  double decoded_seconds = 0.0;       // packets counted by the sound they decoded to
};

// Packets at a piece's end that are decoded to be counted, after the one
// before them that the decoder starts from: the sound of the last packets
// may differ from their durations (the encoder's padding dropped, or an
// edit list's end that the decoder does not apply), and one container's
// durations leave out what another's keep.
constexpr std::size_t kDecodedAtEnd = 3;

// Reads one stream of a piece: the packets up to the first frame that
// decodes and the last few are decoded, those between are counted by their
// durations, so that a long piece costs a read, not a decode.
class StreamReader {
 public:
  StreamReader(AVCodecContext* decoder, AVStream* stream, bool sound)
      : decoder_(decoder),
        sound_(sound),
        clock_(stream->time_base),
        time_base_(av_q2d(stream->time_base)),
        frame_(av_frame_alloc()) {}
  ~StreamReader() {
    for (AVPacket* packet : tail_) {
      av_packet_free(&packet);
    }
    av_frame_free(&frame_);
  }
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  bool ready() const { return frame_ != nullptr; }

  void take(const AVPacket* packet) {
    const bool kept = (packet->flags & AV_PKT_FLAG_DISCARD) == 0;
    if (kept && packet->pts != AV_NOPTS_VALUE) {
      const std::int64_t end = packet->pts + std::max<std::int64_t>(packet->duration, 0);
      read_.end = read_.end ? std::max(*read_.end, end) : end;
    }
    // Undecodable packets are passed over: they are what the count leaves out.
    if (read_.frames == 0 || (sound_ && !duration_tells_samples(packet))) {
      decode(packet, true);
      return;
    }
    if (!sound_) {
      return;  // one picture is all a look decodes
    }
    AVPacket* held = av_packet_clone(packet);
    if (held == nullptr) {
      count_by_duration(packet);
      return;
    }
    tail_.push_back(held);
    if (tail_.size() > kDecodedAtEnd + 1) {
      count_by_duration(tail_.front());
      av_packet_free(&tail_.front());
      tail_.pop_front();
      skipped_ = true;
    }
  }

  StreamRead finish() {
    decode_tail();
    for (AVPacket*& packet : tail_) {
      av_packet_free(&packet);
    }
    tail_.clear();
    decode(nullptr, true);
    return read_;
  }

 private:
  // Whether the packet's duration is its sound to the sample: it has one,
  // and every sample falls on a tick of the stream's clock (Matroska counts
  // milliseconds, MPEG-TS 1/90000 s: neither holds 44.1 kHz samples).
  bool duration_tells_samples(const AVPacket* packet) const {
    const std::int64_t samples_tick = std::int64_t{clock_.num} * decoder_->sample_rate;
    return packet->duration > 0 && samples_tick > 0 && clock_.den % samples_tick == 0;
  }

  // Decodes the last packets; when some before them were only counted, the
  // decoder starts afresh from the one before them.
  void decode_tail() {
    std::size_t from = 0;
    if (skipped_) {
      avcodec_flush_buffers(decoder_);
      count_by_duration(tail_.front());
      decode(tail_.front(), false);
      from = 1;
    }
    for (std::size_t index = from; index < tail_.size(); ++index) {
      decode(tail_[index], true);
    }
  }

  void count_by_duration(const AVPacket* packet) {
    if ((packet->flags & AV_PKT_FLAG_DISCARD) == 0) {
      read_.timed_seconds += static_cast<double>(packet->duration) * time_base_;
    }
  }

  // Sends `packet` (null: the end) and takes the frames that come out.
  void decode(const AVPacket* packet, bool count) {
    if (avcodec_send_packet(decoder_, packet) < 0) {
      return;
    }
    while (avcodec_receive_frame(decoder_, frame_) >= 0) {
      ++read_.frames;
      if (!read_.first && frame_->best_effort_timestamp != AV_NOPTS_VALUE) {
        read_.first = frame_->best_effort_timestamp;
      }
      if (count && sound_ && decoder_->sample_rate > 0) {
        read_.decoded_seconds += static_cast<double>(frame_->nb_samples) / decoder_->sample_rate;
      }
      av_frame_unref(frame_);
    }
  }

  AVCodecContext* decoder_;
  bool sound_;
  AVRational clock_;
  double time_base_;
  AVFrame* frame_;
  StreamRead read_;
  std::deque<AVPacket*> tail_;
  bool skipped_ = false;  // a packet between was counted, not decoded
};

// The times of the pictures beside a piece's sound, from their packets
// alone (the first shown is the kept packet of the lowest time): kept
// packets, in the stream's time base.
struct PictureTimes {
  std::optional<std::int64_t> first;
  std::optional<std::int64_t> end;
  std::int64_t longest = 0;  // the longest packet: one frame of a variable rate

  void take(const AVPacket* packet) {
    if ((packet->flags & AV_PKT_FLAG_DISCARD) != 0 || packet->pts == AV_NOPTS_VALUE) {
      return;
    }
    const std::int64_t duration = std::max<std::int64_t>(packet->duration, 0);
    first = first ? std::min(*first, packet->pts) : packet->pts;
    end = end ? std::max(*end, packet->pts + duration) : packet->pts + duration;
    longest = std::max(longest, duration);
  }
};

// Reads the packets of `stream` to the end (and the times of `pictures`'
// stream, when there is one). Nothing when a quick read meets a packet
// without a duration.
std::optional<StreamRead> read_stream(AVFormatContext* context, int stream, AVCodecContext* decoder,
                                      bool sound, Reading reading, int pictures_stream = -1,
                                      PictureTimes* pictures = nullptr) {
  StreamReader reader(decoder, context->streams[stream], sound);
  AVPacket* packet = av_packet_alloc();
  bool complete = packet != nullptr && reader.ready();
  while (complete && av_read_frame(context, packet) >= 0) {
    if (pictures != nullptr && packet->stream_index == pictures_stream) {
      pictures->take(packet);
    }
    if (packet->stream_index == stream) {
      if (sound && packet->duration <= 0 && reading == Reading::Quick) {
        complete = false;
      } else {
        reader.take(packet);
      }
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  if (!complete) {
    return std::nullopt;
  }
  return reader.finish();
}

std::string seconds_text(std::optional<double> seconds) {
  if (!seconds) {
    return "N/A";
  }
  char text[64];
  std::snprintf(text, sizeof text, "%f", *seconds);
  return text;
}

std::string look_line(std::int64_t frames, const std::string& sound, const std::string& first,
                      const std::string& length, const std::string& more = {}) {
  return "{\"sound\":\"" + sound + "\",\"frames\":" + std::to_string(frames) + ",\"first\":\"" +
         first + "\",\"length\":\"" + length + "\"" + more + "}\n";
}

// The fields that tell a piece's sound (its codec and rate) and the
// pictures beside it, for the check of its times against its plan.
std::string sound_and_pictures(const AVStream* stream, const PictureTimes* pictures,
                               const AVStream* picture_stream) {
  const AVCodecParameters* parameters = stream->codecpar;
  std::string more = ",\"codec\":\"" + std::string(avcodec_get_name(parameters->codec_id)) +
                     "\",\"rate\":" + std::to_string(parameters->sample_rate);
  if (pictures != nullptr && pictures->first && pictures->end) {
    const double time_base = av_q2d(picture_stream->time_base);
    more += ",\"video_first\":\"" +
            seconds_text(static_cast<double>(*pictures->first) * time_base) +
            "\",\"video_length\":\"" +
            seconds_text(static_cast<double>(*pictures->end - *pictures->first) * time_base) +
            "\",\"video_frame\":\"" +
            seconds_text(static_cast<double>(pictures->longest) * time_base) + "\"";
  }
  return more;
}

// The answer line from what was read of the stream: sound (with the
// pictures beside it, when read), or pictures.
std::string answer_of(const StreamRead& read, const AVStream* stream, bool sound,
                      const PictureTimes* pictures = nullptr,
                      const AVStream* picture_stream = nullptr) {
  const double time_base = av_q2d(stream->time_base);
  std::optional<double> first;
  if (read.frames > 0 && read.first) {
    first = static_cast<double>(*read.first) * time_base;
  }
  if (!sound) {
    std::optional<double> length;
    if (first && read.end) {
      length = static_cast<double>(*read.end) * time_base - *first;
    }
    return look_line(read.frames, "N/A", seconds_text(first), seconds_text(length));
  }
  if (read.frames == 0) {
    return look_line(0, seconds_text(0.0), "N/A", "N/A");
  }
  const std::string seconds = seconds_text(read.timed_seconds + read.decoded_seconds);
  return look_line(read.frames, seconds, seconds_text(first), seconds,
                   sound_and_pictures(stream, pictures, picture_stream));
}

// The best stream of `type`, as FFmpeg chooses it; before the streams are
// analysed (when FFmpeg does not know a sound's rate yet), the first one of
// a known codec that is no cover picture.
int best_stream(AVFormatContext* context, AVMediaType type) {
  const int best = av_find_best_stream(context, type, -1, -1, nullptr, 0);
  if (best >= 0) {
    return best;
  }
  for (unsigned index = 0; index < context->nb_streams; ++index) {
    const AVStream* stream = context->streams[index];
    if (stream->codecpar->codec_type == type && stream->codecpar->codec_id != AV_CODEC_ID_NONE &&
        (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
      return static_cast<int>(index);
    }
  }
  return -1;
}

// The stream a look reads: sound when there is any, else the first picture
// that is no cover; beside sound, the pictures' stream is read for its
// times (`pictures`, -1 for none); every other stream set aside. -1 for none.
int stream_to_read(AVFormatContext* context, bool& sound, int& pictures) {
  int stream = best_stream(context, AVMEDIA_TYPE_AUDIO);
  sound = stream >= 0;
  pictures = -1;
  if (!sound) {
    stream = best_stream(context, AVMEDIA_TYPE_VIDEO);
  } else {
    pictures = best_stream(context, AVMEDIA_TYPE_VIDEO);
    if (pictures >= 0 &&
        (context->streams[pictures]->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) {
      pictures = -1;
    }
  }
  for (unsigned index = 0; stream >= 0 && index < context->nb_streams; ++index) {
    if (static_cast<int>(index) != stream && static_cast<int>(index) != pictures) {
      context->streams[index]->discard = AVDISCARD_ALL;
    }
  }
  return stream;
}

// The look at one piece, read as `reading` says; nothing when a quick read
// cannot tell.
std::optional<std::string> look_at(const std::string& path, Reading reading) {
  const bool quick = reading == Reading::Quick;
  const AVInputFormat* format = quick ? format_named_by(path) : nullptr;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* context = nullptr;
  int code = avformat_open_input(&context, path.c_str(), format, &options);
  av_dict_free(&options);
  if (code >= 0 && quick && (context->ctx_flags & AVFMTCTX_NOHEADER) != 0) {
    avformat_close_input(&context);
    return std::nullopt;  // its streams show only once analysed
  }
  if (code >= 0 && !quick && (code = avformat_find_stream_info(context, nullptr)) < 0) {
    avformat_close_input(&context);
  }
  if (code < 0) {
    return quick ? std::nullopt : std::optional<std::string>(error_line(av_error_text(code)));
  }
  bool sound = false;
  int pictures_stream = -1;
  const int stream = stream_to_read(context, sound, pictures_stream);
  if (stream < 0) {
    avformat_close_input(&context);
    return quick ? std::nullopt
                 : std::optional<std::string>(error_line("no audio or video stream"));
  }
  const AVCodecParameters* parameters = context->streams[stream]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  AVCodecContext* decoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  if (decoder != nullptr) {
    decoder->pkt_timebase = context->streams[stream]->time_base;
  }
  if (decoder == nullptr || avcodec_parameters_to_context(decoder, parameters) < 0 ||
      avcodec_open2(decoder, codec, nullptr) < 0) {
    avcodec_free_context(&decoder);
    avformat_close_input(&context);
    return quick ? std::nullopt : std::optional<std::string>(error_line("no decoder"));
  }
  PictureTimes pictures;
  const std::optional<StreamRead> read =
      read_stream(context, stream, decoder, sound, reading, pictures_stream, &pictures);
  std::optional<std::string> answer;
  if (read && (read->frames > 0 || !quick)) {
    answer = pictures_stream >= 0 ? answer_of(*read, context->streams[stream], sound, &pictures,
                                              context->streams[pictures_stream])
                                  : answer_of(*read, context->streams[stream], sound);
  }
  avcodec_free_context(&decoder);
  avformat_close_input(&context);
  return answer;
}

}  // namespace

std::string piece_look_line(const std::string& path) {
  if (path.empty() || path.front() != '/') {
    return error_line("not an absolute path");
  }
  if (std::optional<std::string> quick = look_at(path, Reading::Quick)) {
    return *quick;
  }
  return *look_at(path, Reading::Full);
}

void look_at_each(const std::vector<std::string>& paths,
                  const std::function<void(const std::string&)>& answer) {
  // Pieces are small and many: a read of one waits mostly on memory and
  // the file system, so a few at once go faster on any machine.
  constexpr unsigned kMostThreads = 4;
  const std::size_t threads = std::min<std::size_t>(
      paths.size(), std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads));
  std::vector<std::optional<std::string>> lines(paths.size());
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable arrived;
  const auto look = [&] {
    for (std::size_t index = next++; index < paths.size(); index = next++) {
      std::string line = piece_look_line(paths[index]);
      {
        std::lock_guard lock(mutex);
        lines[index] = std::move(line);
      }
      arrived.notify_all();
    }
  };
  std::vector<std::thread> readers;
  for (std::size_t count = 0; count < threads; ++count) {
    try {
      readers.emplace_back(look);
    } catch (const std::system_error&) {
      break;  // fewer threads, or none: this one reads then
    }
  }
  if (readers.empty()) {
    look();
  }
  for (std::optional<std::string>& line : lines) {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&line] { return line.has_value(); });
    const std::string text = std::move(*line);
    lock.unlock();
    answer(text);
  }
  for (std::thread& reader : readers) {
    reader.join();
  }
}

}  // namespace mediasplit::probe
