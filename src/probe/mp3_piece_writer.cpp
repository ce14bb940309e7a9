// MP3 pieces of an MP3 source written without libavformat, byte for byte as its muxer writes them.
#include "probe/mp3_piece_writer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ranges>

#include <fcntl.h>
#include <libavformat/version.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "mp3/mp3_edges.h"
#include "mp3/mp3_frames.h"
#include "mp3/mp3_piece_info.h"
#include "mp3/mp3_piece_tag.h"
#include "mp3/mp3_source.h"

namespace mediasplit::probe {

namespace {

// How many frames go by between two looks for a stop.
constexpr int kFramesPerStopLook = 8;
// The clock of libavformat's mp3 demuxer, in ticks per second.
constexpr std::int64_t kDemuxerTicks = 14112000;

// The source is read, checked and written a stretch at a time, and each
// stretch's pages let go once done with: read pages of the mapping count in
// the worker's memory, and a worker cutting a 2-hour file stays under 64 MB.
constexpr std::int64_t kStretchBytes = std::int64_t{1} << 20;
// The head of a file holds its tag, its Info frame and a few frames more.
constexpr std::int64_t kHeadBytes = 64 * 1024;

// A regular file mapped for reading; empty when it can't be.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    // A pipe is not even opened: its reader would take bytes that
    // libavformat then misses (and its opening waits for a writer).
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) {
      return;
    }
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
      return;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
      void* data = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE,
                          descriptor, 0);
      if (data != MAP_FAILED) {
        ::madvise(data, static_cast<std::size_t>(status.st_size), MADV_SEQUENTIAL);
        bytes_ = {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(status.st_size)};
      }
    }
    ::close(descriptor);
  }
  ~MappedFile() {
    if (!bytes_.empty()) {
      ::munmap(const_cast<std::uint8_t*>(bytes_.data()), bytes_.size());
    }
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  Mp3Bytes bytes() const { return bytes_; }

  // Lets go of the pages that hold `part` (of the mapping; anything else is
  // left alone): they are read again from the file if needed.
  void release(Mp3Bytes part) const {
    if (part.empty() || part.data() < bytes_.data() ||
        part.data() + part.size() > bytes_.data() + bytes_.size()) {
      return;
    }
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto base = reinterpret_cast<std::uintptr_t>(bytes_.data());
    const auto from = reinterpret_cast<std::uintptr_t>(part.data()) / page * page;
    const auto to = reinterpret_cast<std::uintptr_t>(part.data() + part.size());
    ::madvise(reinterpret_cast<void*>(std::max(from, base)), to - std::max(from, base),
              MADV_DONTNEED);
  }

 private:
  Mp3Bytes bytes_;
};

bool is_mp3_target(const std::string& target) { return target_extension(target) == "mp3"; }

// What a piece's file is made of, in order: its head, built in memory,
// and runs of the source's frames, written from where they lie.
class PieceSpans {
 public:
  void clear() { spans_.clear(); }
  void add(Mp3Bytes bytes) {
    if (bytes.empty()) {
      return;
    }
    if (!spans_.empty() &&
        static_cast<const std::uint8_t*>(spans_.back().iov_base) + spans_.back().iov_len ==
            bytes.data() &&
        static_cast<std::int64_t>(spans_.back().iov_len + bytes.size()) <= kStretchBytes) {
      spans_.back().iov_len += bytes.size();
      return;
    }
    spans_.push_back({const_cast<std::uint8_t*>(bytes.data()), bytes.size()});
  }
  std::int64_t size() const {
    std::int64_t size = 0;
    for (const iovec& span : spans_) {
      size += static_cast<std::int64_t>(span.iov_len);
    }
    return size;
  }

  // Writes them as the whole of `path`, a stretch at a time, letting go of
  // the source's pages once written; the reason it could not, with nothing
  // of it left.
  std::string write(const std::string& path, const MappedFile& source) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) {
      return std::strerror(errno);
    }
    std::string error;
    std::size_t next = 0;
    while (next < spans_.size() && error.empty()) {
      int count = 0;
      for (std::int64_t stretch = 0;
           next + static_cast<std::size_t>(count) < spans_.size() && count < IOV_MAX &&
           (count == 0 ||
            stretch + static_cast<std::int64_t>(spans_[next + count].iov_len) <= kStretchBytes);
           ++count) {
        stretch += static_cast<std::int64_t>(spans_[next + count].iov_len);
      }
      ssize_t written = ::writev(descriptor, &spans_[next], count);
      if (written < 0) {
        if (errno != EINTR) {
          error = std::strerror(errno);
        }
        continue;
      }
      // Past what went out: whole spans, then the part of one.
      for (; written > 0 && next < spans_.size(); ++next) {
        iovec& span = spans_[next];
        if (static_cast<std::size_t>(written) < span.iov_len) {
          span.iov_base = static_cast<std::uint8_t*>(span.iov_base) + written;
          span.iov_len -= static_cast<std::size_t>(written);
          break;
        }
        written -= static_cast<ssize_t>(span.iov_len);
        source.release({static_cast<const std::uint8_t*>(span.iov_base), span.iov_len});
      }
    }
    if (::close(descriptor) != 0 && error.empty()) {
      error = std::strerror(errno);
    }
    if (!error.empty()) {
      std::remove(path.c_str());
    }
    return error;
  }

 private:
  std::vector<iovec> spans_;
};

// The frames of the source as libavformat's demuxer hands them out: when
// each plays, in seconds from the source's start, and what it drops at the
// end of the sound.
class SourceFrames {
 public:
  SourceFrames(Mp3Bytes file, const Mp3Source& source)
      : file_(file),
        source_(source),
        ticks_per_frame_(kDemuxerTicks / source.sample_rate * source.frame_samples),
        source_start_(static_cast<double>(source.start_time_us) / 1000000) {}

  std::int64_t count() const { return static_cast<std::int64_t>(source_.frames.size()); }
  Mp3Bytes bytes(std::int64_t frame) const {
    const Mp3SourceFrame& at = source_.frames[static_cast<std::size_t>(frame)];
    return file_.subspan(static_cast<std::size_t>(at.at), static_cast<std::size_t>(at.size));
  }
  double seconds(std::int64_t frame) const {
    return static_cast<double>(frame * ticks_per_frame_) * kTick - source_start_;
  }
  double length() const { return std::max(0.0, static_cast<double>(ticks_per_frame_) * kTick); }

  // The samples the demuxer asks to drop at the end of `frame`.
  std::int64_t discarded(std::int64_t frame) const {
    const std::int64_t size = source_.frame_samples;
    const std::int64_t first = frame * size;
    if (source_.end_discard_from <= 0 || first + size < source_.end_discard_from ||
        first >= count() * size) {
      return 0;
    }
    return std::min(first + size - source_.end_discard_from, size);
  }

  // What the bit reservoir holds after `frame`: the last main data up to
  // its end, as far back as a frame borrows.
  std::vector<std::uint8_t> reservoir_after(std::int64_t frame) const {
    std::vector<std::uint8_t> bytes;
    for (std::int64_t at = frame;
         at >= 0 && static_cast<std::int64_t>(bytes.size()) < kMp3FarthestBorrow; --at) {
      const Mp3Bytes whole = this->bytes(at);
      if (const std::optional<Mp3MainData> main = mp3_main_data(whole)) {
        const auto area =
            whole.subspan(static_cast<std::size_t>(main->at), static_cast<std::size_t>(main->size));
        bytes.insert(bytes.begin(), area.begin(), area.end());
      }
    }
    const auto over = static_cast<std::int64_t>(bytes.size()) - kMp3FarthestBorrow;
    if (over > 0) {
      bytes.erase(bytes.begin(), bytes.begin() + over);
    }
    return bytes;
  }

 private:
  static constexpr double kTick = 1.0 / static_cast<double>(kDemuxerTicks);
  Mp3Bytes file_;
  const Mp3Source& source_;
  std::int64_t ticks_per_frame_;
  double source_start_;
};

// The source as read_mp3_source() reads it, a stretch at a time.
std::optional<Mp3Source> read_source(const MappedFile& file) {
  const Mp3Bytes all = file.bytes();
  const auto size = static_cast<std::int64_t>(all.size());
  Mp3SourceReader reader(all.first(static_cast<std::size_t>(std::min(size, kHeadBytes))), size);
  while (!reader.done() && reader.next_at() < size) {
    const std::int64_t at = reader.next_at();
    const Mp3Bytes stretch = all.subspan(
        static_cast<std::size_t>(at), static_cast<std::size_t>(std::min(kStretchBytes, size - at)));
    reader.feed(stretch);
    file.release(stretch);
    if (reader.next_at() == at) {
      break;  // its next frame is longer than a stretch
    }
  }
  return reader.take_source();
}

// Whether every frame of the source has the first one's bitrate.
bool one_bitrate(const MappedFile& file, const Mp3Source& source) {
  const Mp3Bytes all = file.bytes();
  std::optional<int> kbits;
  std::int64_t released = 0;
  for (const Mp3SourceFrame& frame : source.frames) {
    const std::optional<Mp3FrameHeader> header = mp3_frame_header_at(all, frame.at);
    if (!header || header->kbits != kbits.value_or(header->kbits)) {
      return false;
    }
    kbits = header->kbits;
    if (frame.at - released >= kStretchBytes) {
      file.release(all.subspan(static_cast<std::size_t>(released),
                               static_cast<std::size_t>(frame.at - released)));
      released = frame.at;
    }
  }
  return true;
}

// Whether the frames [first, end) of a piece, the first of which the
// decoder needs from `needed_from` on, find the bytes they borrow, judged
// as the libavformat writer judges it: on the fewest frames that tell.
bool frames_fed(const SourceFrames& frames, std::int64_t first, std::int64_t end,
                std::int64_t needed_from) {
  std::vector<Mp3MainData> taken;
  for (std::int64_t frame = first; frame < end; ++frame) {
    const std::optional<Mp3MainData> main = mp3_main_data(frames.bytes(frame));
    if (!main) {
      return true;
    }
    taken.push_back(*main);
    if (const std::optional<bool> fed = mp3_frames_fed(taken, needed_from, false)) {
      return *fed;
    }
  }
  return mp3_frames_fed(taken, needed_from, true).value_or(true);
}

// One request's source, and what every piece of it shares.
struct Mp3Cut {
  const MappedFile& file;
  const SourceFrames& frames;
  int rate = 0;
  const std::vector<std::uint8_t>& tag;
  const Mp3PieceInfo& info;
};

// Writes one piece; nothing after a stop, with nothing of it left.
std::optional<PieceOutcome> write_piece(const Mp3Cut& cut, const CutPiece& piece,
                                        std::vector<std::uint8_t>& head, PieceSpans& spans,
                                        int& since_look, const StopAsked& stop_asked) {
  const SourceFrames& frames = cut.frames;
  const int rate = cut.rate;
  // The frames that play in the range and those before it that prime the decoder.
  const double lead = static_cast<double>(kMp3PrimingSamples) / rate;
  const double length = frames.length();
  const auto all = std::views::iota(std::int64_t{0}, frames.count());
  const std::int64_t first = *std::ranges::partition_point(all, [&](std::int64_t frame) {
    return !(frames.seconds(frame) + length > piece.start - lead + kBoundSlack);
  });
  const std::int64_t end = *std::ranges::partition_point(
      std::views::iota(first, frames.count()),
      [&](std::int64_t frame) { return frames.seconds(frame) < piece.end - kBoundSlack; });
  if (end <= first) {
    return PieceOutcome{std::nullopt, "no packet in range"};
  }
  std::int64_t packets = 0;
  double sound = 0.0;
  std::int64_t frames_end = 0;
  std::int64_t sound_end = 0;
  const std::int64_t frames_first = std::llround(frames.seconds(first) * rate);
  for (std::int64_t frame = first; frame < end; ++frame) {
    if (++since_look >= kFramesPerStopLook) {
      since_look = 0;
      if (stop_asked()) {
        return std::nullopt;
      }
    }
    const double seconds = frames.seconds(frame);
    frames_end = std::llround((seconds + length) * rate);
    sound_end = frames_end - frames.discarded(frame);
    // Frames that only prime the decoder are not the piece's own.
    if (seconds >= piece.start - kBoundSlack || seconds + length > piece.start + kBoundSlack) {
      ++packets;
    }
    sound += std::max(0.0, std::min(seconds + length, piece.end) - std::max(seconds, piece.start));
  }
  const Mp3Edges edges =
      mp3_edges(frames_first, frames_end, sound_end, std::llround(piece.start * rate),
                std::llround(piece.end * rate));
  // Where the frames that play would lack the bytes they borrow, a frame
  // that carries the source's bit reservoir takes the first one's place.
  std::optional<std::vector<std::uint8_t>> fed;
  const std::optional<Mp3FrameHeader> header = mp3_frame_header_at(frames.bytes(first), 0);
  const std::int64_t needed_from =
      header ? mp3_first_needed_frame(edges.delay, header->frame_samples) : 0;
  if (needed_from >= 1 && !frames_fed(frames, first, end, needed_from)) {
    fed = mp3_fed_frame(frames.bytes(first), frames.reservoir_after(first));
  }
  // The head (tag, Info frame and the first frames, as far as the bit
  // reservoir of the next reaches) is built in memory, the rest written
  // from the source's own bytes.
  Mp3PieceInfo info = cut.info;
  head.assign(cut.tag.begin(), cut.tag.end());
  const std::size_t info_at = head.size();
  head.resize(info_at + static_cast<std::size_t>(info.size()));
  std::int64_t tail = end;  // the first frame written from the source
  std::int64_t head_main_data = 0;
  const std::uint8_t* checked_from = frames.bytes(first).data();
  for (std::int64_t frame = first; frame < end; ++frame) {
    const Mp3Bytes bytes = frame == first && fed ? Mp3Bytes(*fed) : frames.bytes(frame);
    info.add(bytes);
    if (frames.bytes(frame).data() - checked_from >= kStretchBytes) {
      cut.file.release({checked_from, frames.bytes(frame).data()});
      checked_from = frames.bytes(frame).data();
    }
    if (head_main_data >= kMp3FarthestBorrow) {
      continue;
    }
    head.insert(head.end(), bytes.begin(), bytes.end());
    const std::optional<Mp3MainData> main = mp3_main_data(bytes);
    head_main_data = main ? head_main_data + main->size : kMp3FarthestBorrow;
    if (head_main_data >= kMp3FarthestBorrow) {
      tail = frame + 1;
    }
  }
  info.write(std::span(head).subspan(info_at, static_cast<std::size_t>(info.size())), edges.delay,
             edges.padding);
  spans.clear();
  spans.add(head);
  for (std::int64_t frame = tail; frame < end; ++frame) {
    spans.add(frames.bytes(frame));
  }
  const std::int64_t bytes = spans.size();
  if (std::string error = spans.write(piece.target, cut.file); !error.empty()) {
    return PieceOutcome{std::nullopt, std::move(error)};
  }
  // What plays before its frames have the bytes they borrow is not the
  // source's sound: the piece holds its sound from there on only.
  const std::int64_t unfed = std::min(edges.count, mp3_unfed_samples(head).value_or(0));
  const double samples_per_second = rate;
  return PieceOutcome{PieceWritten{static_cast<double>(edges.first + unfed) / samples_per_second,
                                   static_cast<double>(edges.count - unfed) / samples_per_second,
                                   packets, bytes, sound},
                      {}};
}

}  // namespace

std::optional<std::variant<std::vector<PieceOutcome>, std::string>> write_mp3_pieces(
    const CutRequest& request, const StopAsked& stop_asked) {
  if (request.pieces.empty() ||
      !std::all_of(request.pieces.begin(), request.pieces.end(),
                   [](const CutPiece& piece) { return is_mp3_target(piece.target); })) {
    return std::nullopt;
  }
  const MappedFile file(request.source);
  const std::optional<Mp3Source> source = read_source(file);
  if (!source) {
    return std::nullopt;
  }
  // A second tag after the first would be read as well.
  const std::optional<std::vector<std::uint8_t>> tag =
      mp3_bytes_hold(file.bytes(), source->tag_size, "ID3")
          ? std::nullopt
          : mp3_piece_tag(file.bytes().first(static_cast<std::size_t>(source->tag_size)),
                          LIBAVFORMAT_IDENT);
  const std::optional<Mp3StreamFacts> facts =
      mp3_stream_facts(file.bytes(), *source, one_bitrate(file, *source));
  const std::optional<Mp3PieceInfo> info = facts ? Mp3PieceInfo::for_stream(*facts) : std::nullopt;
  if (!tag || !info) {
    return std::nullopt;
  }
  const SourceFrames frames(file.bytes(), *source);
  const Mp3Cut cut{file, frames, source->sample_rate, *tag, *info};
  std::vector<PieceOutcome> outcomes;
  std::vector<std::uint8_t> head;
  PieceSpans spans;
  int since_look = 0;
  bool stopped = false;
  for (const CutPiece& piece : request.pieces) {
    std::optional<PieceOutcome> outcome;
    if (!stopped) {
      outcome = write_piece(cut, piece, head, spans, since_look, stop_asked);
      stopped = !outcome;
    }
    if (stopped) {
      std::remove(piece.target.c_str());
      outcome = PieceOutcome{std::nullopt, std::string(kStoppedError)};
    }
    outcomes.push_back(std::move(*outcome));
  }
  return outcomes;
}

}  // namespace mediasplit::probe
