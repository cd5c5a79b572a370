#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

class QAudioSink;
class QBuffer;

namespace tellwick {

// 16-bit PCM samples of a WAV file, ready for an audio output.
struct PcmSound {
    int sampleRate = 0;
    int channels = 0;
    QByteArray samples;
};

// The samples of a 16-bit PCM WAV file; none for anything else.
std::optional<PcmSound> decodeWav(const QByteArray& wav);

// Plays the shipped sounds on the default audio output, one at a time.
// It decodes the file itself and writes to an audio sink it owns: Qt's sound-effect
// cache loads on a thread of its own that may still run while the program exits.
class SoundPlayer : public QObject {
    Q_OBJECT
public:
    explicit SoundPlayer(QObject* parent = nullptr);
    ~SoundPlayer() override;

    // Starts the named sound from its beginning, stopping the one playing. False for an
    // unknown name, and when there is no audio output (nothing to do then).
    bool play(const QString& name);
    void stop();
    bool isPlaying() const { return m_sink != nullptr; }

Q_SIGNALS:
    // The sound played to its end, or the output failed while playing.
    void finished();

private:
    const PcmSound* sound(const QString& name);

    QHash<QString, PcmSound> m_sounds;
    QAudioSink* m_sink = nullptr;
    QBuffer* m_buffer = nullptr;
};

} // namespace tellwick
