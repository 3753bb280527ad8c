#pragma once

#include "MediaPorts.h"
#include "MediaReceiver.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>

class EventLog;

// One mirroring call: who sent it, where its media arrives, and the
// reception of that media. Reports the media events of the call and asks
// (through keyFrameWanted) for a key frame when the picture needs one, at
// most once per key-frame interval.
class ReceiverCall : public QObject {
    Q_OBJECT

public:
    struct Identity {
        int id = 0;            // the emulator's own number, used by commands
        int connectionId = 0;  // the signalling connection that set it up
        quint32 loginId = 0;   // the sender's call identity
        quint32 callNo = 0;
    };

    ReceiverCall(const Identity& identity, const QString& deviceName, qint32 mode, const MediaPorts& ports,
                 std::unique_ptr<MediaReceiver> media, int keyFrameIntervalMs, int statsIntervalMs, EventLog& events,
                 QObject* parent = nullptr);

    int id() const { return identity_.id; }
    const Identity& identity() const { return identity_; }
    const QString& deviceName() const { return deviceName_; }
    qint32 mode() const { return mode_; }
    void setMode(qint32 mode) { mode_ = mode; }
    const MediaPorts& ports() const { return ports_; }
    const MediaReceiver& media() const { return *media_; }
    // Whether its sound is played (with playout).
    void setHeard(bool heard) { media_->setHeard(heard); }

signals:
    void keyFrameWanted(ReceiverCall* call, const QString& cause);

private:
    void onFrameSize(int width, int height);
    void onKeyFrameNeeded(const QString& cause);
    void traceDecoder(const QString& choice);
    void reportStatistics();
    void reportPlayout(const MediaStatistics& statistics);

    Identity identity_;
    QString deviceName_;
    qint32 mode_;
    MediaPorts ports_;
    std::unique_ptr<MediaReceiver> media_;
    EventLog& events_;
    int keyFrameIntervalMs_;
    QElapsedTimer sinceKeyFrameRequest_;
    bool sawFrame_ = false;
    QTimer statsTimer_;
};
