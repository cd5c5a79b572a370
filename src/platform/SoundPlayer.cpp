/*
 * Turns a sound name into audible output: the name is resolved to a bundled WAV resource, decoded
 * into raw samples, cached, and fed from a memory buffer to an audio sink. Each playback gets a
 * fresh sink and buffer, and a non-null m_sink is what marks a sound as playing. Both natural end
 * and failure during playback go through stop, which releases the pair, before finished is
 * emitted; calling stop directly emits nothing.
 */
#include "SoundPlayer.h"

#include "NamedSounds.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QFile>
#include <QMediaDevices>
#include <QtEndian>

#include <utility>

namespace tellwick {

std::optional<PcmSound> decodeWav(const QByteArray& wav)
{
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return std::nullopt;
    PcmSound pcm;
    bool haveFormat = false;
    for (qsizetype at = 12; at + 8 <= wav.size();) {
        const QByteArray id = wav.mid(at, 4);
        const qsizetype size = u32(at + 4);
        const qsizetype body = at + 8;
        // A chunk that claims more bytes than remain makes the whole file invalid, which also
        // keeps the reads below inside the data.
        if (size > wav.size() - body)
            return std::nullopt;
        if (id == "fmt ") {
            // The size test comes first because the last field read here ends 16 bytes into the
            // chunk.
            if (size < 16 || u16(body) != 1 /* PCM */ || u16(body + 14) != 16)
                return std::nullopt;
            pcm.channels = u16(body + 2);
            pcm.sampleRate = int(u32(body + 4));
            haveFormat = pcm.channels > 0 && pcm.channels <= 8 && pcm.sampleRate > 0;
        } else if (id == "data") {
            if (!haveFormat)
                return std::nullopt;
            const qsizetype frame = 2 * pcm.channels;
            // Cuts a partial last frame: in stereo a frame is 4 bytes, so 10 bytes of data give 8.
            pcm.samples = wav.mid(body, size - size % frame);
            return pcm;
        }
        at = body + size + (size & 1); // chunks are padded to even sizes
    }
    return std::nullopt;
}

SoundPlayer::SoundPlayer(QObject* parent) : QObject(parent) {}

SoundPlayer::~SoundPlayer()
{
    stop();
}

const PcmSound* SoundPlayer::sound(const QString& name)
{
    // Only successful decodes are cached, so a failed name is tried again on the next call. The
    // returned pointer refers into the hash and holds only until the hash changes.
    if (auto it = m_sounds.constFind(name); it != m_sounds.cend())
        return &*it;
    const std::optional<QUrl> url = NamedSounds::url(name);
    if (!url)
        return nullptr;
    // The URL's path lacks the leading colon by which QFile recognises a resource.
    QFile file(u':' + url->path());
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    std::optional<PcmSound> pcm = decodeWav(file.readAll());
    if (!pcm)
        return nullptr;
    return &*m_sounds.insert(name, std::move(*pcm));
}

bool SoundPlayer::play(const QString& name)
{
    const PcmSound* pcm = sound(name);
    if (!pcm)
        return false;
    // Comes after the lookup, so an unknown name leaves the current sound playing, while a missing
    // output device still ends it.
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return false;
    QAudioFormat format;
    format.setSampleRate(pcm->sampleRate);
    format.setChannelCount(pcm->channels);
    format.setSampleFormat(QAudioFormat::Int16);
    m_buffer = new QBuffer(this);
    m_buffer->setData(pcm->samples);
    m_buffer->open(QIODevice::ReadOnly);
    m_sink = new QAudioSink(device, format, this);
    QAudioSink* sink = m_sink;
    connect(sink, &QAudioSink::stateChanged, this, [this, sink](QAudio::State state) {
        // Idle: every sample was played. Stopped with an error: the output went away.
        if (sink != m_sink || !(state == QAudio::IdleState || (state == QAudio::StoppedState &&
                                                               sink->error() != QAudio::NoError)))
            return;
        // Stopped before the signal, so a receiver sees isPlaying() false and can start the next
        // sound from its slot.
        stop();
        Q_EMIT finished();
    });
    m_sink->start(m_buffer);
    if (m_sink->state() == QAudio::StoppedState && m_sink->error() != QAudio::NoError) {
        stop();
        return false;
    }
    return true;
}

void SoundPlayer::stop()
{
    // Detached first: stopping emits stateChanged, which must not come back in here.
    QAudioSink* sink = std::exchange(m_sink, nullptr);
    QBuffer* buffer = std::exchange(m_buffer, nullptr);
    // Deletion is deferred because this can run inside the sink's own stateChanged signal.
    if (sink) {
        sink->disconnect(this);
        sink->stop();
        sink->deleteLater();
    }
    if (buffer)
        buffer->deleteLater();
}

} // namespace tellwick
