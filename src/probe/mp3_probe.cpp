// Answers duration, keyframe and sound requests of MP3 files from their own bytes.
#include "probe/mp3_probe.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mp3/mp3_frames.h"
#include "mp3/mp3_source.h"
#include "probe/probe_line.h"

namespace mediasplit::probe {

namespace {

// Enough for an ID3v2 tag of texts and the Info frame after it; a longer
// tag holds a picture, which libavformat reads.
constexpr std::size_t kHeadBytes = 64 * 1024;

// Reads `size` more bytes of `fd` onto the end of `bytes`, fewer at its end.
bool read_more(int fd, std::vector<std::uint8_t>& bytes, std::size_t size) {
  const std::size_t from = bytes.size();
  bytes.resize(from + size);
  std::size_t filled = from;
  while (filled < bytes.size()) {
    const ssize_t count = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      return false;
    }
    if (count == 0) {
      break;
    }
    filled += static_cast<std::size_t>(count);
  }
  bytes.resize(filled);
  return true;
}

// The bytes of a regular file whose head is an MP3 file's with an Info
// frame that counts its frames; nothing for anything else.
std::optional<std::vector<std::uint8_t>> mp3_file_bytes(const std::string& path) {
  // Not blocking, so that a FIFO is not waited on before it shows what it is.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return std::nullopt;
  }
  std::optional<std::vector<std::uint8_t>> bytes;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    const auto size = static_cast<std::size_t>(status.st_size);
    std::vector<std::uint8_t> read;
    read.reserve(size);
    if (read_more(fd, read, std::min(size, kHeadBytes))) {
      const std::optional<Mp3InfoFrame> info = mp3_first_frame(read);
      if (info && info->info && info->frames &&
          (read.size() < kHeadBytes || read_more(fd, read, size - read.size()))) {
        bytes = std::move(read);
      }
    }
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::optional<std::string> mp3_probe_answer(std::string_view line) {
  const bool sound = line.substr(0, kSoundRequest.size()) == kSoundRequest;
  const bool keyframes = line.substr(0, kKeyframesRequest.size()) == kKeyframesRequest;
  const std::string path(
      line.substr(sound ? kSoundRequest.size() : keyframes ? kKeyframesRequest.size() : 0));
  // Only an absolute path, as libavformat is given; any other is its to refuse.
  if (path.empty() || path.front() != '/') {
    return std::nullopt;
  }
  const std::optional<std::vector<std::uint8_t>> bytes = mp3_file_bytes(path);
  const std::optional<Mp3Source> source =
      bytes ? read_mp3_source(*bytes) : std::optional<Mp3Source>();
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
