/*
 * Checks the named sounds from both sides: the listed names each resolve to a distinct,
 * well-formed WAV resource, and strings outside the list resolve to nothing. The first test parses
 * each file's bytes itself, so it plays nothing. The second runs once for each row of its data
 * function.
 */
#include "platform/NamedSounds.h"

#include <QFile>
#include <QSet>
#include <QtEndian>
#include <QTest>

#include <cmath>

using namespace tellwick;

class TestNamedSounds : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyNameIsShipped();
    void unknownNames_data();
    void unknownNames();
};

// Each shipped sound is a short, audible 16-bit mono PCM file of its own.
void TestNamedSounds::everyNameIsShipped()
{
    const QStringList names = NamedSounds::names();
    QCOMPARE(names, (QStringList{"Basso", "Blow", "Bottle", "Frog", "Funk", "Glass", "Hero",
                                 "Morse", "Ping", "Pop", "Purr", "Sosumi", "Submarine", "Tink"}));
    // Holds whole file contents, so two names that ship identical bytes leave the set smaller than
    // the name list in the last check.
    QSet<QByteArray> contents;
    for (const QString& name : names) {
        const std::optional<QUrl> url = NamedSounds::url(name);
        QVERIFY2(url, qPrintable(name));
        // QFile does not open URLs. A colon before the URL's path gives Qt's resource form, so a
        // path of /x.wav becomes :/x.wav.
        QFile file(u':' + url->path());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(name));
        const QByteArray wav = file.readAll();
        // Must come before the fixed offsets below, which read as far as byte 43. It also demands
        // at least one byte of sample data.
        QVERIFY(wav.size() > 44);
        QCOMPARE(wav.mid(0, 4), QByteArray("RIFF"));
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
        const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
        QCOMPARE(u16(20), quint16(1));  // PCM
        QCOMPARE(u16(22), quint16(1));  // mono
        QCOMPARE(u16(34), quint16(16)); // bits
        const quint32 rate = u32(24);
        const quint32 bytes = u32(40);
        // The header's data size has to account for the rest of the file, which rules out
        // truncation and extra chunks after the samples.
        QCOMPARE(qsizetype(bytes) + 44, wav.size());
        // Two bytes make one mono sample: 44100 bytes at 22050 Hz last 1 second. A zero rate gives
        // infinity, which fails the range check.
        const double seconds = double(bytes) / 2 / rate;
        QVERIFY2(seconds >= 0.1 && seconds <= 1.5, qPrintable(name));
        int peak = 0;
        int clipped = 0;
        for (qsizetype i = 44; i + 1 < wav.size(); i += 2) {
            // Widened to int first, because the absolute value of -32768 does not fit in 16 bits.
            // Both ends of the range therefore count as clipped.
            const int level = std::abs(int(qFromLittleEndian<qint16>(wav.constData() + i)));
            peak = std::max(peak, level);
            clipped += level >= 32767;
        }
        QVERIFY2(peak > 8000, qPrintable(name));  // audible
        QVERIFY2(clipped == 0, qPrintable(name)); // not distorted
        contents.insert(wav);
    }
    QCOMPARE(contents.size(), names.size());
}

void TestNamedSounds::unknownNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("not a sound") << "Nope";
    // Lookup is case-sensitive: "Glass" is listed, "glass" is not.
    QTest::newRow("other case") << "glass";
    QTest::newRow("a path") << "../sounds/Glass";
    QTest::newRow("empty") << "";
}

void TestNamedSounds::unknownNames()
{
    QFETCH(QString, name);
    QVERIFY(!NamedSounds::url(name));
}

QTEST_MAIN(TestNamedSounds)
#include "tst_namedsounds.moc"
