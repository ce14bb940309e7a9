// Answers duration, keyframe and sound requests of MP3 files from their own bytes.
#include "probe/mp3_probe.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "probe/probe_line.h"
#include "mp3/mp3_frames.h"
#include "mp3/mp3_source.h"

namespace mediasplit::probe {

namespace {

// Enough for an ID3v2 tag of texts, the Info frame and the frames after it;
// a longer tag holds a picture, which libavformat reads.
constexpr std::size_t kHeadBytes = 64 * 1024;
// The stretch read at a time after the head: a two-hour file is walked
// through it frame by frame, never held whole.
constexpr std::size_t kStretchBytes = 1024 * 1024;

// Up to `size` bytes of `fd` from `at` on, into `bytes`; fewer at its end,
// none on an error.
Mp3Bytes bytes_at(int fd, std::int64_t at, std::size_t size, std::vector<std::uint8_t>& bytes) {
  bytes.resize(std::max(bytes.size(), size));
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t count = ::pread(fd, bytes.data() + filled, size - filled,
                                  static_cast<off_t>(at + static_cast<std::int64_t>(filled)));
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      break;
    }
    filled += static_cast<std::size_t>(count);
  }
  return Mp3Bytes(bytes).first(filled);
}

// The MP3 source of a regular file as read_mp3_source reads it; nothing
// for anything else. The head first, and the rest only when it is an MP3
// file's.
std::optional<Mp3Source> mp3_source_of(const std::string& path) {
  // Not blocking, so that a FIFO is not waited on before it shows what it is.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return std::nullopt;
  }
  std::optional<Mp3Source> source;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    std::vector<std::uint8_t> buffer;
    const Mp3Bytes head = bytes_at(fd, 0, kHeadBytes, buffer);
    Mp3SourceReader reader(head, status.st_size);
    if (!reader.done() && reader.next_at() < static_cast<std::int64_t>(head.size())) {
      reader.feed(head.subspan(static_cast<std::size_t>(reader.next_at())));
    }
    while (!reader.done()) {
      const std::int64_t at = reader.next_at();
      reader.feed(bytes_at(fd, at, kStretchBytes, buffer));
      if (reader.next_at() == at) {
        break;  // the file ended early, or its next frame is longer than a stretch
      }
    }
    source = reader.take_source();
  }
  ::close(fd);
  return source;
}

}  // namespace

std::optional<std::string> mp3_probe_answer(std::string_view line) {
  const bool sound = line.substr(0, kSoundRequest.size()) == kSoundRequest;
  const bool keyframes = line.substr(0, kKeyframesRequest.size()) == kKeyframesRequest;
  const std::string path(line.substr(sound       ? kSoundRequest.size()
                                     : keyframes ? kKeyframesRequest.size()
                                                 : 0));
  // Only an absolute path, as libavformat is given; any other is its to refuse.
  if (path.empty() || path.front() != '/') {
    return std::nullopt;
  }
  const std::optional<Mp3Source> source = mp3_source_of(path);
  if (!source) {
    return std::nullopt;
  }
  if (sound) {
    return sound_stream_line("mp3", source->sample_rate);
  }
  // The one stream starts with the container and ends where its duration
  // says, as libavformat reports them.
  const std::optional<std::int64_t> duration = content_duration_us(
      source->duration_us, source->start_time_us, {source->start_time_us + source->duration_us});
  // An MP3 file holds no pictures: no keyframes.
  return keyframes ? duration_line(duration, std::nullopt) : duration_line(duration);
}

}  // namespace mediasplit::probe
