// MP3 pieces written without libavformat, held against the worker's libavformat writer
// (MEDIASPLIT_WORKER_LIBAV=1) on generated sources: the same bytes and the same answers.
#include "probe/mp3_piece_writer.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "support/hang_bound.h"
#include "support/test_media.h"
#include "mp3/mp3_frames.h"

namespace mediasplit::probe {
namespace {

using testing::test_media;

// Bounds a hang only.
const int kAnswerWaitMs = testing::hang_bound_ms(60000);

QByteArray file_bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray request_line(const CutRequest& request) {
  QJsonArray pieces;
  for (const CutPiece& piece : request.pieces) {
    pieces.append(QJsonObject{{"target", QString::fromStdString(piece.target)},
                              {"start", piece.start},
                              {"end", piece.end}});
  }
  return QJsonDocument(
             QJsonObject{{"cut", QString::fromStdString(request.source)}, {"pieces", pieces}})
             .toJson(QJsonDocument::Compact) +
         '\n';
}

// The pieces of `request` as the worker writes them with libavformat.
std::vector<PieceOutcome> libav_outcomes(const CutRequest& request) {
  QProcess worker;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("MEDIASPLIT_WORKER_LIBAV", "1");
  worker.setProcessEnvironment(environment);
  worker.start(QStringLiteral(MEDIASPLIT_PROBE_BINARY), {});
  EXPECT_TRUE(worker.waitForStarted(kAnswerWaitMs));
  // The input stays open until the answer comes: its end would stop the cut.
  worker.write(request_line(request));
  QJsonObject answer;
  QElapsedTimer waited;
  waited.start();
  while (answer.isEmpty() && !waited.hasExpired(kAnswerWaitMs)) {
    if (!worker.canReadLine() && !worker.waitForReadyRead(1000)) {
      continue;
    }
    const QJsonObject line = QJsonDocument::fromJson(worker.readLine()).object();
    if (!line.contains("alive")) {
      answer = line;
    }
  }
  worker.closeWriteChannel();
  worker.waitForFinished(kAnswerWaitMs);
  std::vector<PieceOutcome> outcomes;
  for (const QJsonValue& value : answer.value("pieces").toArray()) {
    const QJsonObject piece = value.toObject();
    if (piece.contains("error")) {
      outcomes.push_back({std::nullopt, piece.value("error").toString().toStdString()});
      continue;
    }
    outcomes.push_back(
        {PieceWritten{piece.value("first").toDouble(), piece.value("duration").toDouble(),
                      piece.value("packets").toInteger(), piece.value("bytes").toInteger(),
                      piece.value("sound").toDouble()},
         {}});
  }
  EXPECT_EQ(outcomes.size(), request.pieces.size())
      << "answer: " << QJsonDocument(answer).toJson().toStdString();
  return outcomes;
}

std::vector<PieceOutcome> native_outcomes(const CutRequest& request) {
  auto written = write_mp3_pieces(request, [] { return false; });
  if (!written) {
    ADD_FAILURE() << "not taken without libavformat";
    return {};
  }
  if (const std::string* failure = std::get_if<std::string>(&*written)) {
    ADD_FAILURE() << *failure;
    return {};
  }
  return std::get<std::vector<PieceOutcome>>(*written);
}

// The request of `spans` over `source`, its pieces in `folder`.
CutRequest request_in(const QString& source, const QString& folder,
                      const std::vector<std::pair<double, double>>& spans) {
  CutRequest request{source.toStdString(), {}};
  for (std::size_t index = 0; index < spans.size(); ++index) {
    request.pieces.push_back(
        {QDir(folder).filePath(QStringLiteral("piece_%1.mp3").arg(index)).toStdString(),
         spans[index].first, spans[index].second});
  }
  return request;
}

// Cuts `spans` of `source` both ways and holds every answer and byte of
// the one against the other. The native pieces' bytes, in request order.
std::vector<QByteArray> expect_same_as_libav(const QString& source,
                                             const std::vector<std::pair<double, double>>& spans) {
  QTemporaryDir libav_dir;
  QTemporaryDir native_dir;
  const CutRequest by_libav = request_in(source, libav_dir.path(), spans);
  const CutRequest by_native = request_in(source, native_dir.path(), spans);
  const std::vector<PieceOutcome> expected = libav_outcomes(by_libav);
  const std::vector<PieceOutcome> actual = native_outcomes(by_native);
  std::vector<QByteArray> pieces;
  if (expected.size() != spans.size() || actual.size() != spans.size()) {
    ADD_FAILURE() << "answers missing";
    return pieces;
  }
  for (std::size_t index = 0; index < spans.size(); ++index) {
    SCOPED_TRACE(::testing::Message() << "piece " << index << " [" << spans[index].first << ", "
                                      << spans[index].second << ")");
    const PieceOutcome& want = expected[index];
    const PieceOutcome& got = actual[index];
    const QString target = QString::fromStdString(by_native.pieces[index].target);
    pieces.push_back(file_bytes(target));
    EXPECT_EQ(got.written.has_value(), want.written.has_value())
        << got.error << " / " << want.error;
    if (!want.written || !got.written) {
      EXPECT_EQ(got.error, want.error);
      EXPECT_FALSE(QFileInfo::exists(target));
      continue;
    }
    EXPECT_NEAR(got.written->first, want.written->first, 1e-9);
    EXPECT_NEAR(got.written->duration, want.written->duration, 1e-9);
    EXPECT_NEAR(got.written->sound.value_or(-1), want.written->sound.value_or(-2), 1e-9);
    EXPECT_EQ(got.written->packets, want.written->packets);
    EXPECT_EQ(got.written->bytes, want.written->bytes);
    EXPECT_TRUE(pieces.back() == file_bytes(QString::fromStdString(by_libav.pieces[index].target)))
        << "the bytes differ";
  }
  return pieces;
}

// The bitrate index of a written piece's first audio frame, after its tag and Info frame.
int first_frame_bitrate_index(const QByteArray& piece) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(piece.constData());
  const Mp3Bytes all(bytes, static_cast<std::size_t>(piece.size()));
  const std::optional<Mp3InfoFrame> info = mp3_first_frame(all);
  if (!info) {
    return -1;
  }
  return bytes[info->frame + info->size + 2] >> 4;
}

constexpr double kFrame441 = 1152.0 / 44100;

TEST(Mp3PieceWriterTest, WritesWhatLibavformatWrites) {
  const struct {
    const char* name;
    QStringList encoding;  // ffmpeg's arguments for a short source
    std::vector<std::pair<double, double>> spans;
    bool fed = false;  // the first piece's first frame carries the reservoir
  } sources[] = {
      {"cbr32_22k_mono.mp3",
       {"-f", "lavfi", "-i", "sine=frequency=300:duration=7:sample_rate=22050", "-c:a",
        "libmp3lame", "-b:a", "32k"},
       // On frame boundaries, the last to the end of the sound.
       {{576.0 * 20 / 22050, 576.0 * 50 / 22050}, {576.0 * 50 / 22050, 7.0}}},
      {"cbr64_44k_mono_25s.mp3",
       {"-f", "lavfi", "-i", "sine=frequency=440:duration=25:sample_rate=44100", "-c:a",
        "libmp3lame", "-b:a", "64k"},
       // Inside frames, the first from 0; the whole, whose 957 frames fill
       // the table of contents' 400 bags twice over.
       {{0.0, 1.3}, {1.3, 2.71}, {3 * kFrame441 + 0.001, 40 * kFrame441 - 0.001}, {0.0, 25.0}}},
      {"cbr128_44k_tags.mp3",
       {"-f",        "lavfi",
        "-i",        "anoisesrc=d=7:c=pink:r=44100:a=0.2:seed=3",
        "-ac",       "2",
        "-c:a",      "libmp3lame",
        "-b:a",      "128k",
        "-metadata", "title=Tëst ü",
        "-metadata", "artist=Someone",
        "-metadata", "album=An album",
        "-metadata", "date=2021",
        "-metadata", "genre=Rock",
        "-metadata", "track=3/9"},
       // Overlapping.
       {{0.5, 3.0}, {2.0, 4.0}, {2.5, 2.6}}},
      {"cbr320_48k_45s.mp3",
       {"-f", "lavfi", "-i", "anoisesrc=d=45:c=white:r=48000:a=0.2:seed=4", "-ac", "2", "-c:a",
        "libmp3lame", "-b:a", "320k"},
       // To the end, over it, and past it; the whole, of 1.8 MB (read and
       // written a megabyte at a time).
       {{43.0, 45.0}, {44.5, 47.0}, {46.0, 47.0}, {0.0, 45.0}}},
      {"vbr_48k.mp3",
       {"-f", "lavfi", "-i", "anoisesrc=d=7:c=pink:r=48000:a=0.3:seed=5", "-ac", "2", "-c:a",
        "libmp3lame", "-q:a", "2"},
       // A piece of 0.02 s, and one of a whole second.
       {{2.0, 2.02}, {3.3, 4.3}}},
      {"vbr_tone_then_quiet.mp3",
       {"-f", "lavfi", "-i", "aevalsrc=exprs='sin(2*PI*440*t)*(0.003+0.997*lt(t\\,1))':s=44100:d=7",
        "-ac", "2", "-c:a", "libmp3lame", "-q:a", "4"},
       // Quiet frames borrow far back: the piece takes a frame that carries their bytes.
       {{2.0, 3.0}, {0.0, 1.5}},
       true},
      {"cbr96_id3v23.mp3",
       {"-f", "lavfi", "-i", "sine=frequency=500:duration=7:sample_rate=44100", "-ac", "2", "-c:a",
        "libmp3lame", "-b:a", "96k", "-id3v2_version", "3", "-metadata", "title=Plain", "-metadata",
        "album=Other"},
       {{1.0, 2.0}}},
      {"cbr96_no_tag.mp3",
       {"-f", "lavfi", "-i", "sine=frequency=500:duration=7:sample_rate=44100", "-ac", "2", "-c:a",
        "libmp3lame", "-b:a", "96k", "-id3v2_version", "0"},
       {{0.0, 7.0}}},
      {"cbr32_24k_mono.mp3",
       {"-f", "lavfi", "-i", "sine=frequency=440:duration=7:sample_rate=24000", "-c:a",
        "libmp3lame", "-b:a", "32k"},
       {{0.25, 6.0}}},
      {"cbr8_8k_mono.mp3",
       {"-f", "lavfi", "-i", "sine=frequency=440:duration=7:sample_rate=8000", "-c:a", "libmp3lame",
        "-b:a", "8k"},
       {{0.0, 0.5}, {6.9, 7.0}}},
  };
  for (const auto& source : sources) {
    SCOPED_TRACE(source.name);
    const std::vector<QByteArray> pieces =
        expect_same_as_libav(test_media(source.name, source.encoding), source.spans);
    if (source.fed && !pieces.empty()) {
      constexpr int kLargestBitrate = 14;
      EXPECT_EQ(first_frame_bitrate_index(pieces[0]), kLargestBitrate);
    }
  }
}

// An ID3v2 frame of text: its name, encoding byte and bytes.
QByteArray text_frame(const char* name, char encoding, const QByteArray& text) {
  const auto size = static_cast<int>(text.size() + 1);
  QByteArray frame(name);
  // Sizes under 128 read the same syncsafe (ID3v2.4) or not (ID3v2.3).
  frame += QByteArray(3, '\0') + static_cast<char>(size);
  frame += QByteArray(2, '\0') + encoding + text;
  return frame;
}

// `frames` under an ID3v2 header of `version`, before the frames of an untagged source.
QString tagged_copy(const QTemporaryDir& dir, const QString& untagged, int version,
                    const QByteArray& frames) {
  QByteArray tag("ID3");
  tag += static_cast<char>(version);
  tag += QByteArray(2, '\0');
  const auto size = static_cast<int>(frames.size() + 4);  // and some padding
  for (int shift = 21; shift >= 0; shift -= 7) {
    tag += static_cast<char>((size >> shift) & 0x7f);
  }
  const QString path = dir.filePath(QStringLiteral("tagged_v%1.mp3").arg(version));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(tag + frames + QByteArray(4, '\0') + file_bytes(untagged));
  return path;
}

QString untagged_source() {
  return test_media("cbr96_no_tag.mp3",
                    {"-f", "lavfi", "-i", "sine=frequency=500:duration=7:sample_rate=44100", "-ac",
                     "2", "-c:a", "libmp3lame", "-b:a", "96k", "-id3v2_version", "0"});
}

// Tags as other writers leave them: the demuxer's reading and the muxer's
// rewriting (order, encodings, repeats, empty texts) followed exactly.
TEST(Mp3PieceWriterTest, RewritesTagsAsLibavformatDoes) {
  const struct {
    const char* name;
    int version;
    QByteArray frames;
  } tags[] = {
      {"the encoder first: the last frame takes its place", 4,
       text_frame("TSSE", 3, "Other encoder") + text_frame("TIT2", 3, "Title") +
           text_frame("TPE1", 3, "Artist") + text_frame("TALB", 3, "Album")},
      {"ISO-8859-1 text, an empty text, a repeated frame", 4,
       text_frame("TIT2", 0, "Caf\xe9") + text_frame("TALB", 3, "") +
           text_frame("TIT2", 3, "Second title") + text_frame("TPE1", 0, "N\xf8rd")},
      {"a user text", 4,
       text_frame("TIT2", 3, "Title") +
           text_frame("TXXX", 3, QByteArray("Custom label\0Its value", 22)) +
           text_frame("TPE1", 3, "Artist")},
      {"ID3v2.3, the encoder in the middle", 3,
       text_frame("TIT2", 0, "Plain") + text_frame("TSSE", 0, "LAME") + text_frame("TRCK", 0, "7") +
           text_frame("TCON", 0, "Jazz")},
  };
  for (const auto& tag : tags) {
    SCOPED_TRACE(tag.name);
    QTemporaryDir dir;
    expect_same_as_libav(tagged_copy(dir, untagged_source(), tag.version, tag.frames),
                         {{1.0, 2.5}});
  }
}

// An Info frame whose extension names an encoder the demuxer takes no delay
// from: nothing is trimmed at the start, and the encoder is carried over
// only when the extension's checksum holds.
TEST(Mp3PieceWriterTest, CarriesAnotherEncodersInfoFrameAsLibavformatDoes) {
  const QByteArray untagged = file_bytes(untagged_source());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(untagged.constData());
  const std::optional<Mp3InfoFrame> info =
      mp3_first_frame(Mp3Bytes(bytes, static_cast<std::size_t>(untagged.size())));
  ASSERT_TRUE(info && info->lame_at > 0);
  for (const bool checksum_holds : {true, false}) {
    SCOPED_TRACE(checksum_holds ? "its checksum holds" : "its checksum fails");
    QByteArray changed = untagged;
    changed.replace(info->lame_at, 9, QByteArray("Xyzw1.00", 9));
    if (checksum_holds) {
      const auto* head = reinterpret_cast<const std::uint8_t*>(changed.constData());
      const std::uint16_t crc = mp3_lame_crc(
          Mp3Bytes(head + info->frame,
                   static_cast<std::size_t>(info->lame_at + kLameTagCrcAt - info->frame)));
      changed[static_cast<qsizetype>(info->lame_at + kLameTagCrcAt)] = static_cast<char>(crc >> 8);
      changed[static_cast<qsizetype>(info->lame_at + kLameTagCrcAt + 1)] =
          static_cast<char>(crc & 0xff);
    }
    QTemporaryDir dir;
    QFile source(dir.filePath("other_encoder.mp3"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write(changed);
    source.close();
    expect_same_as_libav(source.fileName(), {{0.0, 1.0}, {2.0, 3.5}});
  }
}

// What is not read exactly as libavformat reads it is left to libavformat,
// and nothing is written.
TEST(Mp3PieceWriterTest, LeavesToLibavformatWhatItDoesNotFollow) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath("pipe.mp3");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const struct {
    const char* name;
    QString source;
    const char* target;
  } cases[] = {
      {"a target of another format", untagged_source(), "piece.m4a"},
      {"a comment in the tag",
       test_media("cbr96_comment.mp3", {"-f", "lavfi", "-i", "sine=duration=3", "-c:a",
                                        "libmp3lame", "-metadata", "comment=A remark"}),
       "piece.mp3"},
      {"a genre by its number",
       tagged_copy(dir, untagged_source(), 4, text_frame("TCON", 3, "(17)")), "piece.mp3"},
      {"not an MP3 file", test_media("sine_5s.wav"), "piece.mp3"},
      {"a pipe, which a read would drain", fifo, "piece.mp3"},
      {"a vanished source", dir.filePath("gone.mp3"), "piece.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CutRequest request{c.source.toStdString(),
                             {{dir.filePath(c.target).toStdString(), 0.5, 1.5}}};
    EXPECT_FALSE(write_mp3_pieces(request, [] { return false; }).has_value());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(c.target)));
  }
}

}  // namespace
}  // namespace mediasplit::probe
