// Tells a decoder's complaints apart from errors in what a re-encode wrote.
#pragma once

#include <QStringList>

namespace mediasplit {

// The error lines of an ffmpeg run (as FfmpegLog::error_lines keeps them,
// "[h264 @ 0x55…] text" or plain text) that are not a decoder's own: a
// decoder of one of the input codecs (`input_codecs`, as "h264" or "mp3")
// speaks under its name, which starts with the codec's ("mp3float"). A
// decoder that starts mid-stream after a seek reports the references it
// lacks; the frames it conceals lie before the piece's start, so only the
// other lines (muxer, trailer, encoder, plain ones) tell a broken piece.
// ffmpeg's "Error while decoding stream #…" and the input parsers' "[NULL @
// 0x…]" lines are the decoders' too; an "[aac @ 0x…]" line counts, as it may
// be the AAC encoder's.
QStringList without_decoder_messages(const QStringList& error_lines,
                                     const QStringList& input_codecs);

}  // namespace mediasplit
