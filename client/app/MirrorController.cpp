#include "MirrorController.h"

#include <QDebug>

#include <algorithm>

namespace {

// Reasons and results the engine and the receiver give.
constexpr Reason kNoFreePlace = -15;
constexpr Reason kHungUp = 2;
// No connection came about, no answer in time, or the connection closed.
constexpr int kConnectionFailed = -6;
// A needed engine object was missing: nothing reached the receiver.
constexpr int kEngineMissingObject = -2;
// What the engine returns when the media library did not start.
constexpr int kMediaNotStarted = -1;

// A login result that the receiver gave itself, rather than the engine
// failing to reach it.
bool refusedByReceiver(int result) { return result != kConnectionFailed && result != kEngineMissingObject; }

// A try of a lost call that failed so may work a little later: the
// receiver or the network is not back yet. Anything else is the
// receiver's (or this computer's) own answer, and ends the tries.
bool worthRetrying(MirrorController::Failure failure) {
    return failure == MirrorController::Failure::NoAnswer || failure == MirrorController::Failure::Unreachable;
}

}  // namespace

MirrorController::MirrorController(StewardIntf* engine, QObject* parent) : QObject(parent), engine_(engine) {
    confirmTimer_.setSingleShot(true);
    confirmTimer_.setTimerType(Qt::PreciseTimer);  // a bound, not a pace: never early
    confirmTimer_.setInterval(kConfirmBoundMs);
    connect(&confirmTimer_, &QTimer::timeout, this, [this] {
        if (state_ != State::Confirming)
            return;
        // It did not answer the sweep: whatever else answered is not the
        // receiver the user chose.
        qDebug() << "mirror: no answer from" << chosen_.ip << "within" << kConfirmBoundMs << "ms";
        fail(Failure::NoAnswer);
    });
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, [this] {
        if (state_ == State::Reconnecting)
            confirm();
    });
    reconnectBound_.setSingleShot(true);
    reconnectBound_.setTimerType(Qt::PreciseTimer);
    reconnectBound_.setInterval(kReconnectBoundMs);
    connect(&reconnectBound_, &QTimer::timeout, this, [this] {
        qDebug() << "mirror: not back within" << reconnectBound_.interval() << "ms, giving up";
        giveUpReconnecting();
    });
}

MirrorController::~MirrorController() = default;

bool MirrorController::working() const {
    return state_ == State::Confirming || state_ == State::Connecting || state_ == State::Starting ||
           state_ == State::Stopping || state_ == State::Reconnecting;
}

void MirrorController::click(const ServerList::ServerInfo& chosen) {
    switch (state_) {
        case State::Idle:
            chosen_ = chosen;
            confirm();
            break;
        case State::Mirroring: stop(); break;
        case State::Stopping: break;
        default:
            qDebug() << "mirror: attempt cancelled in state" << state_;
            cancelAttempt();
            break;
    }
}

void MirrorController::receiverAnswered(const ServerList::ServerInfo& info) {
    if (state_ != State::Confirming || info.ip != chosen_.ip)
        return;
    confirmTimer_.stop();
    confirmed(info);
}

void MirrorController::stop() {
    switch (state_) {
        case State::Mirroring:
            setState(State::Stopping);
            worker_.run([engine = engine_] { return engine->stopMirror(); }, [this](int) { stopped(); });
            break;
        case State::Idle: break;
        case State::Stopping: stopAsked_ = true; break;  // a lost call is then not tried again
        default: cancelAttempt(); break;
    }
}

void MirrorController::confirm() {
    qDebug() << "mirror: confirming" << chosen_.ip;
    setState(State::Confirming);
    confirmTimer_.start();
    emit sweepRequested();
}

// Its port and mask may have changed since it was chosen.
void MirrorController::confirmed(const ServerList::ServerInfo& info) {
    qDebug() << "mirror: receiver answered again:" << info.ip;
    if (reconnecting_ && info.mask != chosen_.mask) {
        // Its PIN rule may have changed, or another host answers in its
        // name: the user decides with a click, which asks what is needed.
        qDebug() << "mirror: mask" << info.mask << "instead of" << chosen_.mask << "while reconnecting";
        giveUpReconnecting();
        return;
    }
    chosen_ = info;
    emit receiverConfirmed(info);
    if (lastMask_ == kNoMask) {
        lastMask_ = chosen_.mask;
    } else if (lastMask_ != chosen_.mask) {
        pin_.clear();
        lastMask_ = chosen_.mask;
    }
    if ((chosen_.mask & kServerMaskPinRequired) && pin_.isEmpty()) {
        askForPin(PinRequest::Needed);
        return;
    }
    logIn(pin_);
}

void MirrorController::askForPin(PinRequest why) {
    qDebug() << "mirror: asking for the PIN:" << why << "mask" << chosen_.mask;
    endReconnecting();  // the dialog says why; the user takes over
    setState(State::WaitingForPin);
    emit pinRequested(why);
}

void MirrorController::enterPin(const QString& pin) {
    if (state_ != State::WaitingForPin)
        return;
    if (pin.isEmpty()) {
        cancelAttempt();
        return;
    }
    qDebug() << "mirror: PIN entered";
    typedPin_ = pin;
    logIn(pin);
}

void MirrorController::logIn(const QString& pin) {
    setState(State::Connecting);
    const QByteArray ip = chosen_.ip.toLatin1();
    const quint16 port = chosen_.port;
    const bool withPin = chosen_.mask & kServerMaskPinRequired;
    const QByteArray pinText = pin.toUtf8();
    runForAttempt(
        [ip, port, withPin, pinText](StewardIntf* engine) {
            return withPin ? engine->login(ip.constData(), port, pinText.constData())
                           : engine->login(ip.constData(), port);
        },
        &MirrorController::loggedIn);
}

void MirrorController::loggedIn(int result) {
    qDebug() << "mirror: login result" << result;
    const QString typed = typedPin_;
    typedPin_.clear();
    if (result != 0) {
        const bool withPin = chosen_.mask & kServerMaskPinRequired;
        if (withPin && refusedByReceiver(result)) {
            // Typed wrong, or the receiver's PIN changed since it was
            // remembered: either way it is no use any more.
            pin_.clear();
            askForPin(PinRequest::Refused);
            return;
        }
        fail(refusedByReceiver(result) ? Failure::LoginRefused : Failure::Unreachable, result);
        return;
    }
    if (!typed.isEmpty())
        pin_ = typed;
    setState(State::Starting);
    const unsigned attempt = attempt_;
    runForAttempt(
        [this, attempt](StewardIntf* engine) {
            const int result = engine->startMirror();
            // Given up while the receiver answered: the call is not wanted.
            // On quit the engine goes instead, taking the call with it.
            if (result == 0 && attempt_ != attempt && !worker_.closed())
                engine->stopMirror();
            return result;
        },
        &MirrorController::started);
}

void MirrorController::started(int result) {
    qDebug() << "mirror: start result" << result;
    switch (result) {
        case 0:
            endReconnecting();
            setAnswering(true);
            setState(State::Mirroring);
            break;
        case kNoFreePlace: fail(Failure::ScreenFull, result); break;
        case kConnectionFailed: fail(Failure::Unreachable, result); break;
        case kMediaNotStarted: fail(Failure::MediaFailed, result); break;
        default: fail(Failure::CallRefused, result); break;
    }
}

void MirrorController::callEnded(Reason reason) {
    qDebug() << "mirror: call ended, reason" << reason << "in state" << state_;
    // While starting, the start's own result tells what happened.
    if (state_ != State::Mirroring)
        return;
    setState(State::Stopping);
    stopAsked_ = false;
    Failure failure = Failure::ConnectionLost;
    if (reason == kNoFreePlace)
        failure = Failure::ScreenFull;
    else if (reason == kHungUp)
        failure = Failure::HungUp;
    else if (reason == kMediaNotStarted)
        failure = Failure::ShareStopped;
    else if (!answering_)
        failure = Failure::StoppedAnswering;
    worker_.run([engine = engine_] { return engine->stopMirror(); },
                [this, failure, reason](int) {
                    // Neither end meant it: the receiver may be back in a moment.
                    if (reason == kConnectionFailed && !stopAsked_)
                        reconnect(failure, reason);
                    else
                        fail(failure, reason);
                });
}

void MirrorController::reconnect(Failure loss, int reason) {
    qDebug() << "mirror: connection lost (" << loss << "), trying again for" << reconnectBound_.interval() << "ms";
    reconnecting_ = true;
    loss_ = loss;
    lossReason_ = reason;
    retryPauseMs_ = kRetryFirstPauseMs;
    reconnectBound_.start();
    pauseBeforeRetry();
}

void MirrorController::pauseBeforeRetry() {
    setState(State::Reconnecting);
    retryTimer_.start(retryPauseMs_);
    retryPauseMs_ = std::min(2 * retryPauseMs_, kRetryLongestPauseMs);
}

void MirrorController::giveUpReconnecting() {
    const Failure loss = loss_;
    endReconnecting();
    fail(loss, lossReason_);
}

void MirrorController::endReconnecting() {
    reconnecting_ = false;
    retryTimer_.stop();
    reconnectBound_.stop();
}

void MirrorController::linkSilent(bool silent) {
    if (state_ != State::Mirroring)
        return;
    setAnswering(!silent);
}

void MirrorController::setAnswering(bool answering) {
    if (answering_ == answering)
        return;
    answering_ = answering;
    qDebug() << "mirror: receiver" << (answering ? "answers again" : "not answering");
    emit answeringChanged(answering);
}

void MirrorController::stopped() { setState(State::Idle); }

void MirrorController::setFullscreen(bool on) {
    if (state_ != State::Mirroring)
        return;
    worker_.run([engine = engine_, on] { on ? engine->requestFullscreen() : engine->exitFullscreen(); });
}

void MirrorController::setHold(Hold hold) {
    if (state_ != State::Mirroring || hold_ == hold)
        return;
    hold_ = hold;
    worker_.run([engine = engine_, hold] { engine->setHold(static_cast<int>(hold)); });
    emit holdChanged(hold);
}

void MirrorController::setMirrorMode(int mode) {
    worker_.run([engine = engine_, mode] { engine->setMirrorMode(mode); });
}

void MirrorController::setCaptureMode(bool changeDriven) {
    worker_.run([this, engine = engine_, changeDriven] {
        StreamerIntf* streamer = engine->streamer();
        if (streamer && !worker_.closed())
            streamer->setVideoMode(changeDriven);
    });
}

void MirrorController::setAudioDevice(int id) {
    worker_.run([engine = engine_, id] { engine->setAudioDevice(id); });
}

void MirrorController::setScreen(int index) {
    worker_.run([engine = engine_, index] { engine->setScreen(index); });
}

void MirrorController::setWindow(quint32 id) {
    worker_.run([engine = engine_, id] { return engine->setWindow(id); },
                [this](int result) {
                    if (result != 0)
                        emit windowRefused();
                });
}

void MirrorController::displayChanged() {
    worker_.run([engine = engine_] { engine->onDisplayChange(); });
}

void MirrorController::forgetPin() { pin_.clear(); }

void MirrorController::cancelAttempt() {
    endReconnecting();
    ++attempt_;
    confirmTimer_.stop();
    typedPin_.clear();
    setState(State::Idle);
}

void MirrorController::close() {
    endReconnecting();
    ++attempt_;
    confirmTimer_.stop();
    worker_.close();
}

void MirrorController::fail(Failure failure, int code) {
    ++attempt_;
    confirmTimer_.stop();
    if (reconnecting_ && worthRetrying(failure)) {
        qDebug() << "mirror: try failed (" << failure << code << "), again in" << retryPauseMs_ << "ms";
        pauseBeforeRetry();
        return;
    }
    endReconnecting();
    setState(State::Idle);
    emit failed(failure, code);
}

void MirrorController::setState(State state) {
    if (state_ == state)
        return;
    state_ = state;
    if (state != State::Mirroring && state != State::Stopping)
        answering_ = true;
    // The media library lets a hold go with the stream.
    const bool holdEnds = state != State::Mirroring && hold_ != Hold::None;
    if (holdEnds)
        hold_ = Hold::None;
    emit stateChanged(state);
    if (holdEnds)
        emit holdChanged(hold_);
}

void MirrorController::runForAttempt(std::function<int(StewardIntf*)> operation, void (MirrorController::*done)(int)) {
    const unsigned attempt = attempt_;
    worker_.run([engine = engine_, operation] { return operation(engine); },
                [this, attempt, done](int result) {
                    if (attempt == attempt_)
                        (this->*done)(result);
                    else
                        qDebug() << "mirror: the answer" << result << "of a given-up attempt changes nothing";
                });
}
