// The WAV format chunk's parser, exposed so it can be tested on its own.
#pragma once

// The WAV format chunk's reader, testable on its own.

#include "subtitle/wav_reader.h"

namespace mediasplit {

// The format fields of a "fmt " chunk of `size` bytes, from its first bytes
// (16, or 40 for the extensible form). Throws UserError as WavReader does.
WavHeader _parse_format_chunk(QByteArrayView body, quint32 size);

}  // namespace mediasplit
