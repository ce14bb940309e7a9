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
// This executable reads the lines and links no FFmpeg library, so that it
// starts at once: whatever needs libavformat is served by its module
// (av_requests.h), loaded on the first such request, or ahead of it on its
// own thread after a line "load". Without the module
// those requests are answered with an error, and the caller asks ffprobe or
// cuts with ffmpeg as it does without this helper. An MP3 file that it reads
// wholly from its own bytes it probes and cuts itself, without the module
// (mp3_probe.h, mp3_piece_writer.h).

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "probe/av_module.h"
#include "probe/cut_request.h"
#include "probe/mp3_piece_writer.h"
#include "probe/mp3_probe.h"
#include "probe/piece_look.h"
#include "probe/probe_line.h"

namespace {

using mediasplit::probe::AvModule;
using mediasplit::probe::AvRequests;
using mediasplit::probe::error_line;
using mediasplit::probe::kKeyframesRequest;

void put(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);  // each answer goes out at once: a long look is seen to move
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

// For tests only, from MEDIASPLIT_WORKER_FAULT: a worker that crashes or
// hangs on a cut ("crash", "hang"), or only on a cut whose request holds
// TEXT ("crash:TEXT").
class TestFault {
 public:
  TestFault() {
    const char* fault = std::getenv("MEDIASPLIT_WORKER_FAULT");
    const std::string_view text = fault == nullptr ? "" : fault;
    kind_ = text.substr(0, text.find(':'));
    only_on_ = kind_.size() < text.size() ? text.substr(kind_.size() + 1) : "";
  }

  // Crashes or hangs here when the cut request `line` is one to fail on.
  void strike(const std::string& line) const {
    const bool faulty = line.find(only_on_) != std::string::npos;
    if (faulty && kind_ == "crash") {
      std::abort();
    }
    while (faulty && kind_ == "hang") {
      ::pause();
    }
  }

 private:
  std::string_view kind_;
  std::string_view only_on_;
};

// The helper reading its input: each line answered in turn.
class Worker {
 public:
  Worker() : av_(mediasplit::probe::own_folder()) {
    // For tests only: MEDIASPLIT_WORKER_LIBAV=1 sends every request to
    // libavformat, even one that this executable could answer itself, so
    // that tests can hold both answers side by side.
    const char* libav = std::getenv("MEDIASPLIT_WORKER_LIBAV");
    force_libav_ = libav != nullptr && std::string_view(libav) == "1";
  }

  void run() {
    std::string line;
    while (input_.next(line)) {
      if (line == mediasplit::probe::kStopLine) {
        continue;  // a stop that came after its cut was over
      }
      if (line == mediasplit::probe::kLoadLine) {
        av_.load_ahead();  // a module that fails answers the requests that need it
        continue;
      }
      if (mediasplit::probe::is_cut_request(line)) {
        fault_.strike(line);
        put(cut_answer(line));
      } else if (line.rfind(mediasplit::probe::kLookRequest, 0) == 0) {
        look(std::string_view(line).substr(
            std::string_view(mediasplit::probe::kLookRequest).size()));
      } else {
        put(path_answer(line));
      }
    }
  }

 private:
  // The answer to a line that names one path: its duration, with its
  // keyframes after "keyframes:", or its sound stream after "sound:".
  std::string path_answer(const std::string& line) {
    const bool sound = line.rfind(mediasplit::probe::kSoundRequest, 0) == 0;
    const bool with_keyframes = !sound && line.rfind(kKeyframesRequest, 0) == 0;
    const std::string path = line.substr(sound            ? mediasplit::probe::kSoundRequest.size()
                                         : with_keyframes ? kKeyframesRequest.size()
                                                          : 0);
    // Only an absolute path: a relative one could read as a protocol ("a:b").
    if (path.empty() || path.front() != '/') {
      return error_line(mediasplit::probe::kNotAbsoluteError);
    }
    // An MP3 file read wholly from its own bytes is answered without libavformat.
    if (!force_libav_) {
      if (std::optional<std::string> mp3 = mediasplit::probe::mp3_probe_answer(line)) {
        return *mp3;
      }
    }
    const AvRequests* av = av_.requests();
    if (av == nullptr) {
      return error_line(av_.failure());
    }
    return sound ? av->sound(path) : av->probe(path, with_keyframes);
  }

  // The answer to one cut request; a line on the input while it runs (a
  // stop, or the caller gone) ends it. A malformed request is refused
  // without libavformat.
  std::string cut_answer(const std::string& line) {
    auto request = mediasplit::probe::parse_cut_request(line);
    if (const std::string* refused = std::get_if<std::string>(&request)) {
      return error_line("bad request: " + *refused);
    }
    // A line now and then shows the caller that a long cut still moves.
    auto last_sign = std::chrono::steady_clock::now();
    // The first look is due at once: a stop sent with the request ends it.
    auto last_look = last_sign - kStopLookEvery;
    const mediasplit::probe::StopAsked stop_asked = [this, &last_sign, &last_look] {
      const auto now = std::chrono::steady_clock::now();
      if (now - last_sign >= kAliveEvery) {
        last_sign = now;
        put(std::string(mediasplit::probe::kAliveLine));
      }
      if (now - last_look < kStopLookEvery) {
        return false;
      }
      last_look = now;
      return input_.waiting();
    };
    const auto& cut = std::get<mediasplit::probe::CutRequest>(request);
    // The MP3 pieces of an MP3 source read wholly from its own bytes are
    // written without libavformat.
    auto native =
        force_libav_ ? std::nullopt : mediasplit::probe::write_mp3_pieces(cut, stop_asked);
    const AvRequests* av = native ? nullptr : av_.requests();
    if (!native && av == nullptr) {
      return error_line(av_.failure());
    }
    auto written = native ? std::move(*native) : av->cut(cut, stop_asked);
    if (const std::string* failure = std::get_if<std::string>(&written)) {
      return error_line(*failure);
    }
    return mediasplit::probe::cut_answer_line(
        std::get<std::vector<mediasplit::probe::PieceOutcome>>(written));
  }

  // The answers to a "look:" request, whose paths are separated by NUL.
  void look(std::string_view rest) {
    const AvRequests* av = av_.requests();
    if (av == nullptr) {
      put(mediasplit::probe::unread_line(av_.failure()));
      return;
    }
    std::vector<std::string> paths;
    for (std::size_t end = rest.find('\0'); !rest.empty(); end = rest.find('\0')) {
      paths.emplace_back(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    av->look(paths, put);
  }

  InputLines input_;
  AvModule av_;
  TestFault fault_;
  bool force_libav_ = false;
};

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
                 "A line \"load\" loads FFmpeg's libraries now, ahead of the requests\n"
                 "that need them (they load with the first such request otherwise).\n"
                 "Started by mediasplit and mediasplit-cli.\n"
               : "mediasplit-probe " MEDIASPLIT_VERSION "\n");
      return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--keyframes") == 0) {
      AvModule av(mediasplit::probe::own_folder());
      if (av.requests() == nullptr) {
        put(error_line(av.failure()));
        return 1;
      }
      return av.requests()->list_keyframes(argv[2]);
    }
    if (std::strcmp(argv[1], "--look") == 0) {
      AvModule av(mediasplit::probe::own_folder());
      if (av.requests() == nullptr) {
        std::fprintf(stderr, "mediasplit-probe: %s\n", av.failure().c_str());
        return 1;
      }
      av.requests()->look(std::vector<std::string>(argv + 2, argv + argc), put);
      return 0;
    }
    std::fprintf(stderr, "mediasplit-probe: unknown argument %s\n", argv[1]);
    return 2;
  }
  // A write past a file size limit fails with EFBIG instead of ending the
  // worker: the piece is then left out, as on a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  Worker().run();
  return 0;
}
