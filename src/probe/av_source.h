#pragma once

// Opening a source for mediasplit-probe through the local file protocol only.

#include <string>

struct AVFormatContext;

namespace mediasplit::probe {

// FFmpeg's text for an error code.
std::string av_error_text(int code);

// Opens `path` the way ffprobe does (stream info read, so that durations and
// timestamps are the same), local files only. Null, with the reason in
// `failure`, when that fails.
AVFormatContext* open_like_ffprobe(const std::string& path, std::string& failure);

// A context that holds nothing but copies of the streams of `source` (codec
// parameters, time bases, dispositions, rates, metadata, cover pictures) and
// its metadata: what pieces copied from it are written with, also once the
// source itself is closed. Null when out of memory.
AVFormatContext* copy_of_streams(const AVFormatContext* source);

// Sets this process's allocator for cutting, from now on. A cut allocates
// and frees a few small blocks per packet, which glibc's fast bins would
// gather only to sort them out again; and the per-packet tables of a long
// source (the demuxer's index) and of its pieces (the muxer's sample
// entries) grow to tens of MB, which are then taken from mmap: they grow in
// place and are given back whole, instead of leaving their earlier copies
// in the heap where the threshold that glibc raises by itself puts them.
void tune_allocator_for_cutting();

}  // namespace mediasplit::probe
