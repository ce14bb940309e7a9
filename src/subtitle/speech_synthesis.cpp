#include "subtitle/speech_synthesis.h"

#include <mutex>

#include <espeak-ng/speak_lib.h>

#include <QByteArray>
#include <QCoreApplication>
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

int synth_callback(short* wav, int count, espeak_EVENT* events) {
  if (wav != nullptr && count > 0 && events != nullptr && events->user_data != nullptr) {
    auto* out = static_cast<std::vector<std::int16_t>*>(events->user_data);
    out->insert(out->end(), wav, wav + count);
  }
  return 0;  // go on
}

// The sample rate, once espeak-ng is up; 0 when it failed to start.
int espeak_rate_locked() {
  static const int rate = [] {
    const int r =
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (r > 0) {
      espeak_SetSynthCallback(synth_callback);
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
  if (espeak_SetVoiceByName(voice_name.constData()) != EE_OK) {
    throw UserError(QCoreApplication::translate("Subtitle", "语音合成没有这种语言：%1").arg(voice));
  }
  const QByteArray utf8 = text.toUtf8();
  const espeak_ERROR result =
      espeak_Synth(utf8.constData(), static_cast<std::size_t>(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                   espeakCHARS_UTF8, nullptr, &speech.samples);
  if (result != EE_OK) {
    throw UserError(QCoreApplication::translate("Subtitle", "语音合成失败：%1").arg(text));
  }
  return speech;
}

}  // namespace mediasplit
