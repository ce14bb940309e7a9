// MP3 files read as libavformat's demuxer reads them: the frames it hands out, its times, and
// the files left to it.
#include "mp3/mp3_source.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "support/generated_media.h"
#include "support/test_media.h"

namespace mediasplit {
namespace {

using testing::pink_noise;
using testing::test_media;

// A file that does not open fails the test but the function still returns, with no bytes, because
// EXPECT does not stop it.
QByteArray bytes_of_file(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

// The reader gets a view of the array's bytes, not a copy, so `bytes` has to live through the
// call.
std::optional<Mp3Source> source_of(const QByteArray& bytes) {
  return read_mp3_source(
      {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())});
}

// Only standard output is returned, and "-v error" holds back the tool's banner and notices. A
// process that can't start or takes over 60 s fails the test.
QString ffprobe(const QString& path, const QStringList& args) {
  QProcess process;
  process.start(QStandardPaths::findExecutable(QStringLiteral("ffprobe")),
                QStringList{"-v", "error"} + args + QStringList{path});
  EXPECT_TRUE(process.waitForFinished(60000));
  return QString::fromUtf8(process.readAllStandardOutput());
}

// Microseconds as seconds with the six decimals of "%f", the form in which ffprobe prints times:
// 26122 gives "0.026122". Times can then be compared as text, without a tolerance.
std::string seconds_text(std::int64_t us) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(us) * (1.0 / 1000000.0));
  return text;
}

// What ffprobe says of an MP3 file's packets and times.
struct Demuxed {
  std::vector<Mp3SourceFrame> packets;
  std::int64_t first_skip = 0;  // the first packet's samples to skip
  std::int64_t discarded = 0;   // the samples every packet discards at its end
  // Both times stay as the text ffprobe printed, to be matched with seconds_text().
  std::string start_time;
  std::string duration;
};

// Runs ffprobe twice, for the packets and for the file's times. The compact form prints a packet
// as one line of key=value fields, such as "pos=1254|size=418", and the keys are read so that the
// order of the fields doesn't matter.
Demuxed demuxed(const QString& path) {
  Demuxed out;
  const QStringList packets =
      ffprobe(path,
              {"-show_entries", "packet=pos,size:packet_side_data=skip_samples,discard_padding",
               "-of", "compact=p=0:nk=0"})
          .split('\n', Qt::SkipEmptyParts);
  for (const QString& line : packets) {
    Mp3SourceFrame frame;
    for (const QString& field : line.split('|')) {
      const QString key = field.section('=', 0, 0);
      const qint64 value = field.section('=', 1).toLongLong();
      if (key == "pos") {
        frame.at = value;
      } else if (key == "size") {
        // The packet joins the list only after its whole line is read, so the list is still empty
        // while the first packet's fields are read and no later skip can replace the first.
        frame.size = value;
      } else if (key == "skip_samples" && out.packets.empty()) {
        out.first_skip = value;
      } else if (key == "discard_padding") {
        // Summed over all packets, since the padding to drop can be longer than the last frame and
        // so reach into the one before.
        out.discarded += value;
      }
    }
    // A line that gave no size describes no packet and must not count as a frame.
    if (frame.size > 0) {
      out.packets.push_back(frame);
    }
  }
  // The line ends in a newline that would stay on the duration and spoil the comparison of texts,
  // hence the trimming. value() gives an empty text for a missing field, which then fails the
  // comparison and not the program.
  const QStringList format =
      ffprobe(path, {"-show_entries", "format=start_time,duration", "-of", "csv=p=0"})
          .trimmed()
          .split(',');
  out.start_time = format.value(0).toStdString();
  out.duration = format.value(1).toStdString();
  return out;
}

// One file to generate. The name serves twice, as the file's name and, cut down, as the test's.
struct EncodedCase {
  const char* name;
  QStringList encoding;
  int rate;
  int channels;
  double seconds;
};

class Mp3SourceEncodedTest : public ::testing::TestWithParam<EncodedCase> {};

// The frames, the trims and the times are the packets, skips and times that
// libavformat gives for the same file.
TEST_P(Mp3SourceEncodedTest, ReadsWhatTheDemuxerHandsOut) {
  const EncodedCase& encoded = GetParam();
  const QString path = pink_noise(QString::fromUtf8(encoded.name), encoded.encoding, encoded.rate,
                                  encoded.channels, encoded.seconds);
  const std::optional<Mp3Source> source = source_of(bytes_of_file(path));
  // A refusal has to stop the test here, as everything below reads through `source`.
  ASSERT_TRUE(source);
  const Demuxed libav = demuxed(path);
  // Equal counts are required first, because the loop uses one index for both lists.
  ASSERT_EQ(source->frames.size(), libav.packets.size());
  for (std::size_t index = 0; index < libav.packets.size(); ++index) {
    EXPECT_EQ(source->frames[index].at, libav.packets[index].at) << "frame " << index;
    EXPECT_EQ(source->frames[index].size, libav.packets[index].size) << "frame " << index;
  }
  EXPECT_EQ(source->sample_rate, encoded.rate);
  EXPECT_EQ(source->start_skip, libav.first_skip);
  // end_discard_from counts samples from the first frame's start, while ffprobe tells how many are
  // dropped at the end. With 10 frames of 1152 samples and a discard from 11000, that is 11520 -
  // 11000 = 520.
  const auto samples = static_cast<std::int64_t>(source->frames.size()) * source->frame_samples;
  EXPECT_EQ(samples - source->end_discard_from, libav.discarded);
  EXPECT_EQ(seconds_text(source->start_time_us), libav.start_time);
  EXPECT_EQ(seconds_text(source->duration_us), libav.duration);
}

const QStringList kLame{"-c:a", "libmp3lame"};

INSTANTIATE_TEST_SUITE_P(
    Encodings, Mp3SourceEncodedTest,
    ::testing::Values(
        EncodedCase{"src_cbr128_44k.mp3", kLame + QStringList{"-b:a", "128k"}, 44100, 2, 3},
        EncodedCase{"src_vbr9_22k_mono.mp3", kLame + QStringList{"-q:a", "9"}, 22050, 1, 2},
        EncodedCase{"src_vbr0_8k_half.mp3", kLame + QStringList{"-q:a", "0"}, 8000, 2, 0.5},
        EncodedCase{"src_cbr32_16k_tags.mp3",
                    kLame + QStringList{"-b:a", "32k", "-metadata", "title=Größe 标题", "-metadata",
                                        "artist=A \"B\""},
                    16000, 1, 1.5}),
    [](const auto& param) {
      // Cuts off "src_" and ".mp3", four characters each: "src_cbr128_44k.mp3" becomes
      // "cbr128_44k". GoogleTest takes only letters, digits and underscores in these names, so the
      // dot has to go.
      std::string name = param.param.name;
      name = name.substr(4, name.size() - 8);
      return name;
    });

// A generated file's bytes changed into what libavformat reads otherwise.
struct ChangedCase {
  const char* name;
  // Gets the source as read before the change, so its offsets fit the bytes only until something
  // is inserted or removed.
  std::function<void(QByteArray&, const Mp3Source&)> change;
};

class Mp3SourceLeftToLibavTest : public ::testing::TestWithParam<ChangedCase> {};

// The unchanged file must be readable first; only then does the refusal afterwards come from the
// change itself.
TEST_P(Mp3SourceLeftToLibavTest, ReadsNothing) {
  QByteArray bytes = bytes_of_file(pink_noise(QStringLiteral("src_left_cbr64.mp3"),
                                              kLame + QStringList{"-b:a", "64k"}, 44100, 2, 1));
  const std::optional<Mp3Source> source = source_of(bytes);
  ASSERT_TRUE(source);
  GetParam().change(bytes, *source);
  EXPECT_FALSE(source_of(bytes));
}

// An ID3v2.4 tag of one frame in place of the file's tag.
void retag(QByteArray& bytes, const Mp3Source& source, const QByteArray& id,
           const QByteArray& body) {
  // A frame is its four-letter id, four bytes of size, two of flags and the body. Only the lowest
  // size byte is written, and ID3v2.4 sizes hold seven bits a byte, so the body must stay below
  // 128 bytes.
  QByteArray frame = id;
  const auto size = static_cast<char>(body.size());
  frame += QByteArray(3, '\0') + size + QByteArray(2, '\0') + body;
  // The tag's size leaves out its own ten-byte header: a body of 6 makes a frame of 16, a size
  // field of 16 and a tag of 26 bytes. This size too is one byte of seven bits, which limits the
  // body to 117 bytes.
  QByteArray tag = QByteArray("ID3\x04\x00\x00", 6) + QByteArray(3, '\0') +
                   static_cast<char>(frame.size()) + frame;
  // The new tag may differ in length, so everything behind it moves and the offsets in `source` no
  // longer fit.
  bytes.replace(0, static_cast<qsizetype>(source.tag_size), tag);
}

// The byte at `at` with only the bits of `keep` kept and those of `set` set.
void edit_byte(QByteArray& bytes, std::int64_t at, int keep, int set) {
  // The byte is taken as unsigned before the masks apply. A `keep` of 0 overwrites it whole.
  const auto index = static_cast<qsizetype>(at);
  bytes[index] = static_cast<char>((static_cast<std::uint8_t>(bytes[index]) & keep) | set);
}

// A count of the Info frame set to `value`.
void put_count(QByteArray& bytes, std::int64_t at, std::int64_t value) {
  // Writes four bytes, highest first, as the Info frame stores its counts: 300 becomes 0, 0, 1,
  // 0x2c.
  for (int index = 0; index < 4; ++index) {
    edit_byte(bytes, at + index, 0, static_cast<int>((value >> (24 - 8 * index)) & 0xff));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, Mp3SourceLeftToLibavTest,
    ::testing::Values(
        ChangedCase{"Empty", [](QByteArray& bytes, const Mp3Source&) { bytes.clear(); }},
        ChangedCase{"JunkAppended",
                    [](QByteArray& bytes, const Mp3Source&) { bytes += QByteArray(300, 'x'); }},
        ChangedCase{"LastFrameCut", [](QByteArray& bytes, const Mp3Source&) { bytes.chop(1); }},
        ChangedCase{
            "Id3v1Appended",
            [](QByteArray& bytes, const Mp3Source&) { bytes += "TAG" + QByteArray(125, ' '); }},
        ChangedCase{"ApeTagAppended",
                    [](QByteArray& bytes, const Mp3Source&) {
                      // 32 bytes in all, the length of an APE tag's header or footer.
                      bytes += "APETAGEX" + QByteArray(24, '\0');
                    }},
        ChangedCase{"OneFrameAtAnotherRate",
                    [](QByteArray& bytes, const Mp3Source& source) {
                      // The third header byte holds the sample rate in bits 2 and 3. Setting them
                      // to 01 turns 44.1 kHz into 48 kHz and leaves the bitrate and padding bits
                      // alone.
                      const std::int64_t at = source.frames[5].at + 2;
                      edit_byte(bytes, at, 0xf3, 0x04);
                    }},
        ChangedCase{"OneFrameOfLayerTwo",
                    [](QByteArray& bytes, const Mp3Source& source) {
                      // Bits 1 and 2 of the second header byte name the layer: 01 is Layer III and
                      // 10 is Layer II.
                      const std::int64_t at = source.frames[5].at + 1;
                      edit_byte(bytes, at, 0xf9, 0x04);
                    }},
        ChangedCase{"FreeFormatFrame",
                    [](QByteArray& bytes, const Mp3Source& source) {
                      // Clears the four bitrate bits. Index 0 means free format, where the header
                      // alone doesn't tell the frame's length.
                      const std::int64_t at = source.frames[5].at + 2;
                      edit_byte(bytes, at, 0x0f, 0);
                    }},
        ChangedCase{"FrameCountOffByOne",
                    [](QByteArray& bytes, const Mp3Source& source) {
                      // Flips the lowest bit of the count's last byte, so the count is one too
                      // high or one too low, depending on whether it was even or odd.
                      edit_byte(bytes, source.info.frames_at + 3, 0xfe,
                                (bytes[static_cast<qsizetype>(source.info.frames_at + 3)] & 1) ^ 1);
                    }},
        ChangedCase{"NoFrameCount",
                    [](QByteArray& bytes, const Mp3Source& source) {
                      // The flags lie just before the frame count, and their lowest bit says that
                      // the count is there. Its four bytes stay in place.
                      edit_byte(bytes, source.info.frames_at - 1, 0xfe, 0);
                    }},
        ChangedCase{"ByteCountOfAnotherFile",
                    [](QByteArray& bytes, const Mp3Source& source) {
                      // Makes the count at least 0x7f0000, over eight million bytes, where one
                      // second at 64 kbit/s takes about 8,000.
                      edit_byte(bytes, source.info.bytes_at + 1, 0, 0x7f);
                    }},
        ChangedCase{"NoInfoFrame",
                    [](QByteArray& bytes, const Mp3Source& source) {
                      // The first sound frame then follows the tag directly, with no counts and no
                      // encoder delay stated before it.
                      bytes.remove(static_cast<qsizetype>(source.info.frame),
                                   static_cast<qsizetype>(source.info.size));
                    }},
        ChangedCase{"CoverPicture",
                    [](QByteArray& bytes, const Mp3Source& source) {
                      // The body is a text encoding, the type image/png, picture kind 3 (front
                      // cover) and an empty description.
                      retag(bytes, source, "APIC", QByteArray("\0image/png\0\3\0", 13));
                    }},
        ChangedCase{"Chapter",
                    [](QByteArray& bytes, const Mp3Source& source) {
                      // A chapter with the id "c1" that runs from 0 to 0x3e8 = 1000 ms.
                      retag(bytes, source, "CHAP", QByteArray("c1\0\0\0\0\0\0\0\3\xe8", 11));
                    }},
        ChangedCase{"TagSizeNotSyncsafe",
                    [](QByteArray& bytes, const Mp3Source&) { edit_byte(bytes, 8, 0x7f, 0x80); }},
        ChangedCase{"SecondTag",
                    [](QByteArray& bytes, const Mp3Source& source) {
                      // An empty tag of ten bytes, a header with size 0, right behind the first
                      // one.
                      bytes.insert(static_cast<qsizetype>(source.tag_size),
                                   QByteArray("ID3\x04\x00\x00\x00\x00\x00\x00", 10));
                    }}),
    [](const auto& param) { return std::string(param.param.name); });

// Texts and comments in the tag change only the file's metadata.
TEST(Mp3SourceTest, ReadsPastATagOfTexts) {
  const QByteArray made = bytes_of_file(pink_noise(
      QStringLiteral("src_left_cbr64.mp3"), kLame + QStringList{"-b:a", "64k"}, 44100, 2, 1));
  const std::optional<Mp3Source> source = source_of(made);
  ASSERT_TRUE(source);
  // Each body starts with 3, the ID3 mark for UTF-8 text.
  const struct {
    QByteArray id;
    QByteArray body;
  } frames[] = {{"TIT2", QByteArray("\3Title", 6)},
                {"TXXX", QByteArray("\3comment\0hello", 15)},
                {"COMM", QByteArray("\3eng\0text", 9)}};
  for (const auto& frame : frames) {
    QByteArray bytes = made;
    retag(bytes, *source, frame.id, frame.body);
    const std::optional<Mp3Source> retagged = source_of(bytes);
    ASSERT_TRUE(retagged) << frame.id.toStdString();
    // Ten bytes of tag header and ten of frame header come before the body.
    EXPECT_EQ(retagged->tag_size, 10 + 10 + frame.body.size());
    // The frames move by exactly the difference of the two tags' lengths; their distance from the
    // tag's end stays the same.
    EXPECT_EQ(retagged->frames.front().at,
              source->frames.front().at - source->tag_size + retagged->tag_size);
    EXPECT_EQ(retagged->duration_us, source->duration_us);
  }
}

// Too few frames for libavformat's probe to tell the file is MP3 (a tie with
// another format's, and no format at all), or only one frame after the Info
// frame (which libavformat fails to open).
TEST(Mp3SourceTest, LeavesFilesOfAFewFramesToLibavformat) {
  const QByteArray made = bytes_of_file(pink_noise(
      QStringLiteral("src_left_cbr64.mp3"), kLame + QStringList{"-b:a", "64k"}, 44100, 2, 1));
  const std::optional<Mp3Source> source = source_of(made);
  ASSERT_TRUE(source);
  for (const int frames : {1, 5, 6}) {
    // Cutting where the frame of index `frames` starts keeps that many sound frames, with the tag
    // and the Info frame ahead of them.
    QByteArray bytes = made.first(static_cast<qsizetype>(source->frames[frames].at));
    // Both counts are made to fit the shortened file. Left as they were, they would be a reason
    // for refusal of their own and hide the one tested here. The byte count starts at the Info
    // frame, so the tag is left out.
    put_count(bytes, source->info.frames_at, frames);
    put_count(bytes, source->info.bytes_at, bytes.size() - source->info.frame);
    // Of the three lengths only six frames are enough to be read.
    EXPECT_EQ(source_of(bytes).has_value(), frames == 6) << frames << " frames";
  }
}

// Read a stretch at a time, a file is read as it is read whole, frames,
// times and refusals alike.
TEST(Mp3SourceTest, ReadsAStretchAtATimeAsWhole) {
  const QByteArray made = bytes_of_file(pink_noise(
      QStringLiteral("src_left_cbr64.mp3"), kLame + QStringList{"-b:a", "64k"}, 44100, 2, 1));
  // One file that is read and two that are refused, for junk at the end and for a last frame cut
  // short.
  const QByteArray files[] = {made, made + QByteArray(300, 'x'), made.first(made.size() - 1)};
  for (const QByteArray& file : files) {
    const Mp3Bytes bytes(reinterpret_cast<const std::uint8_t*>(file.constData()),
                         static_cast<std::size_t>(file.size()));
    // A frame at 64 kbit/s and 44.1 kHz has about 209 bytes, so a stretch holds several and can
    // end inside one.
    constexpr std::size_t kStretch = 1500;
    // The reader is told the file's full size at the start, since a stretch alone doesn't show
    // where the file ends.
    Mp3SourceReader reader(bytes.first(kStretch), static_cast<std::int64_t>(bytes.size()));
    while (!reader.done()) {
      // The reader names the place to go on from, which need not be where the last stretch ended:
      // a frame cut by that end can be handed over again whole.
      const std::size_t at = static_cast<std::size_t>(reader.next_at());
      reader.feed(bytes.subspan(at, std::min(kStretch, bytes.size() - at)));
      // A reader that is not done must ask for another place than before, or this loop would go
      // round for ever on the same bytes.
      ASSERT_TRUE(reader.done() || static_cast<std::size_t>(reader.next_at()) != at)
          << "no frame read";
    }
    const std::optional<Mp3Source> whole = read_mp3_source(bytes);
    const std::optional<Mp3Source> stretched = reader.take_source();
    // Both ways must agree on refusing as well; a refused file has nothing further to compare.
    ASSERT_EQ(stretched.has_value(), whole.has_value()) << file.size() << " bytes";
    if (whole) {
      ASSERT_EQ(stretched->frames.size(), whole->frames.size());
      for (std::size_t index = 0; index < whole->frames.size(); ++index) {
        EXPECT_EQ(stretched->frames[index].at, whole->frames[index].at);
        EXPECT_EQ(stretched->frames[index].size, whole->frames[index].size);
      }
      EXPECT_EQ(stretched->duration_us, whole->duration_us);
      EXPECT_EQ(stretched->start_time_us, whole->start_time_us);
      EXPECT_EQ(stretched->end_discard_from, whole->end_discard_from);
    }
  }
  // The comparisons above would also pass if every file were refused, so the unchanged one is
  // required to be read.
  EXPECT_TRUE(read_mp3_source({reinterpret_cast<const std::uint8_t*>(made.constData()),
                               static_cast<std::size_t>(made.size())}));
}

}  // namespace
}  // namespace mediasplit
