#pragma once
// The player of the file list: one recorded file at a time in the stream
// slot that monitoring and recording share, its position and length in
// whole seconds, seeking, the output volume with its mute, and the texts it
// gives the list's State column. The window's handlers delegate here and
// only move their controls.
#include "audio/AudioBackend.h"
#include "recording/AudioChannels.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace files {

// State column texts of the player.
inline const QString kStatePlay = QStringLiteral("Play");
inline const QString kStatePause = QStringLiteral("Pause");
inline const QString kStateStop = QStringLiteral("Stop");

// What the status line says while a file plays: "Playing " and its name.
QString PlayingStatus(const QString &caption);

// Pictures of the player's mute button in the sound pictures.
constexpr int kPlayerSoundOnImage = 2;
constexpr int kPlayerMutedImage = 3;

// The volume bar stands at position (0..100): the mute button is down
// exactly at 0, and the output volume is position x 0.01.
struct VolumeStep {
    bool muteDown;
    float volume;
};
VolumeStep VolumeBarMoved(int position);

// The mute button was clicked and is now down (or up): the position the
// volume bar keeps (its tag) and the position it moves to.
struct MuteStep {
    int tag;
    int position;
};
MuteStep MuteClicked(bool down, int position, int tag);

// One tick of the position timer. With the length known the bar follows the
// position within 0..maximum and the file has ended when the bar reaches
// its maximum. Before that the bar stays where it is, the time display still
// follows, and only a stream that stopped by itself has ended.
struct PositionStep {
    int barPosition;
    qint64 shownSeconds;
    bool ended;
};
PositionStep FollowPosition(qint64 positionSeconds, int barPosition, int maximum, bool lengthKnown,
                            audio::Activity activity);

class Player : public QObject {
    Q_OBJECT
public:
    explicit Player(recording::AudioChannels &channels, QObject *parent = nullptr);
    ~Player() override;
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    // Opens path into the stream slot (which must be empty) and starts it
    // from the beginning. false when the file cannot be opened or started;
    // the slot keeps what was opened until the next FreeChannels. The exact
    // length is measured on a worker and comes with lengthKnown().
    bool Start(const QString &path);
    // Resumes a paused stream; pauses a playing one.
    bool Resume();
    bool Pause();
    // Stops and frees the slot's stream.
    void Stop();

    // The slot's stream is not the one this player started (none started,
    // or another part freed it): a running player has lost its file.
    bool Lost() const;
    audio::Activity Activity() const;
    // The stream's length in whole seconds, halves to even, once measured;
    // -1 before that or when the file could not be measured.
    qint64 LengthSeconds() const { return m_lengthSeconds; }
    // The stream's position in whole seconds, halves to even; 0 without one.
    qint64 PositionSeconds() const;
    // Moves the stream to a whole second (the end at most); false without one.
    bool Seek(int seconds);
    // Output volume from the volume bar's position (0..100).
    bool SetVolume(int position);

signals:
    // The playing stream's exact length became known.
    void lengthKnown(qint64 seconds);

private:
    void measure();   // the worker
    void measured(audio::Handle stream, std::int64_t bytes, double seconds);

    recording::AudioChannels &m_channels;
    audio::AudioBackend &m_audio;
    audio::Handle m_stream = 0;
    qint64 m_lengthSeconds = -1;
    std::int64_t m_lengthBytes = -1;

    // Streams to measure, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<audio::Handle> m_queue;
    bool m_quit = false;
    std::thread m_worker;
};

} // namespace files
