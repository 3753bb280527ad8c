// The mirroring flow, from the click on the mirror button to the end of the
// call: a fresh sweep and a short wait to find the chosen receiver again,
// the casting PIN, the login, the start, the requests during the call and
// the stop. The engine's operations that wait for the receiver run on a
// worker thread of its own, one at a time; their results come back here on
// the GUI thread. The window shows the state and passes the user's clicks
// on; it never calls those operations itself.
#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>

#include "EngineWorker.h"
#include "ServerList.h"
#include "StewardIntf.h"

class MirrorController : public QObject {
    Q_OBJECT

public:
    enum class State { Idle, Confirming, Connecting, WaitingForPin, Starting, Mirroring, Stopping };
    Q_ENUM(State)

    // What went wrong, for the window to tell the user.
    enum class Failure {
        ReceiverNotFound,  // gone when looked for again, or the login failed
        WrongPin,          // the PIN just typed was refused
        StartFailed,       // logged in, but the mirroring did not start
        ScreenFull,        // the receiver has no free place
        CallEnded,         // the receiver or the link ended the call
    };
    Q_ENUM(Failure)

    // discovered is the window's list of receivers, which the sweeps fill.
    MirrorController(StewardIntf* engine, const ServerList& discovered, QObject* parent = nullptr);
    // Waits for the engine operation under way; none runs afterwards.
    ~MirrorController() override;

    State state() const { return state_; }
    // Connecting, starting or stopping: a click cancels (a stop runs on).
    bool working() const;

    // How long the confirming sweep gets before the receiver is looked for.
    static constexpr int kConfirmDelayMs = 500;

public slots:
    // The mirror button: starts mirroring to chosen when idle, stops it while
    // mirroring, cancels an attempt under way.
    void click(const ServerList::ServerInfo& chosen);
    // Stops mirroring or gives the attempt up: session lock, another
    // receiver picked, quit.
    void stop();
    // The PIN dialog's digits, or its closing without them (empty).
    void enterPin(const QString& pin);
    void setFullscreen(bool on);
    // The configuration window's choices, passed on in turn.
    void setMirrorMode(int mode);
    void setCaptureMode(bool changeDriven);
    void setAudioDevice(int id);
    void setScreen(int index);
    void displayChanged();
    // The receiver picked in the host panel: a PIN typed for another is no use.
    void forgetPin();
    // StewardNotify::onCallEnd, on the GUI thread.
    void callEnded(Reason reason);

signals:
    void stateChanged(MirrorController::State state);
    // The window runs a detection sweep now.
    void sweepRequested();
    // The chosen receiver was found again at this index of the list.
    void receiverConfirmed(int index);
    void pinRequested();
    void failed(MirrorController::Failure failure);

private:
    void setState(State state);
    void confirmed();
    void logIn(const QString& pin);
    void loggedIn(int result);
    void started(int result);
    void stopped();
    // Ends the attempt under way; its late results are ignored, and a start
    // that still succeeds is stopped again on the worker.
    void cancelAttempt();
    void fail(Failure failure);
    // An operation of the current attempt: done only while it is current.
    void runForAttempt(std::function<int(StewardIntf*)> operation, void (MirrorController::*done)(int));

    StewardIntf* engine_;
    const ServerList& discovered_;
    State state_ = State::Idle;
    // Counts the attempts; the worker reads it to tell a given-up one.
    std::atomic<unsigned> attempt_{0};
    QTimer confirmTimer_;
    ServerList::ServerInfo chosen_;
    QString typedPin_;  // of the login under way, when typed just now
    QString pin_;       // the PIN that worked; never written to any log
    quint32 lastMask_ = kNoMask;
    // Last, so that it is gone (and nothing runs on the engine) first.
    EngineWorker worker_;

    // lastMask's value before any mirroring.
    static constexpr quint32 kNoMask = 2;
};
