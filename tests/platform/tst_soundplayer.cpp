// The shipped sounds decoded and played on a real audio server (a private PulseAudio
// with a null sink, see with-pulse.sh), and the same calls where there is no output.
#include "platform/LinuxDesktopShell.h"
#include "platform/NamedSounds.h"
#include "platform/SoundPlayer.h"

#include <QAudioSink>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QtEndian>
#include <QTest>

using namespace tellwick;

namespace {

// Decided by the environment alone, without probing a device: the variable must be exactly
// "pulse". Unset, it reads as an empty string, so the tests then expect play() to fail.
bool haveOutput()
{
    return qEnvironmentVariable("TELLWICK_AUDIO") == QLatin1String("pulse");
}

// The leading ':' turns the URL's path into a Qt resource path. The result of NamedSounds::url()
// is dereferenced unchecked, so pass only names taken from NamedSounds::names(). A file that does
// not open gives an empty array, which decodeWav() must reject, so the failure shows up there.
QByteArray shipped(const QString& name)
{
    QFile file(u':' + NamedSounds::url(name)->path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// RIFF numbers are little-endian whatever the host's order: 44100 (0xAC44) becomes the bytes 44
// AC.
QByteArray le16(quint16 v)
{
    QByteArray b(2, 0);
    qToLittleEndian(v, b.data());
    return b;
}
QByteArray le32(quint32 v)
{
    QByteArray b(4, 0);
    qToLittleEndian(v, b.data());
    return b;
}
// The size field holds the body's own length; the pad byte that brings an odd body to an even
// length is not counted. Body "x" gives size 1 but ten bytes in all: 4 + 4 + 1 + 1.
QByteArray chunk(const QByteArray& id, const QByteArray& body)
{
    QByteArray c = id + le32(quint32(body.size())) + body;
    if (body.size() % 2)
        c += '\0';
    return c;
}
// Byte rate and frame size are derived from the other fields: 48000 Hz, 2 channels and 16 bits
// give 192000 bytes a second and 4 bytes a frame. The body is 16 bytes, the whole chunk 24.
QByteArray fmt(quint16 tag, quint16 channels, quint32 rate, quint16 bits)
{
    return chunk("fmt ", le16(tag) + le16(channels) + le32(rate) +
                             le32(rate * channels * bits / 8) + le16(channels * bits / 8) +
                             le16(bits));
}
// The size counts "WAVE" and the chunks, but not the eight bytes of "RIFF" and the size itself.
QByteArray riff(const QByteArray& chunks)
{
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

} // namespace

class TestSoundPlayer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodesWav_data()
    {
        QTest::addColumn<QByteArray>("wav");
        QTest::addColumn<int>("rate"); // 0: not decoded
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bytes");
        // 400 bytes are 200 frames in 16-bit mono and 100 in 16-bit stereo, so no row loses a
        // partial frame by accident.
        const QByteArray pcm(400, '\x11');
        QTest::newRow("mono 16-bit")
            << riff(fmt(1, 1, 44100, 16) + chunk("data", pcm)) << 44100 << 1 << 400;
        // Both extra bodies are odd, 7 bytes and 1. A decoder that forgot the pad byte would look
        // for the next chunk one byte too early and miss the data.
        QTest::newRow("stereo, a list chunk and an odd one before the data")
            << riff(fmt(1, 2, 48000, 16) + chunk("LIST", "INFOabc") + chunk("junk", "x") +
                    chunk("data", pcm))
            << 48000 << 2 << 400;
        // 398 bytes at 4 a frame are 99 whole frames and 2 bytes over; 99 * 4 = 396 remain.
        QTest::newRow("a partial last frame is left out")
            << riff(fmt(1, 2, 48000, 16) + chunk("data", pcm.left(398))) << 48000 << 2 << 396;
        QTest::newRow("8-bit") << riff(fmt(1, 1, 8000, 8) + chunk("data", pcm)) << 0 << 0 << 0;
        QTest::newRow("not PCM") << riff(fmt(3, 1, 44100, 16) + chunk("data", pcm)) << 0 << 0 << 0;
        QTest::newRow("data before its format")
            << riff(chunk("data", pcm) + fmt(1, 1, 44100, 16)) << 0 << 0 << 0;
        QTest::newRow("no data") << riff(fmt(1, 1, 44100, 16)) << 0 << 0 << 0;
        // The data chunk still announces 400 bytes while 390 follow; the sound is refused, not
        // shortened.
        QTest::newRow("data longer than the file")
            << riff(fmt(1, 1, 44100, 16) + chunk("data", pcm)).chopped(10) << 0 << 0 << 0;
        QTest::newRow("no channels")
            << riff(fmt(1, 0, 44100, 16) + chunk("data", pcm)) << 0 << 0 << 0;
        QTest::newRow("not RIFF") << QByteArray("RIFX....WAVE") << 0 << 0 << 0;
        QTest::newRow("empty") << QByteArray() << 0 << 0 << 0;
    }
    void decodesWav()
    {
        QFETCH(QByteArray, wav);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, bytes);
        const std::optional<PcmSound> pcm = decodeWav(wav);
        // A rate of 0 marks the rows that must fail, whose other columns have nothing to be
        // compared with.
        QCOMPARE(bool(pcm), rate != 0);
        if (!pcm)
            return;
        QCOMPARE(pcm->sampleRate, rate);
        QCOMPARE(pcm->channels, channels);
        QCOMPARE(pcm->samples.size(), bytes);
    }

    void everyShippedSoundDecodes()
    {
        for (const QString& name : NamedSounds::names()) {
            const QByteArray wav = shipped(name);
            const std::optional<PcmSound> pcm = decodeWav(wav);
            QVERIFY2(pcm, qPrintable(name));
            // 44 is the RIFF header (12), the format chunk (24) and the data chunk's header (8).
            // This also holds the shipped files to that plain layout and to whole frames: one with
            // an extra chunk would fail here even if it decoded.
            QCOMPARE(pcm->samples.size(), wav.size() - 44);
        }
    }

    // An unknown name plays nothing anywhere; a known one plays to its end where there
    // is an output, and reports that it cannot where there is none.
    void playsToTheEnd()
    {
        SoundPlayer player;
        QSignalSpy finished(&player, &SoundPlayer::finished);
        QVERIFY(!player.play(QStringLiteral("Nope")));
        // Glass is a known name, but not with a path in front of it: names are looked up, not
        // resolved as files.
        QVERIFY(!player.play(QStringLiteral("../sounds/Glass")));
        QVERIFY(!player.isPlaying());
        const bool started = player.play(QStringLiteral("Tink"));
        QCOMPARE(started, haveOutput());
        QCOMPARE(player.isPlaying(), haveOutput());
        if (!haveOutput())
            return;
        QCOMPARE(player.findChildren<QAudioSink*>().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kSlowServiceWaitMs);
        QVERIFY(!player.isPlaying());
        // The sink need not be gone at the moment finished is emitted, so its removal gets a wait
        // of its own.
        QTRY_VERIFY_WITH_TIMEOUT(player.findChildren<QAudioSink*>().isEmpty(), kSlowServiceWaitMs);
    }

    // Playing again while a sound plays starts it over: one output, one end.
    void playingAgainRestarts()
    {
        if (!haveOutput())
            QSKIP("no audio output here");
        SoundPlayer player;
        QSignalSpy finished(&player, &SoundPlayer::finished);
        // The three calls follow each other without a return to the event loop, so the first two
        // sounds are cut off, once by the same name and once by another.
        QVERIFY(player.play(QStringLiteral("Submarine")));
        QVERIFY(player.play(QStringLiteral("Submarine")));
        QVERIFY(player.play(QStringLiteral("Glass")));
        QVERIFY(player.isPlaying());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kSlowServiceWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(player.findChildren<QAudioSink*>().isEmpty(), kSlowServiceWaitMs);
        // The wait above ends as soon as the count reaches 1; this pause gives a late signal from
        // a replaced sound time to show up.
        QTest::qWait(200);
        QCOMPARE(finished.size(), 1);
    }

    // The shell's sound: gone with the shell, also in the middle of a sound.
    void shellPlaysAndStopsWithItsOwner()
    {
        // Each round destroys the shell right after starting a sound. Odd rounds process events
        // first, so the teardown is tried both before and after the sink had a chance to run.
        for (int i = 0; i < 20; ++i) {
            LinuxDesktopShell shell;
            shell.playSound(QStringLiteral("Nope"));
            // An unknown name may or may not create a player; the known one after it must leave
            // exactly one, even where there is no output.
            QVERIFY(shell.findChildren<SoundPlayer*>().size() <= 1);
            shell.playSound(QStringLiteral("Glass"));
            QCOMPARE(shell.findChildren<SoundPlayer*>().size(), 1);
            QCOMPARE(shell.findChild<SoundPlayer*>()->isPlaying(), haveOutput());
            if (i % 2)
                QCoreApplication::processEvents();
        }
    }

    // Played to its end, the shell's player goes with its samples; the next sound plays.
    void shellDropsItsPlayerOnceTheSoundHasPlayed()
    {
        if (!haveOutput())
            QSKIP("no audio output here");
        LinuxDesktopShell shell;
        for (const QString& name : {QStringLiteral("Tink"), QStringLiteral("Glass")}) {
            shell.playSound(name);
            // QPointer turns null when the player is destroyed, which is what the wait below looks
            // for. The second sound therefore needs a new player.
            QPointer<SoundPlayer> player = shell.findChild<SoundPlayer*>();
            QVERIFY(player);
            QVERIFY(player->isPlaying());
            QTRY_VERIFY_WITH_TIMEOUT(!player, kSlowServiceWaitMs);
            QVERIFY(shell.findChildren<SoundPlayer*>().isEmpty());
        }
    }
};

QTEST_MAIN(TestSoundPlayer)
#include "tst_soundplayer.moc"
