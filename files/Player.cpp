#include "files/Player.h"

#include "files/FileListLogic.h"

#include <QFile>
#include <algorithm>

namespace files {

QString PlayingStatus(const QString &caption)
{
    return QStringLiteral("Playing ") + caption;
}

VolumeStep VolumeBarMoved(int position)
{
    return {position == 0, float(position) * 0.01f};
}

MuteStep MuteClicked(bool down, int position, int tag)
{
    if (down)
        return {position, 0};
    return {tag, tag};
}

PositionStep FollowPosition(qint64 positionSeconds, int barPosition, int maximum, bool lengthKnown,
                            audio::Activity activity)
{
    const qint64 position = std::max<qint64>(0, positionSeconds);
    // Stopped by itself: the end of the file, or the sound server went away.
    const bool stopped = activity == audio::Activity::Stopped;
    if (!lengthKnown)
        return {barPosition, position, stopped};
    const int bar = int(std::clamp<qint64>(position, 0, std::max(0, maximum)));
    return {bar, bar, bar == maximum || stopped};
}

Player::Player(recording::AudioChannels &channels, QObject *parent)
    : QObject(parent), m_channels(channels), m_audio(channels.audio())
{
}

Player::~Player()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
        m_queue.clear();
    }
    m_changed.notify_all();
    // A measurement still running ends as soon as its stream is freed.
    if (m_worker.joinable())
        m_worker.join();
}

bool Player::Start(const QString &path)
{
    m_stream = 0;
    m_lengthSeconds = -1;
    m_lengthBytes = -1;
    const audio::Handle stream = m_audio.openFileStream(QFile::encodeName(path).toStdString());
    m_channels.play = stream;
    if (stream == 0 || !m_audio.play(stream, false))
        return false;
    m_stream = stream;
    // Measured on the worker: a second or so per hour of audio, a few
    // milliseconds for a short file, whose length is there long before the
    // position timer's first tick.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(stream);
        if (!m_worker.joinable())
            m_worker = std::thread([this] { measure(); });
    }
    m_changed.notify_all();
    return true;
}

void Player::measure()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [this] { return m_quit || !m_queue.empty(); });
        if (m_quit)
            return;
        const audio::Handle stream = m_queue.front();
        m_queue.pop_front();
        lock.unlock();
        // Freed meanwhile: both answer -1 at once.
        const std::int64_t bytes = m_audio.length(stream);
        const double seconds = bytes >= 0 ? m_audio.bytesToSeconds(stream, bytes) : -1.0;
        QMetaObject::invokeMethod(
            this, [this, stream, bytes, seconds] { measured(stream, bytes, seconds); },
            Qt::QueuedConnection);
        lock.lock();
    }
}

void Player::measured(audio::Handle stream, std::int64_t bytes, double seconds)
{
    // Another file by now, or one that could not be measured.
    if (stream != m_stream || bytes < 0 || seconds < 0)
        return;
    m_lengthBytes = bytes;
    m_lengthSeconds = RoundSeconds(seconds);
    emit lengthKnown(m_lengthSeconds);
}

bool Player::Resume()
{
    const audio::Handle stream = m_channels.play;
    return stream != 0 && m_audio.activity(stream) == audio::Activity::Paused &&
           m_audio.play(stream, false);
}

bool Player::Pause()
{
    const audio::Handle stream = m_channels.play;
    return stream != 0 && m_audio.activity(stream) == audio::Activity::Playing &&
           m_audio.pause(stream);
}

void Player::Stop()
{
    if (m_channels.play != 0) {
        m_audio.stop(m_channels.play);
        m_audio.free(m_channels.play);
        m_channels.play = 0;
    }
    m_stream = 0;
}

bool Player::Lost() const
{
    return m_stream == 0 || m_channels.play != m_stream;
}

audio::Activity Player::Activity() const
{
    return m_channels.play != 0 ? m_audio.activity(m_channels.play) : audio::Activity::Stopped;
}

qint64 Player::PositionSeconds() const
{
    const audio::Handle stream = m_channels.play;
    if (stream == 0)
        return 0;
    const std::int64_t bytes = m_audio.position(stream);
    return bytes < 0 ? 0 : RoundSeconds(m_audio.bytesToSeconds(stream, bytes));
}

bool Player::Seek(int seconds)
{
    const audio::Handle stream = m_channels.play;
    if (stream == 0)
        return false;
    std::int64_t bytes = m_audio.secondsToBytes(stream, std::max(0, seconds));
    if (bytes < 0)
        return false;
    // The last whole second of a file rounded up lies past its end.
    if (m_lengthBytes >= 0)
        bytes = std::min(bytes, m_lengthBytes);
    return m_audio.seek(stream, bytes);
}

bool Player::SetVolume(int position)
{
    return m_audio.setOutputVolume(VolumeBarMoved(position).volume);
}

} // namespace files
