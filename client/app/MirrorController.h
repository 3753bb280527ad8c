// The mirroring flow, from the click on the mirror button to the end of the
// call: a fresh sweep to find the chosen receiver again, the casting PIN,
// the login, the start, the requests during the call and the stop. The
// engine's operations that wait for the receiver run on a worker thread of
// its own, one at a time; their results come back here on the GUI thread.
// The window shows the state and passes the user's clicks on; it never calls
// those operations itself. A call whose connection is lost under it is
// tried again (Reconnecting) for up to kReconnectBoundMs. GUI thread only.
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
    // Reconnecting: the connection of a call was lost; the next try (Confirming
    // on) waits its turn.
    enum class State { Idle, Confirming, Connecting, WaitingForPin, Starting, Mirroring, Stopping, Reconnecting };
    Q_ENUM(State)

    // What went wrong, for the window to tell the user; each names one cause.
    enum class Failure {
        NoAnswer,          // the receiver did not answer the sweep
        Unreachable,       // no connection came about, or the login was not answered
        LoginRefused,      // the receiver refused a login that needed no PIN (code)
        ScreenFull,        // the receiver has no free place
        CallRefused,       // the receiver refused the call (code)
        MediaFailed,       // the media library did not start
        HungUp,            // the receiver ended the call
        ConnectionLost,    // the connection closed under the call
        StoppedAnswering,  // the receiver fell silent and the call was given up
        ShareStopped,      // this computer's desktop ended the screen share
    };
    Q_ENUM(Failure)

    // What the receiver is held at while mirroring: the stream follows the
    // screen, keeps its last picture, or shows black; sound is muted while held.
    enum class Hold { None = kHoldNone, Paused = kHoldPause, Blanked = kHoldBlank };
    Q_ENUM(Hold)

    // Why the PIN dialog opens: the receiver asks for one, or refused the
    // one given (typed or remembered), which may have changed.
    enum class PinRequest { Needed, Refused };
    Q_ENUM(PinRequest)

    explicit MirrorController(StewardIntf* engine, QObject* parent = nullptr);
    // Waits for the engine operation under way (ended at once when close
    // came first); none runs afterwards.
    ~MirrorController() override;

    State state() const { return state_; }
    // Connecting, starting, reconnecting or stopping: a click cancels (a stop
    // runs on).
    bool working() const;
    // A lost call is being tried again: from the loss until it mirrors again,
    // is given up, or a refusal or a click ends the tries.
    bool reconnecting() const { return reconnecting_; }
    // The receiver of the attempt or call under way (or of the last one).
    const ServerList::ServerInfo& receiver() const { return chosen_; }
    // None but while mirroring.
    Hold hold() const { return hold_; }

    // The longest the chosen receiver gets to answer the sweep of a click;
    // the attempt goes on as soon as it answers.
    static constexpr int kConfirmBoundMs = 3000;
    // How long a lost call is tried again, from the loss; and the pause
    // before the first try, doubled after each failed one up to the longest.
    static constexpr int kReconnectBoundMs = 30000;
    static constexpr int kRetryFirstPauseMs = 500;
    static constexpr int kRetryLongestPauseMs = 4000;
    // Tests shorten the bound.
    void setReconnectBound(int ms) { reconnectBound_.setInterval(ms); }

public slots:
    // The mirror button: starts mirroring to chosen when idle, stops it while
    // mirroring, cancels an attempt under way.
    void click(const ServerList::ServerInfo& chosen);
    // A receiver answered a sweep.
    void receiverAnswered(const ServerList::ServerInfo& info);
    // Stops mirroring or gives the attempt up: session lock, another
    // receiver picked, quit.
    void stop();
    // The PIN dialog's digits, or its closing without them (empty).
    void enterPin(const QString& pin);
    void setFullscreen(bool on);
    // Pause, blank or resume; only while mirroring.
    void setHold(MirrorController::Hold hold);
    // The configuration window's choices, passed on in turn.
    void setMirrorMode(int mode);
    void setCaptureMode(bool changeDriven);
    void setAudioDevice(int id);
    void setScreen(int index);
    // One window instead of a screen (0: the desktop's dialog picks).
    void setWindow(quint32 id);
    void displayChanged();
    // The receiver picked in the host panel: a PIN typed for another is no use.
    void forgetPin();
    // StewardNotify::onCallEnd, on the GUI thread.
    void callEnded(Reason reason);
    // StewardNotify::onLinkSilent, on the GUI thread.
    void linkSilent(bool silent);
    // The program ends and the engine is destroyed next, which ends the
    // operation under way: nothing runs on the engine afterwards and no
    // result comes back.
    void close();

signals:
    void stateChanged(MirrorController::State state);
    // The window runs a detection sweep now.
    void sweepRequested();
    // The chosen receiver answered again, as info.
    void receiverConfirmed(const ServerList::ServerInfo& info);
    void pinRequested(MirrorController::PinRequest why);
    // code is the engine's result or reason where one is involved.
    void failed(MirrorController::Failure failure, int code);
    // The receiver's link has been silent for a while (true) or carries
    // answers again (false), during a call.
    void answeringChanged(bool answering);
    void holdChanged(MirrorController::Hold hold);
    // The engine would not share the window chosen (it is gone, or the
    // desktop's dialog was cancelled during a call).
    void windowRefused();

private:
    void setState(State state);
    void confirmed(const ServerList::ServerInfo& info);
    void askForPin(PinRequest why);
    void logIn(const QString& pin);
    void loggedIn(int result);
    void started(int result);
    void stopped();
    // Ends the attempt under way; its late results are ignored, and a start
    // that still succeeds is stopped again on the worker.
    void cancelAttempt();
    void fail(Failure failure, int code = 0);
    // A detection sweep, and the attempt goes on once the receiver answers it.
    void confirm();
    // The call's connection was lost: tries again until the bound.
    void reconnect(Failure loss, int reason);
    void pauseBeforeRetry();
    // Ends the tries with the loss's own message.
    void giveUpReconnecting();
    void endReconnecting();
    void setAnswering(bool answering);
    // An operation of the current attempt: done only while it is current.
    void runForAttempt(std::function<int(StewardIntf*)> operation, void (MirrorController::*done)(int));

    StewardIntf* engine_;
    State state_ = State::Idle;
    // Counts the attempts; the worker reads it to tell a given-up one.
    std::atomic<unsigned> attempt_{0};
    QTimer confirmTimer_;
    ServerList::ServerInfo chosen_;
    QString typedPin_;  // of the login under way, when typed just now
    QString pin_;       // the PIN that worked; never written to any log
    quint32 lastMask_ = kNoMask;
    bool answering_ = true;
    bool reconnecting_ = false;
    bool stopAsked_ = false;                  // while the stop after a call's end runs (quit, sleep)
    Failure loss_ = Failure::ConnectionLost;  // what ended the call being tried again
    int lossReason_ = 0;
    int retryPauseMs_ = kRetryFirstPauseMs;
    QTimer retryTimer_;
    QTimer reconnectBound_;
    Hold hold_ = Hold::None;
    // Last, so that it is gone (and nothing runs on the engine) first.
    EngineWorker worker_;

    // lastMask's value before any mirroring.
    static constexpr quint32 kNoMask = 2;
};
