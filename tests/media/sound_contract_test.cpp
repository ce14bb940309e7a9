// The sound contract: which rule holds for which codec, its windows and its verdict.
#include "media/sound_contract.h"

#include <gtest/gtest.h>

namespace mediasplit {
namespace {

// The kind can't be read off a name prefix: pcm_dvd starts like the PCM codecs but is Unknown,
// just as adpcm_ms is. Codecs of the Lossy and Unknown kinds have no lossless encoder.
TEST(SoundContract, EachCodecHasItsKindAndItsLosslessEncoder) {
  struct Row {
    const char* codec;
    SoundKind kind;
    const char* encoder;  // "" for none
  };
  const Row rows[] = {
      {"pcm_s16le", SoundKind::Pcm, "pcm_s16le"},
      {"pcm_s24be", SoundKind::Pcm, "pcm_s24be"},
      {"pcm_f32le", SoundKind::Pcm, "pcm_f32le"},
      {"flac", SoundKind::Lossless, "flac"},
      {"alac", SoundKind::Lossless, "alac"},
      {"wavpack", SoundKind::Lossless, "wavpack"},
      {"mp3", SoundKind::Lossy, ""},
      {"aac", SoundKind::Lossy, ""},
      {"opus", SoundKind::Lossy, ""},
      {"vorbis", SoundKind::Lossy, ""},
      {"ac3", SoundKind::Lossy, ""},
      {"pcm_dvd", SoundKind::Unknown, ""},
      {"adpcm_ms", SoundKind::Unknown, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.codec);
    const QString codec = QString::fromLatin1(row.codec);
    EXPECT_EQ(sound_kind_of(codec), row.kind);
    // value_or turns a missing encoder into an empty string, so the "" in a row stands for no
    // value.
    EXPECT_EQ(lossless_encoder_for(codec).value_or(QString()), QString::fromLatin1(row.encoder));
  }
}

// Unlike the lossless lookup, this one also answers for lossy codecs, and the encoder's name may
// differ from the codec's: mp3 gives libmp3lame. Codecs of unknown kind still get nothing.
TEST(SoundContract, APieceOutsideIsEncodedAgainWithItsOwnCodec) {
  const std::pair<const char*, const char*> rows[] = {{"pcm_s16le", "pcm_s16le"},
                                                      {"flac", "flac"},
                                                      {"mp3", "libmp3lame"},
                                                      {"aac", "aac"},
                                                      {"opus", "libopus"},
                                                      {"vorbis", "libvorbis"},
                                                      {"ac3", "ac3"},
                                                      {"adpcm_ms", ""},
                                                      {"pcm_dvd", ""}};
  for (const auto& [codec, encoder] : rows) {
    SCOPED_TRACE(codec);
    EXPECT_EQ(reencoder_for(QString::fromLatin1(codec)).value_or(QString()),
              QString::fromLatin1(encoder));
  }
}

// The verdict looks at both edges, and the end is real_start + real_seconds. "pcm one packet late"
// ends on plan, 4.228 + 1.392 = 5.620, and fails by its start alone. A lossy piece may start early
// by one frame (1152 / 44100 = 0.026 s for MP3) but not by two, and not 10 ms late. The Opus piece
// that is kept ends at 4.090 + 1.550 = 5.640, 20 ms past the plan.
TEST(SoundContract, VerdictOnWrittenPieces) {
  struct Row {
    const char* name;
    const char* codec;
    int rate;
    double real_start;
    double real_seconds;
    bool keeps;
  };
  // Planned 4.100 to 5.620 throughout.
  const Row rows[] = {
      {"pcm on its sample", "pcm_s16le", 16000, 4.100, 1.520, true},
      {"pcm one sample late", "pcm_s16le", 16000, 4.100 + 1.0 / 16000, 1.520, true},
      {"pcm one packet late", "pcm_s16le", 16000, 4.228, 1.392, false},
      {"pcm ends two samples short", "pcm_s16le", 16000, 4.100, 1.520 - 2.0 / 16000, false},
      {"flac a packet late", "flac", 44100, 4.122, 1.498, false},
      {"mp3 one frame early", "mp3", 44100, 4.100 - 1152.0 / 44100, 1.520 + 1152.0 / 44100, true},
      {"mp3 two frames early", "mp3", 44100, 4.100 - 2304.0 / 44100, 1.520 + 2304.0 / 44100, false},
      {"mp3 after its start", "mp3", 44100, 4.110, 1.510, false},
      {"opus half a second early", "opus", 48000, 3.600, 2.020, false},
      {"opus end a frame late", "opus", 48000, 4.090, 1.550, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<PieceWindows> windows =
        contract_for({QString::fromLatin1(row.codec), row.rate});
    // The windows are dereferenced below, so a codec without a contract has to end the test here.
    ASSERT_TRUE(windows);
    EXPECT_EQ(keeps_contract(*windows, 4.100, 5.620, row.real_start, row.real_seconds), row.keeps);
  }
  // A codec of unknown kind has no windows at all, so there is no verdict to ask for.
  EXPECT_FALSE(contract_for({QStringLiteral("adpcm_ms"), 8000}));
}

// The shortest piece depends on the codec. For PCM one sample is enough: 0.006 s at 16000 Hz is 96
// samples, while 0.00001 s is 0.16 of one. MP3 needs its 1152 samples: 0.020 s at 44100 Hz gives
// 882, 0.030 s gives 1323. An unknown codec is refused even at 0.05 s.
TEST(SoundContract, APieceIsTooShortOnlyWhenItsCodecCannotHoldAFrame) {
  EXPECT_TRUE(holds_one_frame({QStringLiteral("pcm_s16le"), 16000}, 0.006, 0.1));
  EXPECT_FALSE(holds_one_frame({QStringLiteral("pcm_s16le"), 16000}, 0.00001, 0.1));
  EXPECT_TRUE(holds_one_frame({QStringLiteral("flac"), 44100}, 0.006, 0.1));
  EXPECT_FALSE(holds_one_frame({QStringLiteral("mp3"), 44100}, 0.020, 0.1));
  EXPECT_TRUE(holds_one_frame({QStringLiteral("mp3"), 44100}, 0.030, 0.1));
  EXPECT_FALSE(holds_one_frame({QStringLiteral("adpcm_ms"), 8000}, 0.05, 0.1));
}

}  // namespace
}  // namespace mediasplit
