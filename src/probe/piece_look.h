#pragma once

// How much a written piece really holds, read back from the file: the
// answer line of "mediasplit-probe --look" and of a "look:" request.

#include <functional>
#include <string>
#include <vector>

namespace mediasplit::probe {

// The request prefix of pieces to read back, on the helper's input: their
// paths follow, separated by NUL characters (no path holds one).
inline constexpr char kLookRequest[] = "look:";

// One JSON line for the piece at `path` (absolute), ended by '\n':
//   {"sound":"9.987000","frames":1,"first":"0.012000","length":"9.987000",
//    "codec":"aac","rate":44100}
//        the seconds of sound its best audio stream plays, once a frame of
//        it decoded (else 0, frames 0); when its first sample plays; how
//        long it lasts (the same seconds); the codec and its sample rate.
//        Beside pictures, also "video_first", "video_length" and
//        "video_frame": when the first picture shows, from there to the end
//        of the last one, and the longest picture, by their packets' times
//   {"sound":"N/A","frames":1,"first":"0.000000","length":"10.000000"}
//        no audio stream: one decodable video frame looked for; when its
//        first picture shows, and from there to the end of its last one
//   {"error":"Invalid data found when processing input"}
// "first" and "length" are "N/A" when the packets carry no times.
// The seconds that play leave out what the container marks to be dropped
// (priming, edit lists, skipped samples), as a player does.
std::string piece_look_line(const std::string& path);

// The answer lines for each of `paths`, handed to `answer` in their order,
// each as soon as it and those before it are known; the pieces are read on
// a few threads at once.
void look_at_each(const std::vector<std::string>& paths,
                  const std::function<void(const std::string&)>& answer);

}  // namespace mediasplit::probe
