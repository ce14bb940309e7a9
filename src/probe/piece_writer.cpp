// The stream copy of mediasplit-probe as a worker, with libavformat.
#include "probe/piece_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>

#include <sys/stat.h>

#include "probe/av_source.h"
#include "container/mp4_picture_end.h"
#include "mp3/mp3_edges.h"
#include "mp3/mp3_frames.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mathematics.h>
}

namespace mediasplit::probe {

namespace {

// A piece is closed once the source has moved this far past its end: the
// streams of a file are interleaved within well under this.
constexpr double kCloseAfterSeconds = 5.0;
// How many packets go by between two looks for a stop.
constexpr int kPacketsPerStopLook = 8;

struct SourceCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ContextFree {
  void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};

bool is_pcm(AVCodecID id) { return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT; }

bool is_cover(const AVStream* stream) {
  return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

// The MP3 stream of a source, -1 for none.
int mp3_sound_stream(const AVFormatContext* source) {
  for (unsigned index = 0; index < source->nb_streams; ++index) {
    const AVStream* stream = source->streams[index];
    if (!is_cover(stream) && stream->codecpar->codec_id == AV_CODEC_ID_MP3 &&
        stream->codecpar->sample_rate > 0) {
      return static_cast<int>(index);
    }
  }
  return -1;
}

// The MP3 stream of a source whose piece is an MP3 file (written by
// `format`), which the LAME header can trim to its samples; -1 for none.
int trimmed_mp3_stream(const AVFormatContext* source, const AVOutputFormat* format) {
  if (format == nullptr || std::strcmp(format->name, "mp3") != 0) {
    return -1;
  }
  return mp3_sound_stream(source);
}

Mp3Bytes bytes_of(const AVPacket& packet) {
  return {packet.data, static_cast<std::size_t>(std::max(0, packet.size))};
}

// The last bytes of an MP3 stream's main data so far, as far back as a
// frame borrows: what the next frame's bit reservoir holds.
class Mp3Reservoir {
 public:
  void add(const AVPacket& frame) {
    const std::optional<Mp3MainData> main = mp3_main_data(bytes_of(frame));
    if (!main) {
      return;
    }
    const std::uint8_t* area = frame.data + main->at;
    bytes_.insert(bytes_.end(), area, area + main->size);
    const auto over = static_cast<std::int64_t>(bytes_.size()) - kMp3FarthestBorrow;
    if (over > 0) {
      bytes_.erase(bytes_.begin(), bytes_.begin() + over);
    }
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Whether the target's container hides, with an edit list, packets that
// play before its start.
bool hides_lead_in(const std::string& target) {
  const std::string extension = target_extension(target);
  return extension == "mp4" || extension == "m4v" || extension == "m4a" || extension == "mov";
}

// The first audio stream that is no cover art, -1 for none.
int first_sound_stream(const AVFormatContext* source) {
  for (unsigned index = 0; index < source->nb_streams; ++index) {
    const AVStream* stream = source->streams[index];
    if (!is_cover(stream) && stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      return static_cast<int>(index);
    }
  }
  return -1;
}

// The samples a source's packet asks to drop at its end (the source's own
// padding, on its last frame).
std::int64_t discarded_at_end(const AVPacket& packet) {
  std::size_t size = 0;
  const std::uint8_t* skip = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
  return skip != nullptr && size >= 10 ? AV_RL32(skip + 4) : 0;
}

// The samples at the head of a written MP3 piece whose frames lack the
// bytes of the bit reservoir they borrow (see mp3_unfed_samples()).
std::optional<std::int64_t> unfed_mp3_samples(const std::string& path) {
  // The frames that play first, after a tag of any size.
  constexpr std::size_t kHeadBytes = 64 * 1024;
  std::ifstream file(path, std::ios::binary);
  constexpr std::size_t kTagHeader = 10;
  std::vector<std::uint8_t> head(kTagHeader);
  file.read(reinterpret_cast<char*>(head.data()), kTagHeader);
  if (file.gcount() < static_cast<std::streamsize>(kTagHeader)) {
    return std::nullopt;
  }
  const std::size_t more = static_cast<std::size_t>(mp3_id3_length(head)) + kHeadBytes;
  head.resize(kTagHeader + more);
  file.read(reinterpret_cast<char*>(head.data()) + kTagHeader, static_cast<std::streamsize>(more));
  head.resize(kTagHeader + static_cast<std::size_t>(file.gcount()));
  return mp3_unfed_samples(head);
}

// One piece being written.
class PieceOutput {
 public:
  PieceOutput(const CutPiece& piece, const AVFormatContext* source, double source_start,
              const Mp3Reservoir& reservoir)
      : piece_(piece),
        source_(source),
        started_(source->nb_streams, false),
        // Guessed once: the muxers are looked through by name.
        format_(av_guess_format(nullptr, piece.target.c_str(), nullptr)),
        mp3_stream_(trimmed_mp3_stream(source, format_)),
        sound_stream_(first_sound_stream(source)),
        primes_aac_(hides_lead_in(piece.target)),
        reservoir_(reservoir) {
    // Each stream's shift to the piece's time zero, in its own time base.
    const std::int64_t start = std::llround((piece.start + source_start) * AV_TIME_BASE);
    for (unsigned index = 0; index < source->nb_streams; ++index) {
      shifts_.push_back(av_rescale_q(start, AV_TIME_BASE_Q, source->streams[index]->time_base));
    }
  }
  ~PieceOutput() {
    av_packet_free(&held_);
    drop_references();
    for (AVPacket*& frame : undecided_) {
      av_packet_free(&frame);
    }
    abandon();
  }
  PieceOutput(const PieceOutput&) = delete;
  PieceOutput& operator=(const PieceOutput&) = delete;

  bool failed() const { return !error_.empty(); }
  bool closed() const { return closed_; }
  const CutPiece& piece() const { return piece_; }

  // How long before its start the piece takes packets of `stream`: the
  // frames that prime an MP3 decoder.
  // How long before its start the piece takes packets of `stream`: the
  // frames that prime a decoder. Into MP3, for the LAME header to trim;
  // AAC into a container with edit lists, which hide them: the frame that
  // holds the start and the one before, which an AAC frame overlaps.
  double lead_seconds(int stream) const {
    const AVCodecParameters* codec = source_->streams[stream]->codecpar;
    if (stream == mp3_stream_) {
      return static_cast<double>(kMp3PrimingSamples) / codec->sample_rate;
    }
    if (primes_aac_ && codec->codec_id == AV_CODEC_ID_AAC && codec->sample_rate > 0) {
      return static_cast<double>(codec->frame_size > 0 ? codec->frame_size : 1024) /
             codec->sample_rate;
    }
    return 0.0;
  }

  // Keeps a picture that plays from the piece's end on but is decoded
  // before it (`decoded` seconds): a frame of the piece decoded later may
  // be predicted from it. Those kept are written before the next frame of
  // the piece; once the source decodes past the end, none can be needed.
  void hold_reference(const AVPacket& packet, double decoded, double seconds,
                      double packet_seconds) {
    if (failed() || closed_ || !started_[packet.stream_index]) {
      return;
    }
    if (decoded >= piece_.end - kBoundSlack) {
      drop_references();
      return;
    }
    AVPacket* copy = av_packet_clone(&packet);
    if (copy == nullptr) {
      fail("out of memory");
      return;
    }
    references_.push_back({copy, seconds, packet_seconds});
  }

  // Writes `packet` of the source into the piece, shifted so that the
  // piece's start is its time zero, after the pictures it may be predicted
  // from that play after the end.
  void write(const AVPacket& packet, double seconds, double packet_seconds) {
    if (!references_.empty() && references_.front().packet->stream_index == packet.stream_index) {
      std::vector<Reference> references;
      references.swap(references_);
      // A container without an edit list would show them: ffmpeg's cut takes the piece.
      if (!hides_lead_in(piece_.target) &&
          std::any_of(references.begin(), references.end(), [&](const Reference& reference) {
            return reference.seconds > piece_.end + kBoundSlack;
          })) {
        for (Reference& reference : references) {
          av_packet_free(&reference.packet);
        }
        fail("pictures after the end are needed");
        return;
      }
      for (Reference& reference : references) {
        write_packet(*reference.packet, reference.seconds, reference.packet_seconds, true);
        av_packet_free(&reference.packet);
      }
    }
    write_packet(packet, seconds, packet_seconds, false);
  }

  // One packet into the piece; `reference`: a picture after the end that a
  // frame of the piece is predicted from, not counted as the piece's own.
  void write_packet(const AVPacket& packet, double seconds, double packet_seconds, bool reference) {
    if (failed() || closed_) {
      return;
    }
    const AVStream* in = source_->streams[packet.stream_index];
    if (!started_[packet.stream_index] && (packet.flags & AV_PKT_FLAG_KEY) == 0) {
      fail("does not start on a keyframe");
      return;
    }
    const bool mp3 = packet.stream_index == mp3_stream_;
    if (mp3) {
      const int rate = in->codecpar->sample_rate;
      frames_end_ = std::llround((seconds + packet_seconds) * rate);
      sound_end_ = frames_end_ - discarded_at_end(packet);
      if (!started_[packet.stream_index]) {
        frames_first_ = std::llround(seconds * rate);
      }
    }
    if (context_ == nullptr && !open()) {
      return;
    }
    started_[packet.stream_index] = true;
    // MP3 frames are kept a while; the others go to the muxer at once.
    AVPacket* copy = mp3 ? av_packet_clone(&packet) : outgoing(packet);
    if (copy == nullptr) {
      fail("out of memory");
      return;
    }
    if (mp3) {
      // The header's delay and padding trim the piece, not the source's.
      av_packet_free_side_data(copy);
    }
    const std::int64_t shift = shifts_[packet.stream_index];
    double first = seconds;
    double length = packet_seconds;
    if (is_pcm(in->codecpar->codec_id) && in->codecpar->block_align > 0 &&
        in->codecpar->sample_rate > 0) {
      trim_pcm(*copy, *in, seconds, first, length);
    }
    if (copy->pts != AV_NOPTS_VALUE) {
      copy->pts -= shift;
    }
    if (copy->dts != AV_NOPTS_VALUE) {
      copy->dts -= shift;
    }
    copy->stream_index = packet.stream_index;
    const AVRational out_base = context_->streams[packet.stream_index]->time_base;
    if (av_cmp_q(in->time_base, out_base) != 0) {
      av_packet_rescale_ts(copy, in->time_base, out_base);
    }
    copy->pos = -1;
    if (mp3) {
      count_packet(seconds, first, length);
      take_mp3(copy);
      return;
    }
    const int code = av_interleaved_write_frame(context_, copy);
    av_packet_unref(copy);
    if (code < 0) {
      fail(av_error_text(code));
      return;
    }
    if (reference) {
      // Shown where the container can't hide it (one on the end itself).
      references_end_ = std::max(references_end_, first + length);
      if (!hides_lead_in(piece_.target)) {
        last_end_ = std::max(last_end_, first + length);
      }
      return;
    }
    // Frames that only prime the decoder are not the piece's own.
    if (plays_in_range(seconds, packet_seconds)) {
      ++packets_;
    }
    if (seconds >= piece_.start - kBoundSlack || lead_seconds(packet.stream_index) == 0.0) {
      first_ = std::min(first_, first);
    } else if (primes_aac_ && first + length > piece_.start + kBoundSlack) {
      // The frame that holds the start: the edit list hides its head, so
      // the piece plays from its planned start.
      first_ = std::min(first_, piece_.start);
    }
    if (packet.stream_index == sound_stream_) {
      count_sound(first, length);
    }
    last_end_ = std::max(last_end_, first + length);
  }

  // Ends the file; its outcome.
  PieceOutcome close() {
    closed_ = true;
    drop_references();
    if (!failed() && context_ == nullptr) {
      error_ = "no packet in range";
    }
    std::optional<Mp3Edges> edges;
    if (!failed() && !undecided_.empty()) {
      settle_feeding(true);
    }
    if (!failed() && held_ != nullptr) {
      edges = write_held();
    }
    if (!failed()) {
      const int code = av_write_trailer(context_);
      const int closing = avio_closep(&context_->pb);
      if (code < 0 || closing < 0) {
        error_ = av_error_text(code < 0 ? code : closing);
      }
    }
    if (failed()) {
      abandon();
      return {std::nullopt, error_};
    }
    avformat_free_context(context_);
    context_ = nullptr;
    // Pictures after the end that earlier ones are predicted from: the edit
    // list shows the piece up to its end, or they play.
    if (references_end_ > piece_.end && hides_lead_in(piece_.target) &&
        !container::end_mp4_picture_at(piece_.target, piece_.end - piece_.start)) {
      last_end_ = std::max(last_end_, references_end_);
    }
    struct stat status {};
    const std::int64_t bytes =
        ::stat(piece_.target.c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_size) : 0;
    std::optional<double> sound;
    if (sound_stream_ >= 0) {
      sound = sound_;
    }
    if (edges) {
      const double rate = source_->streams[mp3_stream_]->codecpar->sample_rate;
      // What plays before its frames have the bytes they borrow is not the
      // source's sound: the piece holds its sound from there on only.
      const std::int64_t unfed =
          std::min(edges->count, unfed_mp3_samples(piece_.target).value_or(0));
      return {
          PieceWritten{static_cast<double>(edges->first + unfed) / rate,
                       static_cast<double>(edges->count - unfed) / rate, packets_, bytes, sound},
          {}};
    }
    return {PieceWritten{first_, std::max(0.0, last_end_ - first_), packets_, bytes, sound}, {}};
  }

  // Takes an MP3 frame of the piece. The first frames wait until it is
  // known whether those that play find the bytes they borrow.
  void take_mp3(AVPacket* frame) {
    if (feeding_settled_) {
      write_mp3(frame);
      return;
    }
    if (undecided_.empty()) {
      first_reservoir_ = reservoir_.bytes();
    }
    undecided_.push_back(frame);
    const std::optional<Mp3MainData> main = mp3_main_data(bytes_of(*frame));
    if (!main) {
      settle_feeding(true);
      return;
    }
    taken_main_data_.push_back(*main);
    settle_feeding(false);
  }

  // Writes the frames taken so far once it is known (or, with `all`, the
  // piece has no more) whether they play whole. Where they would not, and
  // the first frame only primes the decoder, a frame that carries the bit
  // reservoir of the source takes its place: the piece then plays the
  // source's sound from its first sample without being encoded again.
  void settle_feeding(bool all) {
    const std::optional<Mp3FrameHeader> header = mp3_frame_header_at(bytes_of(*undecided_[0]), 0);
    const std::int64_t needed_from =
        header ? mp3_first_needed_frame(planned_edges().delay, header->frame_samples) : 0;
    const std::optional<bool> fed = taken_main_data_.size() == undecided_.size()
                                        ? mp3_frames_fed(taken_main_data_, needed_from, all)
                                        : std::optional<bool>(true);
    if (!fed) {
      return;
    }
    feeding_settled_ = true;
    if (!*fed && needed_from >= 1) {
      feed_first_frame();
    }
    std::vector<AVPacket*> frames;
    std::swap(frames, undecided_);
    for (AVPacket* frame : frames) {
      if (failed()) {
        av_packet_free(&frame);
      } else {
        write_mp3(frame);
      }
    }
  }

  void feed_first_frame() {
    const std::optional<std::vector<std::uint8_t>> bytes =
        mp3_fed_frame(bytes_of(*undecided_[0]), first_reservoir_);
    AVPacket* fed = av_packet_alloc();
    if (!bytes || fed == nullptr || av_new_packet(fed, static_cast<int>(bytes->size())) < 0 ||
        av_packet_copy_props(fed, undecided_[0]) < 0) {
      av_packet_free(&fed);
      return;
    }
    std::copy(bytes->begin(), bytes->end(), fed->data);
    av_packet_free(&undecided_[0]);
    undecided_[0] = fed;
  }

  // Writes an MP3 frame, held until the next one comes: the last frame
  // carries the padding.
  void write_mp3(AVPacket* frame) {
    std::swap(frame, held_);
    if (frame == nullptr) {
      return;
    }
    const int code = av_interleaved_write_frame(context_, frame);
    av_packet_free(&frame);
    if (code < 0) {
      fail(av_error_text(code));
    }
  }

  // Writes the last MP3 frame with the padding that ends the piece on its
  // planned sample; its edges.
  std::optional<Mp3Edges> write_held() {
    const Mp3Edges edges = planned_edges();
    std::uint8_t* skip = av_packet_new_side_data(held_, AV_PKT_DATA_SKIP_SAMPLES, 10);
    if (skip == nullptr) {
      fail("out of memory");
      return std::nullopt;
    }
    std::memset(skip, 0, 10);
    AV_WL32(skip, static_cast<std::uint32_t>(edges.delay + kMp3DecoderDelay));
    AV_WL32(skip + 4, static_cast<std::uint32_t>(edges.padding - kMp3DecoderDelay));
    const int code = av_interleaved_write_frame(context_, held_);
    av_packet_free(&held_);
    if (code < 0) {
      fail(av_error_text(code));
      return std::nullopt;
    }
    return edges;
  }

  Mp3Edges planned_edges() const {
    const int rate = source_->streams[mp3_stream_]->codecpar->sample_rate;
    return mp3_edges(frames_first_, frames_end_, sound_end_, std::llround(piece_.start * rate),
                     std::llround(piece_.end * rate));
  }

  // Whether a packet plays in the piece's range, not only primes the
  // decoder: from the start on, or the frame that holds the start, whose
  // tail plays in the piece as it does in ffmpeg's copy.
  bool plays_in_range(double seconds, double packet_seconds) const {
    return seconds >= piece_.start - kBoundSlack ||
           seconds + packet_seconds > piece_.start + kBoundSlack;
  }

  // An MP3 frame, counted as the piece's packet only when it plays in its
  // range.
  void count_packet(double seconds, double first, double length) {
    if (plays_in_range(seconds, length)) {
      ++packets_;
    }
    count_sound(first, length);
  }

  // The part of a sound packet's time that lies in the piece's range.
  void count_sound(double first, double length) {
    sound_ += std::max(0.0, std::min(first + length, piece_.end) - std::max(first, piece_.start));
  }

  void drop_references() {
    for (Reference& reference : references_) {
      av_packet_free(&reference.packet);
    }
    references_.clear();
  }

  // Drops what was written.
  void abandon() {
    if (context_ != nullptr) {
      if (context_->pb != nullptr) {
        avio_closep(&context_->pb);
      }
      avformat_free_context(context_);
      context_ = nullptr;
      std::remove(piece_.target.c_str());
    }
  }

 private:
  void fail(std::string reason) {
    if (!failed()) {
      error_ = std::move(reason);
    }
    abandon();
  }

  // The muxer named by the target's extension, every stream copied with
  // the source's metadata, covers written once at the start.
  bool open() {
    int code = avformat_alloc_output_context2(&context_, format_, nullptr, piece_.target.c_str());
    if (code < 0 || context_ == nullptr) {
      context_ = nullptr;
      fail(code < 0 ? av_error_text(code) : "no muxer for the target");
      return false;
    }
    av_dict_copy(&context_->metadata, source_->metadata, 0);
    for (unsigned index = 0; index < source_->nb_streams; ++index) {
      const AVStream* in = source_->streams[index];
      AVStream* out = avformat_new_stream(context_, nullptr);
      if (out == nullptr || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0) {
        fail("out of memory");
        return false;
      }
      out->codecpar->codec_tag = 0;
      out->time_base = in->time_base;
      out->disposition = in->disposition;
      out->avg_frame_rate = in->avg_frame_rate;
      out->r_frame_rate = in->r_frame_rate;
      out->sample_aspect_ratio = in->sample_aspect_ratio;
      av_dict_copy(&out->metadata, in->metadata, 0);
    }
    if (mp3_stream_ >= 0) {
      // The header's delay: the decoder then plays from the planned sample.
      context_->streams[mp3_stream_]->codecpar->initial_padding =
          static_cast<int>(planned_edges().delay + kMp3DecoderDelay);
    }
    // The timestamps as a copy with "-avoid_negative_ts 1" makes them,
    // except where an edit list hides what plays before the start (the
    // B-frames' delay), as ffmpeg's own copy leaves them there.
    if (!hides_lead_in(piece_.target)) {
      context_->avoid_negative_ts = AVFMT_AVOID_NEG_TS_MAKE_NON_NEGATIVE;
    }
    code = avio_open(&context_->pb, piece_.target.c_str(), AVIO_FLAG_WRITE);
    if (code < 0) {
      avformat_free_context(context_);
      context_ = nullptr;
      fail(av_error_text(code));
      return false;
    }
    code = avformat_write_header(context_, nullptr);
    if (code < 0) {
      fail(av_error_text(code));
      return false;
    }
    for (unsigned index = 0; index < source_->nb_streams; ++index) {
      const AVStream* in = source_->streams[index];
      if (is_cover(in) && in->attached_pic.size > 0) {
        AVPacket* cover = av_packet_clone(&in->attached_pic);
        if (cover != nullptr) {
          cover->stream_index = static_cast<int>(index);
          cover->pts = cover->dts = 0;
        }
        code = cover == nullptr ? AVERROR(ENOMEM) : av_interleaved_write_frame(context_, cover);
        av_packet_free(&cover);
        if (code < 0) {
          fail(av_error_text(code));
          return false;
        }
        started_[index] = true;
      }
    }
    return true;
  }

  // `packet` as a reference in the one packet that carries this piece's
  // packets to the muxer, which leaves it blank; null when out of memory.
  AVPacket* outgoing(const AVPacket& packet) {
    if (!outgoing_) {
      outgoing_.reset(av_packet_alloc());
    }
    return outgoing_ && av_packet_ref(outgoing_.get(), &packet) >= 0 ? outgoing_.get() : nullptr;
  }

  // Keeps of a PCM packet only the samples of the piece, from its planned
  // sample on and up to the one before its planned end.
  void trim_pcm(AVPacket& packet, const AVStream& in, double seconds, double& first,
                double& length) const {
    const int rate = in.codecpar->sample_rate;
    const int align = in.codecpar->block_align;
    const std::int64_t packet_first = std::llround(seconds * rate);
    const std::int64_t count = packet.size / align;
    const std::int64_t from =
        std::max<std::int64_t>(packet_first, std::llround(piece_.start * rate));
    const std::int64_t to =
        std::min<std::int64_t>(packet_first + count, std::llround(piece_.end * rate));
    const std::int64_t skip = std::max<std::int64_t>(0, from - packet_first);
    const std::int64_t keep = std::max<std::int64_t>(0, to - from);
    packet.data += skip * align;
    packet.size = static_cast<int>(keep * align);
    const AVRational sample{1, rate};
    if (packet.pts != AV_NOPTS_VALUE) {
      packet.pts += av_rescale_q(skip, sample, in.time_base);
    }
    if (packet.dts != AV_NOPTS_VALUE) {
      packet.dts += av_rescale_q(skip, sample, in.time_base);
    }
    packet.duration = av_rescale_q(keep, sample, in.time_base);
    first = static_cast<double>(from) / rate;
    length = static_cast<double>(keep) / rate;
  }

  const CutPiece& piece_;
  const AVFormatContext* source_;  // the source's streams
  std::vector<std::int64_t> shifts_;
  std::vector<bool> started_;
  std::unique_ptr<AVPacket, PacketFree> outgoing_;
  const AVOutputFormat* format_;  // the target's muxer, by its extension; null for none
  AVFormatContext* context_ = nullptr;
  std::string error_;
  bool closed_ = false;
  std::int64_t packets_ = 0;
  double first_ = std::numeric_limits<double>::infinity();
  double last_end_ = -std::numeric_limits<double>::infinity();
  // An MP3 stream trimmed by the LAME header: its frames' first and end
  // samples, where the source's sound ends, and the frame held back.
  int mp3_stream_ = -1;
  std::int64_t frames_first_ = 0;
  std::int64_t frames_end_ = 0;
  std::int64_t sound_end_ = 0;
  AVPacket* held_ = nullptr;
  // Seconds of the range covered by the sound stream's packets: short of
  // the range where a damaged source lost frames.
  int sound_stream_ = -1;
  double sound_ = 0.0;
  bool primes_aac_ = false;  // AAC frames before the start, hidden by the edit list
  // Pictures that play from the end on, held until a frame of the piece
  // comes after them; where the last written ends.
  struct Reference {
    AVPacket* packet = nullptr;
    double seconds = 0.0;
    double packet_seconds = 0.0;
  };
  std::vector<Reference> references_;
  double references_end_ = -std::numeric_limits<double>::infinity();
  // The first MP3 frames, until it is known whether they play whole; their
  // main data, and the source's main data before the piece's second frame.
  const Mp3Reservoir& reservoir_;
  bool feeding_settled_ = false;
  std::vector<AVPacket*> undecided_;
  std::vector<Mp3MainData> taken_main_data_;
  std::vector<std::uint8_t> first_reservoir_;
};

// What a request leaves when it ends early: nothing.
void remove_all(const CutRequest& request) {
  for (const CutPiece& piece : request.pieces) {
    std::remove(piece.target.c_str());
  }
}

}  // namespace

std::variant<std::vector<PieceOutcome>, std::string> write_pieces(const CutRequest& request,
                                                                  const StopAsked& stop_asked) {
  tune_allocator_for_cutting();
  std::string failure;
  std::unique_ptr<AVFormatContext, SourceCloser> source(open_like_ffprobe(request.source, failure));
  if (!source) {
    return failure;
  }
  // The pieces are written from a copy of the source's streams: the source,
  // with its index of every packet, is closed once it is read, before the
  // pieces still open are finished.
  const std::unique_ptr<AVFormatContext, ContextFree> streams(copy_of_streams(source.get()));
  if (!streams) {
    return std::string("out of memory");
  }
  const double source_start = source->start_time == AV_NOPTS_VALUE
                                  ? 0.0
                                  : static_cast<double>(source->start_time) / AV_TIME_BASE;
  Mp3Reservoir reservoir;
  const int mp3_stream = mp3_sound_stream(source.get());
  std::vector<std::unique_ptr<PieceOutput>> outputs;
  for (const CutPiece& piece : request.pieces) {
    outputs.push_back(std::make_unique<PieceOutput>(piece, streams.get(), source_start, reservoir));
  }
  // The pieces by start: a packet looks only at those that may hold it.
  std::vector<std::size_t> by_start(outputs.size());
  for (std::size_t index = 0; index < by_start.size(); ++index) {
    by_start[index] = index;
  }
  std::stable_sort(by_start.begin(), by_start.end(), [&](std::size_t a, std::size_t b) {
    return request.pieces[a].start < request.pieces[b].start;
  });
  std::vector<std::optional<PieceOutcome>> outcomes(outputs.size());
  // Pieces before this one in `by_start` are closed.
  std::size_t open_from = 0;
  std::vector<double> last_seconds(source->nb_streams, 0.0);
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  int read = 0;
  int since_look = 0;
  bool stopped = false;
  while (open_from < by_start.size() && (read = av_read_frame(source.get(), packet.get())) >= 0) {
    if (++since_look >= kPacketsPerStopLook) {
      since_look = 0;
      if (stop_asked()) {
        av_packet_unref(packet.get());
        stopped = true;
        break;
      }
    }
    const AVStream* stream = source->streams[packet->stream_index];
    const std::int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (is_cover(stream)) {
      av_packet_unref(packet.get());
      continue;
    }
    // A packet without a time plays where the last of its stream did.
    const double seconds =
        stamp == AV_NOPTS_VALUE
            ? last_seconds[packet->stream_index]
            : static_cast<double>(stamp) * av_q2d(stream->time_base) - source_start;
    last_seconds[packet->stream_index] = seconds;
    const double packet_seconds =
        std::max(0.0, static_cast<double>(packet->duration) * av_q2d(stream->time_base));
    if (packet->stream_index == mp3_stream) {
      reservoir.add(*packet);
    }
    // A sound packet goes to every piece whose range it plays in: the piece
    // starts with the frame that holds its start, as a copy with "-ss" does.
    const bool sound = stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    for (std::size_t at = open_from; at < by_start.size(); ++at) {
      const CutPiece& piece = request.pieces[by_start[at]];
      PieceOutput& output = *outputs[by_start[at]];
      // Frames that prime a decoder play before the piece's start.
      const double lead = output.lead_seconds(packet->stream_index);
      const bool ends_in = sound || lead > 0.0;
      if (piece.start - lead - kBoundSlack > (ends_in ? seconds + packet_seconds : seconds)) {
        break;
      }
      const bool holds =
          ends_in ? seconds + packet_seconds > piece.start - lead + kBoundSlack &&
                        seconds < piece.end - kBoundSlack
                  : seconds >= piece.start - kBoundSlack && seconds < piece.end - kBoundSlack;
      if (holds) {
        output.write(*packet, seconds, packet_seconds);
      } else if (!ends_in && packet->dts != AV_NOPTS_VALUE &&
                 stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                 seconds >= piece.end - kBoundSlack) {
        output.hold_reference(
            *packet, static_cast<double>(packet->dts) * av_q2d(stream->time_base) - source_start,
            seconds, packet_seconds);
      }
    }
    while (open_from < by_start.size() &&
           request.pieces[by_start[open_from]].end + kCloseAfterSeconds < seconds) {
      outcomes[by_start[open_from]] = outputs[by_start[open_from]]->close();
      ++open_from;
    }
    av_packet_unref(packet.get());
  }
  if (read < 0 && read != AVERROR_EOF && !stopped) {
    outputs.clear();
    remove_all(request);
    return av_error_text(read);
  }
  source.reset();
  std::vector<PieceOutcome> answer;
  for (std::size_t index = 0; index < outputs.size(); ++index) {
    if (outcomes[index]) {
      answer.push_back(std::move(*outcomes[index]));
    } else if (stopped) {
      outputs[index]->abandon();
      std::remove(request.pieces[index].target.c_str());
      answer.push_back({std::nullopt, std::string(kStoppedError)});
    } else {
      answer.push_back(outputs[index]->close());
    }
  }
  return answer;
}

}  // namespace mediasplit::probe
