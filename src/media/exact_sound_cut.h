// Cutting PCM and lossless sound on the planned sample: decoded once, each piece trimmed and
// encoded again without loss.
#pragma once

#include <optional>
#include <span>

#include <QString>
#include <QStringList>

#include "media/child_control.h"
#include "media/group_cut.h"
#include "media/sound_contract.h"

namespace mediasplit {

// Whether `path`, an audio container, is one whose sound may be PCM or
// lossless, so that it is worth asking which codec it holds.
bool may_hold_exact_sound(QStringView path);

// Whether `path` is an Ogg file, whose demuxer seeks by page.
bool seeks_by_page(QStringView path);

// The seconds of one frame of a lossy `stream`; nothing for other codecs.
std::optional<double> frame_seconds_of(const SoundStream& stream);

// The first sound stream of `path` as ffprobe lists it; nothing when it
// cannot tell (the cut then copies, as for any other source).
std::optional<SoundStream> probe_sound_stream(const QString& path, const ChildControl& control);

// The encoder and sample rate that cut a source's sound exactly: set only
// for PCM and lossless codecs that ffmpeg writes again.
struct ExactSound {
  QString encoder;
  int sample_rate = 0;
  QStringList options;  // of the encoder: a lossy one's bitrate
};
std::optional<ExactSound> exact_sound_of(const SoundStream& stream);

// How the sound of `src` (its first stream `stream`) is encoded again with
// the lossy `encoder`: at the source's own bitrate where its file tells
// it (MP3), else at the encoder's default.
ExactSound lossy_reencoding(const QString& src, const SoundStream& stream, const QString& encoder);

// The command line of the child that cuts `pieces` of `src` (in one
// folder, any order, overlapping or not): the source decoded once from the
// first start (a second earlier for a lossy encoder, whose source's
// decoder needs the frames before) to the last end, each piece trimmed from
// it to its sample and encoded with `exact.encoder`.
QStringList exact_sound_cut_command(const QString& ffmpeg, const QString& src,
                                    std::span<const GroupPiece> pieces, const ExactSound& exact);

// Cuts `pieces` as exact_sound_cut_command() says, with run_cut_child()'s
// temporary names, checks and outcome; a piece is too short only when it
// holds no whole sample. Throws as run_ffmpeg_group_cut does.
std::optional<GroupCutOutcome> run_ffmpeg_exact_sound_cut(const QString& src,
                                                          std::span<const GroupPiece> pieces,
                                                          const ExactSound& exact,
                                                          const ChildControl& control = {});

}  // namespace mediasplit
