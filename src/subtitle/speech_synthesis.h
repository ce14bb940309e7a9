// Speech synthesis of transcript lines through the espeak-ng library.
#pragma once

#include <cstdint>
#include <vector>

#include <QString>

namespace mediasplit {

// The espeak-ng voice for a line: Mandarin ("cmn-latn-pinyin") when it has a
// Chinese character, else English ("en"). A non-empty `language` (an espeak-ng
// voice name; "cmn", "zh" and "zh-cn" mean the Mandarin above) overrides the
// guess.
QString voice_for_text(const QString& text, const QString& language = {});

// Samples of one synthesised line, mono 16-bit at `sample_rate`.
struct SynthesisedSpeech {
  std::vector<std::int16_t> samples;
  int sample_rate = 0;
};

// Speaks `text` with `voice`. espeak-ng keeps its state in the library, so
// calls from all threads take turns. Throws UserError when espeak-ng cannot
// start or has no such voice.
SynthesisedSpeech synthesise_speech(const QString& text, const QString& voice);

}  // namespace mediasplit
