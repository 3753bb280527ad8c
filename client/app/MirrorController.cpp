#include "MirrorController.h"

#include <QDebug>

namespace {

constexpr Reason kNoFreePlace = -15;

}  // namespace

MirrorController::MirrorController(StewardIntf* engine, const ServerList& discovered, QObject* parent)
    : QObject(parent), engine_(engine), discovered_(discovered) {
    confirmTimer_.setSingleShot(true);
    confirmTimer_.setInterval(kConfirmDelayMs);
    connect(&confirmTimer_, &QTimer::timeout, this, &MirrorController::confirmed);
}

MirrorController::~MirrorController() = default;

bool MirrorController::working() const {
    return state_ == State::Confirming || state_ == State::Connecting || state_ == State::Starting ||
           state_ == State::Stopping;
}

void MirrorController::click(const ServerList::ServerInfo& chosen) {
    switch (state_) {
        case State::Idle:
            chosen_ = chosen;
            qDebug() << "mirror: confirming" << chosen_.ip;
            setState(State::Confirming);
            emit sweepRequested();
            confirmTimer_.start();
            break;
        case State::Mirroring: stop(); break;
        case State::Stopping: break;
        default:
            qDebug() << "mirror: attempt cancelled in state" << state_;
            cancelAttempt();
            break;
    }
}

void MirrorController::stop() {
    switch (state_) {
        case State::Mirroring:
            setState(State::Stopping);
            worker_.run([engine = engine_] { return engine->stopMirror(); }, [this](int) { stopped(); });
            break;
        case State::Idle:
        case State::Stopping: break;
        default: cancelAttempt(); break;
    }
}

void MirrorController::confirmed() {
    if (state_ != State::Confirming)
        return;
    const int found = discovered_.indexOfIp(chosen_.ip);
    qDebug() << "mirror: receiver found again at" << found << "of" << discovered_.count();
    if (found < 0) {
        // It did not answer the sweep: whatever else the list holds now is
        // not the receiver the user chose.
        fail(Failure::ReceiverNotFound);
        return;
    }
    chosen_ = discovered_.entry(found);
    emit receiverConfirmed(found);
    if (lastMask_ == kNoMask) {
        lastMask_ = chosen_.mask;
    } else if (lastMask_ != chosen_.mask) {
        pin_.clear();
        lastMask_ = chosen_.mask;
    }
    if ((chosen_.mask & kServerMaskPinRequired) && pin_.isEmpty()) {
        qDebug() << "mirror: asking for the PIN, mask" << chosen_.mask;
        setState(State::WaitingForPin);
        emit pinRequested();
        return;
    }
    logIn(pin_);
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
    const bool typed = !typedPin_.isEmpty();
    if (result != 0) {
        if (typed)
            pin_.clear();
        typedPin_.clear();
        fail(typed ? Failure::WrongPin : Failure::ReceiverNotFound);
        return;
    }
    if (typed)
        pin_ = typedPin_;
    typedPin_.clear();
    setState(State::Starting);
    const unsigned attempt = attempt_;
    runForAttempt(
        [this, attempt](StewardIntf* engine) {
            const int result = engine->startMirror();
            // Given up while the receiver answered: the call is not wanted.
            if (result == 0 && attempt_ != attempt)
                engine->stopMirror();
            return result;
        },
        &MirrorController::started);
}

void MirrorController::started(int result) {
    qDebug() << "mirror: start result" << result;
    if (result == 0)
        setState(State::Mirroring);
    else
        fail(result == kNoFreePlace ? Failure::ScreenFull : Failure::StartFailed);
}

void MirrorController::callEnded(Reason reason) {
    qDebug() << "mirror: call ended, reason" << reason << "in state" << state_;
    // While starting, the start's own result tells what happened.
    if (state_ != State::Mirroring)
        return;
    setState(State::Stopping);
    const Failure failure = reason == kNoFreePlace ? Failure::ScreenFull : Failure::CallEnded;
    worker_.run([engine = engine_] { return engine->stopMirror(); }, [this, failure](int) { fail(failure); });
}

void MirrorController::stopped() { setState(State::Idle); }

void MirrorController::setFullscreen(bool on) {
    if (state_ != State::Mirroring)
        return;
    worker_.run([engine = engine_, on] { on ? engine->requestFullscreen() : engine->exitFullscreen(); });
}

void MirrorController::setMirrorMode(int mode) {
    worker_.run([engine = engine_, mode] { engine->setMirrorMode(mode); });
}

void MirrorController::setCaptureMode(bool changeDriven) {
    worker_.run([engine = engine_, changeDriven] {
        if (StreamerIntf* streamer = engine->streamer())
            streamer->setVideoMode(changeDriven);
    });
}

void MirrorController::setAudioDevice(int id) {
    worker_.run([engine = engine_, id] { engine->setAudioDevice(id); });
}

void MirrorController::setScreen(int index) {
    worker_.run([engine = engine_, index] { engine->setScreen(index); });
}

void MirrorController::displayChanged() {
    worker_.run([engine = engine_] { engine->onDisplayChange(); });
}

void MirrorController::forgetPin() { pin_.clear(); }

void MirrorController::cancelAttempt() {
    ++attempt_;
    confirmTimer_.stop();
    typedPin_.clear();
    setState(State::Idle);
}

void MirrorController::fail(Failure failure) {
    ++attempt_;
    setState(State::Idle);
    emit failed(failure);
}

void MirrorController::setState(State state) {
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged(state);
}

void MirrorController::runForAttempt(std::function<int(StewardIntf*)> operation, void (MirrorController::*done)(int)) {
    const unsigned attempt = attempt_;
    worker_.run([engine = engine_, operation] { return operation(engine); },
                [this, attempt, done](int result) {
                    if (attempt == attempt_)
                        (this->*done)(result);
                });
}
