#pragma once

#include "CastingPin.h"
#include "HostAddresses.h"
#include "Receiver.h"
#include "ReceiverSettings.h"

#include <QObject>
#include <memory>

class EventLog;
class PresentationWindow;
class ScreenWall;

// tavi-receiver put together: the receiver's core with its settings, the
// casting PIN renewed as each session ends (the last sender has left) and
// after every fifth wrong PIN, and the full-screen picture with the idle
// guide. GUI thread.
class ReceiverProgram : public QObject {
    Q_OBJECT

public:
    ReceiverProgram(const ReceiverSettings& settings, EventLog& events, QObject* parent = nullptr);
    ~ReceiverProgram() override;

    // Opens the ports and shows the screen; false with a message otherwise.
    bool start(QString* error);

    Receiver& receiver() { return receiver_; }
    ScreenWall& wall() { return *wall_; }
    const PresentationWindow& window() const { return *window_; }

private:
    void onPlacesChanged();
    // Draws a new PIN where the policy is random; cause says why.
    void renewPin(const QString& cause);
    void onPinChanged(const QString& pin);

    EventLog& events_;
    CastingPin pin_;
    const ReceiverSettings config_;  // with the first PIN; the receiver reads it
    Receiver receiver_;
    HostAddresses addresses_;
    std::unique_ptr<ScreenWall> wall_;
    std::unique_ptr<PresentationWindow> window_;
    bool inSession_ = false;
};
