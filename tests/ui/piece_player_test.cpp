// Playing a piece: its sound decoded by the real ffmpeg, the bounded hand-over
// to the output, and the player's play, stop and end, with a recording
// output in place of a sound card (the test machine has none).

#include "ui/piece_player.h"

#include <cmath>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "ui/piece_sound.h"
#include "ui/sound_output.h"
#include "ui/sound_queue.h"
#include "ui/sound_recorder.h"
#include "ui/waveform_decoding.h"
#include "support/child_processes.h"
#include "support/hang_bound.h"
#include "support/test_media.h"

namespace mediasplit {
namespace {

using testing::decoded_sound;
using testing::hang_bound_ms;
using testing::mono_16k;
using testing::SoundRecorder;

// Tests the playing of a piece from the bottom up: decoding a time range to raw samples, building
// the ffmpeg arguments, handing bytes through a bounded queue, and then the player as a whole. The
// recorder keeps the bytes the player's output took, so they can be compared with a direct
// decoding of the same range. The fixture shares that recorder with the output, and can read or
// change it while the player owns the output. The player reports through signals, which the tests
// collect with spies set up before play().
TEST(PieceSound, IsExactlyThatStretchOfTheSource) {
  const QString media = testing::rising_tone();
  const QByteArray whole = decoded_sound(media, 0.0, 3.0, mono_16k());
  ASSERT_EQ(whole.size(), 3 * 16000 * 2);
  // At the source's own rate the samples are the source's, not resampled:
  // the piece is found in the whole at the very sample of its start.
  const QByteArray piece = decoded_sound(media, 1.25, 2.5, mono_16k());
  // The start, 1.25 s at 16000 samples a second, is sample 20000, and the length of 1.25 s is
  // 20000 samples again; at 2 bytes each both come to 40000 bytes.
  EXPECT_EQ(piece.size(), 20000 * 2);
  EXPECT_EQ(piece, whole.mid(20000 * 2, 20000 * 2));
}

TEST(PieceSound, ComesInTheOutputsOwnFormat) {
  QAudioFormat format;
  format.setSampleRate(48000);
  format.setChannelCount(2);
  format.setSampleFormat(QAudioFormat::Float);
  const QByteArray piece = decoded_sound(testing::rising_tone(), 0.5, 1.5, format);
  // One second is 48000 frames of two 4-byte samples, 384000 bytes; resampling may add or drop up
  // to two frames, 16 bytes.
  EXPECT_NEAR(static_cast<double>(piece.size()), 48000.0 * 2 * 4, 2 * 4 * 2.0);
  EXPECT_EQ(piece.size() % format.bytesPerFrame(), 0);
  const auto* samples = reinterpret_cast<const float*>(piece.constData());
  float loudest = 0.0F;
  for (qsizetype i = 0; i < piece.size() / 4; ++i) {
    loudest = std::max(loudest, std::abs(samples[i]));
  }
  // Float samples at full scale 1.0; the mono source is spread over both
  // channels 3 dB down.
  EXPECT_NEAR(loudest, 0.5F / std::sqrt(2.0F), 0.03F);
}

TEST(PieceSound, APathIsNeverReadAsAnOptionOrAProtocol) {
  // The piece's decoding and the waveform's alike.
  for (const char* name : {"-i.wav", "concat:a.wav|b.wav", "http://example.com/a.wav"}) {
    for (const QStringList& args : {piece_sound_args(QString::fromUtf8(name), 0.0, 1.0, mono_16k()),
                                    waveform_sound_args(QString::fromUtf8(name))}) {
      const qsizetype input = args.indexOf(QStringLiteral("-i"));
      // indexOf() gives -1 when there is no "-i", and the line below would then check the first
      // argument instead.
      ASSERT_GE(input, 0);
      // An absolute path begins with neither a dash nor a protocol prefix, so the leading slash
      // settles all three names.
      EXPECT_TRUE(args[input + 1].startsWith('/')) << args[input + 1].toStdString();
    }
  }
  EXPECT_EQ(ffmpeg_sample_format(QAudioFormat::Unknown), QString());
}

TEST(SoundQueueTest, TheDecoderWaitsForRoomAndACloseReleasesIt) {
  SoundQueue queue(8);
  QByteArray sent;
  for (int i = 0; i < 40; ++i) {
    sent.append(static_cast<char>(i));
  }
  // 40 bytes cannot fit into a queue of 8, so push() returns only after this thread has taken
  // enough, and needs a thread of its own. The future is declared after the queue and its
  // destructor waits for the thread, so the queue outlives the push.
  auto pushed = std::async(std::launch::async, [&] { return queue.push(sent); });
  QByteArray got;
  const auto bound = std::chrono::milliseconds(hang_bound_ms(10000));
  const auto until = std::chrono::steady_clock::now() + bound;
  while (got.size() < sent.size() && std::chrono::steady_clock::now() < until) {
    const QByteArray taken = queue.take(5);
    EXPECT_LE(taken.size(), 5);
    got.append(taken);
  }
  ASSERT_EQ(pushed.wait_for(bound), std::future_status::ready);
  EXPECT_TRUE(pushed.get());
  EXPECT_EQ(got, sent) << "all of it, in order";
  // An empty queue is not yet a drained one: until finish() is called, more sound may follow.
  EXPECT_FALSE(queue.drained()) << "not finished yet";
  queue.finish();
  EXPECT_TRUE(queue.drained());

  SoundQueue full(4);
  // Four of the ten bytes fit; push() then waits with the other six until the close makes it
  // return false. So false means that not everything went in, not that nothing did.
  auto blocked = std::async(std::launch::async, [&] { return full.push("0123456789"); });
  EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  full.close();
  ASSERT_EQ(blocked.wait_for(bound), std::future_status::ready);
  EXPECT_FALSE(blocked.get());
  EXPECT_FALSE(full.push("x"));
  EXPECT_EQ(full.take(100), "0123") << "what was there before the close";
}

class PiecePlayerTest : public ::testing::Test {
 protected:
  // The budget is how many bytes the output takes before it accepts no more; -1 sets no limit. A
  // second call destroys the earlier player, and references to it end there.
  PiecePlayer& player(const QString& media, qint64 budget = -1) {
    auto output = std::make_unique<SoundRecorder::Output>(recorder_, mono_16k(), budget);
    player_ = std::make_unique<PiecePlayer>(media, std::move(output));
    return *player_;
  }

  // Runs the event loop while it waits. A stop the spy has already seen counts at once, so clear
  // the spy before waiting for another one.
  bool wait_stopped(QSignalSpy& stopped) {
    return QTest::qWaitFor([&] { return !stopped.isEmpty(); }, hang_bound_ms(30000));
  }

  std::shared_ptr<SoundRecorder> recorder_ = std::make_shared<SoundRecorder>();
  std::unique_ptr<PiecePlayer> player_;
};

TEST_F(PiecePlayerTest, PlaysThePieceFromItsStartToItsEndAndStopsThere) {
  const QString media = testing::rising_tone();
  PiecePlayer& playing = player(media);
  QSignalSpy stopped(&playing, &PiecePlayer::stopped);
  QSignalSpy positions(&playing, &PiecePlayer::position_changed);
  playing.play(0.5, 2.0);
  EXPECT_TRUE(playing.playing());
  ASSERT_TRUE(wait_stopped(stopped));
  EXPECT_FALSE(playing.playing());
  EXPECT_EQ(recorder_->played(), decoded_sound(media, 0.5, 2.0, mono_16k()));
  ASSERT_FALSE(positions.isEmpty());
  EXPECT_EQ(positions.first().at(0).toDouble(), 0.5);
  EXPECT_NEAR(positions.last().at(0).toDouble(), 2.0, 0.001);
  double before = 0.0;
  for (const QList<QVariant>& position : positions) {
    EXPECT_GE(position.at(0).toDouble(), before) << "the position only moves on";
    before = position.at(0).toDouble();
  }
}

TEST_F(PiecePlayerTest, AStopEndsTheDecodingChildAndTheNextPlayStartsAfresh) {
  // An output that takes half a second and then nothing: ffmpeg waits with
  // the rest of forty seconds of sound until it is stopped.
  const QString media = testing::test_media("sine_40s.mp3");
  // bytesForDuration() takes microseconds: 500000 is half a second, 8000 samples or 16000 bytes.
  PiecePlayer& playing = player(media, mono_16k().bytesForDuration(500'000));
  QSignalSpy stopped(&playing, &PiecePlayer::stopped);
  QSignalSpy positions(&playing, &PiecePlayer::position_changed);
  playing.play(10.0, 40.0);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !positions.isEmpty() && positions.last().at(0).toDouble() >= 10.5; },
      hang_bound_ms(30000)));
  // Time for a player that wrongly ran on to show it; the position must still be 10.0 + 0.5
  // afterwards.
  QTest::qWait(100);
  EXPECT_TRUE(playing.playing()) << "held by the output, not ended";
  EXPECT_NEAR(positions.last().at(0).toDouble(), 10.5, 0.001);
  ASSERT_EQ(testing::our_children_named("ffmpeg").size(), 1);
  const qint64 child = testing::our_children_named("ffmpeg").first();

  playing.stop();
  // Checked without a wait, so stop() must send its signal before it returns. The child's exit may
  // take longer and is waited for below.
  EXPECT_EQ(stopped.size(), 1);
  EXPECT_FALSE(playing.playing());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !testing::is_running(child); }, hang_bound_ms(10000)))
      << "the child ends with the stop";

  // Without lifting the limit the second play would be held as well, and without clearing the spy
  // the wait would end on the first stop.
  recorder_->budget = -1;
  stopped.clear();
  playing.play(39.0, 40.0);
  ASSERT_TRUE(wait_stopped(stopped));
  EXPECT_EQ(recorder_->starts, 2);
  // Only the second play's sound is expected, so a new start must discard the half second recorded
  // before.
  EXPECT_EQ(recorder_->played(), decoded_sound(media, 39.0, 40.0, mono_16k()));
}

TEST_F(PiecePlayerTest, DestroyingThePlayerEndsItsChild) {
  // A tenth of a second is accepted out of forty, so ffmpeg still has sound to deliver when the
  // player is destroyed.
  PiecePlayer& playing =
      player(testing::test_media("sine_40s.mp3"), mono_16k().bytesForDuration(100'000));
  playing.play(0.0, 40.0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !testing::our_children_named("ffmpeg").isEmpty(); },
                              hang_bound_ms(30000)));
  const qint64 child = testing::our_children_named("ffmpeg").first();
  player_.reset();
  // No wait here, unlike after stop(): the destructor may return only when the child has ended.
  EXPECT_FALSE(testing::is_running(child));
}

TEST_F(PiecePlayerTest, AFailedDecodingSaysWhyAndStops) {
  PiecePlayer& playing = player(QStringLiteral("/nowhere/missing.mp3"));
  QSignalSpy stopped(&playing, &PiecePlayer::stopped);
  QSignalSpy failed(&playing, &PiecePlayer::failed);
  playing.play(0.0, 1.0);
  ASSERT_TRUE(wait_stopped(stopped));
  // The reason must have arrived by the time the wait for the stop is over.
  ASSERT_EQ(failed.size(), 1);
  EXPECT_TRUE(failed.first().at(0).toString().contains("missing.mp3"))
      << failed.first().at(0).toString().toStdString();
}

TEST_F(PiecePlayerTest, AnOutputThatDoesNotStartSaysWhyAndNothingIsDecoded) {
  PiecePlayer& playing = player(testing::rising_tone());
  // Set after the player is built but before play(), since the output is started only then.
  recorder_->refusal = QStringLiteral("设备忙");
  QSignalSpy stopped(&playing, &PiecePlayer::stopped);
  QSignalSpy failed(&playing, &PiecePlayer::failed);
  playing.play(0.0, 1.0);
  EXPECT_FALSE(playing.playing());
  // Nothing runs the event loop here, so both signals must be sent from within play().
  EXPECT_EQ(stopped.size(), 1);
  ASSERT_EQ(failed.size(), 1);
  EXPECT_EQ(failed.first().at(0).toString(), "设备忙");
  EXPECT_TRUE(testing::our_children_named("ffmpeg").isEmpty());
}

TEST(SoundDevices, NoneMeansNothingToOpen) {
  // With no usable device the returned opener tests as false, so check it before calling it.
  EXPECT_FALSE(sound_output_opener({}));
  EXPECT_FALSE(sound_output_opener({QAudioDevice()})) << "a null device is none";
}

}  // namespace
}  // namespace mediasplit
