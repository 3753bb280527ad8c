/*
 * Plays the engine from plain fields: a call is noted in the log where the client's use of it
 * matters, then answered from what the test has set. Sweeps report receivers through notify_
 * before they return, on the caller's thread. login, startMirror and stopMirror first pass through
 * waitForRelease, where hold, release and the destructor meet under one mutex: a test holds an
 * operation before the client starts it, and releases it later or destroys the engine.
 */
#include "FakeSteward.h"

#include <algorithm>
#include <cstring>

_ServerInfo FakeSteward::receiver(const char* ip, const char* name, uint32_t version, uint32_t mask, uint16_t port) {
    _ServerInfo info{};
    strncpy(info.ip, ip, sizeof info.ip - 1);
    strncpy(info.name, name, sizeof info.name - 1);
    strncpy(info.serial, (std::string("SN-") + ip).c_str(), sizeof info.serial - 1);
    info.port = port;
    info.version = version;
    info.mask = mask;
    return info;
}

int FakeSteward::startServerDetecting() {
    calls_.add(QStringLiteral("startServerDetecting"));
    if (!answersSweeps)
        return 0;
    for (const _ServerInfo& info : receivers)
        notify_->onServerDetected(&info);
    return 0;
}

int FakeSteward::stopServerDetecting() {
    calls_.add(QStringLiteral("stopServerDetecting"));
    return 0;
}

int FakeSteward::detectServer(const _ServerInfo* host) {
    calls_.add(QStringLiteral("detectServer %1").arg(QString::fromUtf8(host->ip)));
    if (!answersSweeps)
        return 0;
    for (const _ServerInfo& info : receivers) {
        if (strcmp(info.ip, host->ip) == 0)
            notify_->onServerDetected(&info);
    }
    return 0;
}

// The call is logged before the wait, so a test can see that a held login has begun. A nonzero
// loginResult wins over the PIN check.
int FakeSteward::login(const char* ip, unsigned short port, const char* pin) {
    calls_.add(QStringLiteral("login %1 %2 %3").arg(QString::fromUtf8(ip)).arg(port).arg(QString::fromUtf8(pin)));
    if (!waitForRelease(QStringLiteral("login")))
        return -1;
    if (loginResult != 0)
        return loginResult;
    if (!acceptedPin.isEmpty() && acceptedPin != QString::fromUtf8(pin))
        return -3;
    return 0;
}

// Goes through the same log, wait and checks with an empty PIN, so it fails with -3 once
// acceptedPin is set.
int FakeSteward::login(const char* ip, unsigned short port) { return login(ip, port, ""); }

int FakeSteward::setHold(int hold) {
    calls_.add(QStringLiteral("setHold %1").arg(hold));
    return 0;
}

int FakeSteward::windowCount() {
    calls_.add(QStringLiteral("windowCount"));
    return windowChoiceValue == kWindowsListed ? windows.size() : 0;
}

int FakeSteward::windowInfo(int index, _WindowInfo* info) {
    if (windowChoiceValue != kWindowsListed || index < 0 || index >= windows.size())
        return -1;
    const Window& window = windows[index];
    *info = _WindowInfo{};
    info->id = window.id;
    qstrncpy(info->title, window.title.toUtf8().constData(), sizeof info->title);
    if (window.iconArgb != 0) {
        info->iconSize = window.iconSize;
        std::fill(info->icon, info->icon + window.iconSize * window.iconSize, window.iconArgb);
    }
    return 0;
}

// The attempt is recorded even when no windows are offered and the answer is -1.
int FakeSteward::setWindow(uint32_t id) {
    calls_.add(QStringLiteral("setWindow %1").arg(id));
    return windowChoiceValue == kWindowsNone ? -1 : int(setWindowResult);
}

int FakeSteward::screenName(int index, char* name) {
    if (index < 0 || index >= screenNames.size())
        return -1;
    qstrncpy(name, screenNames[index].toUtf8().constData(), 128);
    return 0;
}

int FakeSteward::modeSettings(int mode, _EncoderSettings* settings) {
    if (mode < 1 || mode > modes.size())
        return -1;
    *settings = modes[mode - 1];
    return 0;
}

int FakeSteward::setMirrorMode(int mode) {
    calls_.add(QStringLiteral("setMirrorMode %1").arg(mode));
    return 0;
}

int FakeSteward::onDisplayChange() {
    calls_.add(QStringLiteral("onDisplayChange"));
    return 0;
}

int FakeSteward::screenCount() {
    calls_.add(QStringLiteral("screenCount"));
    return screens;
}

int FakeSteward::setScreen(int index) {
    calls_.add(QStringLiteral("setScreen %1").arg(index));
    return 0;
}

int FakeSteward::audioDeviceCount() {
    calls_.add(QStringLiteral("audioDeviceCount"));
    return audioDevices.size();
}

int FakeSteward::audioDeviceName(int index, char* name) {
    calls_.add(QStringLiteral("audioDeviceName %1").arg(index));
    if (index < 0 || index >= audioDevices.size())
        return -1;
    // Cut to 127 bytes so that the terminator still fits a 128-byte buffer, which the caller must
    // provide.
    QByteArray utf8 = audioDevices[index].toUtf8().left(127);
    memcpy(name, utf8.constData(), static_cast<size_t>(utf8.size()));
    name[utf8.size()] = '\0';
    return 0;
}

int FakeSteward::setAudioDevice(int id) {
    calls_.add(QStringLiteral("setAudioDevice %1").arg(id));
    return 0;
}

int FakeSteward::startMirror() {
    calls_.add(QStringLiteral("startMirror"));
    if (!waitForRelease(QStringLiteral("startMirror")))
        return -1;
    return startResult;
}

int FakeSteward::stopMirror() {
    calls_.add(QStringLiteral("stopMirror"));
    return waitForRelease(QStringLiteral("stopMirror")) ? 0 : -1;
}

int FakeSteward::requestFullscreen() {
    calls_.add(QStringLiteral("requestFullscreen"));
    return 0;
}

int FakeSteward::exitFullscreen() {
    calls_.add(QStringLiteral("exitFullscreen"));
    return 0;
}

void FakeSteward::hold(const QString& operation) {
    std::lock_guard<std::mutex> lock(lock_);
    held_ << operation;
}

void FakeSteward::release(const QString& operation) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        held_.removeAll(operation);
    }
    // Wakes every waiter, since different operations share this condition; those still held go
    // back to waiting.
    released_.notify_all();
}

FakeSteward::~FakeSteward() {
    std::unique_lock<std::mutex> lock(lock_);
    closing_ = true;
    released_.notify_all();
    // The wait gives up the mutex, which lets the woken operations leave. Members may only be
    // destroyed once waiting_ is 0.
    left_.wait(lock, [this] { return waiting_ == 0; });
}

bool FakeSteward::waitForRelease(const QString& operation) {
    std::unique_lock<std::mutex> lock(lock_);
    ++waiting_;
    // Running out the 10 s is not a failure: the operation then goes on as if released, and only
    // closing_ turns it into -1.
    released_.wait_for(lock, std::chrono::seconds(10), [&] { return closing_ || !held_.contains(operation); });
    --waiting_;
    // Notified with the mutex still held, so the destructor cannot go on until this thread has
    // read closing_ and let go of the lock.
    left_.notify_all();
    return !closing_;
}

QStringList FakeSteward::callsStartingWith(const QString& prefix) const {
    QStringList matching;
    for (const QString& call : calls()) {
        if (call.startsWith(prefix))
            matching << call;
    }
    return matching;
}
