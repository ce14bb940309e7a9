#include "subtitle/speech_synthesis.h"

#include <mutex>

#include <espeak-ng/speak_lib.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QLibrary>
#include <QList>

#include "media/user_error.h"

namespace mediasplit {

namespace {

// espeak-ng is one synthesiser per process (its voice, its callback and its
// buffers are the library's globals): this lock is what lets the worker
// threads share it. It lives as long as the library does.
std::mutex& espeak_lock() {
  static std::mutex lock;
  return lock;
}

// espeak-ng's functions, from its library loaded on the first line spoken:
// linked in, it and the sound libraries it pulls in would be loaded at every
// start of both programs (about 5 ms), although only the alignment by
// words speaks.
struct EspeakLibrary {
  decltype(&espeak_Initialize) initialize = nullptr;
  decltype(&espeak_SetSynthCallback) set_synth_callback = nullptr;
  decltype(&espeak_SetVoiceByName) set_voice_by_name = nullptr;
  decltype(&espeak_Synth) synth = nullptr;

  bool loaded() const {
    return initialize != nullptr && set_synth_callback != nullptr && set_voice_by_name != nullptr &&
           synth != nullptr;
  }
};

// Loaded once, from the system's library folders, and never unloaded.
EspeakLibrary load_espeak() {
  QLibrary library(QStringLiteral("espeak-ng"), 1);
  EspeakLibrary espeak;
  if (!library.load()) {
    return espeak;
  }
  espeak.initialize =
      reinterpret_cast<decltype(espeak.initialize)>(library.resolve("espeak_Initialize"));
  espeak.set_synth_callback = reinterpret_cast<decltype(espeak.set_synth_callback)>(
      library.resolve("espeak_SetSynthCallback"));
  espeak.set_voice_by_name = reinterpret_cast<decltype(espeak.set_voice_by_name)>(
      library.resolve("espeak_SetVoiceByName"));
  espeak.synth = reinterpret_cast<decltype(espeak.synth)>(library.resolve("espeak_Synth"));
  return espeak;
}

const EspeakLibrary& espeak_library() {
  static const EspeakLibrary library = load_espeak();
  return library;
}

int synth_callback(short* wav, int count, espeak_EVENT* events) {
  if (wav != nullptr && count > 0 && events != nullptr && events->user_data != nullptr) {
    auto* out = static_cast<std::vector<std::int16_t>*>(events->user_data);
    out->insert(out->end(), wav, wav + count);
  }
  return 0;  // go on
}

// The sample rate, once espeak-ng is up; 0 when it failed to load or start.
int espeak_rate_locked() {
  static const int rate = [] {
    const EspeakLibrary& espeak = espeak_library();
    if (!espeak.loaded()) {
      return 0;
    }
    const int r =
        espeak.initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (r > 0) {
      espeak.set_synth_callback(synth_callback);
    }
    return r > 0 ? r : 0;
  }();
  return rate;
}

bool is_han(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0xF900 && c <= 0xFAFF);
}

}  // namespace

QString voice_for_text(const QString& text, const QString& language) {
  // espeak-ng's plain "cmn" voice knows few characters in its dictionary and
  // spells the pinyin of the others in English letters ("hao3" as "h a o
  // three"); its pinyin variant says them in Mandarin.
  static const QString mandarin = QStringLiteral("cmn-latn-pinyin");
  const QString override = language.trimmed().toLower();
  if (!override.isEmpty()) {
    const bool plain_mandarin = override == QLatin1String("cmn") ||
                                override == QLatin1String("zh") ||
                                override == QLatin1String("zh-cn");
    return plain_mandarin ? mandarin : override;
  }
  for (const char32_t c : text.toUcs4()) {
    if (is_han(c)) {
      return mandarin;
    }
  }
  return QStringLiteral("en");
}

SynthesisedSpeech synthesise_speech(const QString& text, const QString& voice) {
  const std::lock_guard guard(espeak_lock());
  SynthesisedSpeech speech;
  speech.sample_rate = espeak_rate_locked();
  if (speech.sample_rate == 0) {
    throw UserError(QCoreApplication::translate("Subtitle", "语音合成（espeak-ng）无法启动"));
  }
  const QByteArray voice_name = voice.toUtf8();
  const EspeakLibrary& espeak = espeak_library();
  if (espeak.set_voice_by_name(voice_name.constData()) != EE_OK) {
    throw UserError(QCoreApplication::translate("Subtitle", "语音合成没有这种语言：%1").arg(voice));
  }
  const QByteArray utf8 = text.toUtf8();
  const espeak_ERROR result =
      espeak.synth(utf8.constData(), static_cast<std::size_t>(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                   espeakCHARS_UTF8, nullptr, &speech.samples);
  if (result != EE_OK) {
    throw UserError(QCoreApplication::translate("Subtitle", "语音合成失败：%1").arg(text));
  }
  return speech;
}

}  // namespace mediasplit
