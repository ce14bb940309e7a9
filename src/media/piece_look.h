#pragma once

// Reading a written piece back before it takes its name: does it hold what
// its plan names, or only a cut-short frame of a damaged source?

#include <optional>
#include <span>
#include <vector>

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include "media/child_control.h"

namespace mediasplit {

// What reading a piece back found: whether a frame of it decodes (frames
// above 0), and the seconds its sound lasts (absent for a piece without
// sound, where one picture was looked for). Absent as a whole when the
// piece cannot even be opened.
struct PieceLook {
  qint64 frames = 0;
  std::optional<double> sound_seconds;
  // When its first frame plays, on the piece's own clock (its first sample,
  // priming and skipped samples left out; for pictures, the first shown),
  // and how long it lasts from there (sound: the seconds it decodes to;
  // pictures: to the end of the last one). Absent when nothing decoded or
  // the packets carry no times.
  std::optional<double> first_seconds = std::nullopt;
  std::optional<double> length_seconds = std::nullopt;
  // The sound's codec ("aac") and sample rate, when the look read sound.
  QString codec = QString();
  int sample_rate = 0;
  // Beside sound, the pictures by their packets' times, on the same clock:
  // when the first shows, from there to the end of the last, and the
  // longest one (a frame). Absent without pictures.
  std::optional<double> video_first = std::nullopt;
  std::optional<double> video_length = std::nullopt;
  std::optional<double> video_frame = std::nullopt;

  friend bool operator==(const PieceLook&, const PieceLook&) = default;
};

// One answer line of "mediasplit-probe --look"; an error line is a piece
// that could not be read (nullopt inside), anything else no answer at all.
std::optional<std::optional<PieceLook>> parse_piece_look_line(QByteArrayView line);

// Whether a line answers a whole look with "can't look at all" (the
// helper's libavformat module did not load), instead of one line per piece.
bool is_unread_look_line(QByteArrayView line);

// Pieces planned shorter than this need only one decodable frame.
inline constexpr double kShortPieceSeconds = 1.0;

// Whether a piece planned `planned_seconds` long holds what it should: it
// can be read back and holds sound for at least half of that length (a
// short piece: at least one whole decodable frame).
bool piece_holds_content(const std::optional<PieceLook>& look, double planned_seconds);

// Judges a written piece by its look before it takes its name; set on a
// cut's ChildControl. A piece it refuses is removed like one that holds
// nothing, and the judge knows why.
class PieceJudge {
 public:
  // Whether the piece written at `file`, planned `planned_seconds` long and
  // holding content, may take its name.
  virtual bool keeps(const QString& file, const PieceLook& look, double planned_seconds) = 0;
  // The piece about to be written at `file` shows pictures after its end
  // that its last ones are predicted from (its container can't hide them):
  // it is outside whatever its look tells.
  virtual void shows_after_end(const QString& file) = 0;

 protected:
  ~PieceJudge() = default;
};

// Reads each of `files` back: through the control's long-lived helper when
// it has one (one request for them all), else in one mediasplit-probe child.
// Nothing when there is no helper or it did not answer for every file: the
// pieces are then judged by the packets ffmpeg wrote, as before the look
// existed.
std::optional<std::vector<std::optional<PieceLook>>> look_at_pieces(const QStringList& files,
                                                                    const ChildControl& control);

// For each of `files` with its planned length, whether it holds what it
// should and, with the control's judge, keeps what it must; every piece
// passes when the look is not possible.
std::vector<bool> pieces_hold_content(const QStringList& files, std::span<const double> planned,
                                      const ChildControl& control);

}  // namespace mediasplit
