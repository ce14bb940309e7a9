// Ends the picture of an MP4 or MOV file at a given time through its edit list, no sample moved.
#pragma once

#include <string>

namespace mediasplit::container {

// A copy that ends between keyframes keeps the frames that play after its
// end when a kept B-frame is decoded from them; the edit list then shows
// the picture only up to the end, and a player decodes those frames without
// showing them. Plain C++ on the file's bytes: the worker and the ffmpeg
// cuts share it.

// Shortens the edit list of every video track in `moov` (a whole moov box,
// from its size field on, changed in place, its size kept) so that the
// picture plays until `seconds` of the movie's timeline and no further;
// the track's and the movie's durations follow. A track that ends by then
// is left as it is. False when the boxes don't read as an MP4's or a video
// track has no edit list to shorten.
bool end_moov_picture_at(std::string& moov, double seconds);

// The same on the file at `path`, its moov box rewritten where it lies.
// False when the file can't be read or written, or as above.
bool end_mp4_picture_at(const std::string& path, double seconds);

}  // namespace mediasplit::container
