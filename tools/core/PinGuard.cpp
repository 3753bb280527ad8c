/*
 * Counts wrong PINs per address and, from the fifth on, turns each into a timed lock measured on a
 * monotonic clock. One single-shot timer serves all locks: it is aimed at the earliest end, and
 * aimed again whenever a lock is set or the timer fires. A due lock is also ended when its address
 * is next checked, so its pinUnlocked event comes before the entry is erased or locked anew.
 */
#include "PinGuard.h"

#include "EventLog.h"

#include <algorithm>

PinGuard::PinGuard(int firstLockMs, EventLog& events, QObject* parent)
    : QObject(parent), firstLockMs_(firstLockMs), events_(events) {
    clock_.start();
    lockEnd_.setSingleShot(true);
    // Never early: the event that a lock ended must find it ended.
    lockEnd_.setTimerType(Qt::PreciseTimer);
    connect(&lockEnd_, &QTimer::timeout, this, &PinGuard::endDueLocks);
}

bool PinGuard::locked(const QHostAddress& peer) const {
    const auto it = addresses_.constFind(peer);
    return it != addresses_.cend() && it->lockedUntilMs > now();
}

void PinGuard::checked(const QHostAddress& peer, bool right) {
    if (!right) {
        countWrong(peer);
        return;
    }
    const auto it = addresses_.find(peer);
    if (it == addresses_.end())
        return;
    endLockIfDue(peer, *it);
    addresses_.erase(it);
}

void PinGuard::countWrong(const QHostAddress& peer) {
    // Only a new address needs room; a known one must not push another out.
    if (!addresses_.contains(peer))
        makeRoom();
    Address& address = addresses_[peer];
    endLockIfDue(peer, address);
    ++address.wrongPins;
    address.lastWrong = ++wrongPins_;
    if (address.wrongPins >= kFreeTries) {
        const qint64 ms = lockMs(address.wrongPins);
        address.lockedUntilMs = now() + ms;
        events_.write(QStringLiteral("pinLocked"),
                      {{"peer", peer.toString()}, {"wrongPins", address.wrongPins}, {"lockMs", ms}});
        watchNextLockEnd();
    }
    // This count runs across addresses, and is zeroed before the signal so that a directly
    // connected slot finds it already restarted.
    if (++wrongSinceRestart_ >= kFreeTries) {
        wrongSinceRestart_ = 0;
        emit guessesPiledUp();
    }
}

// Drops the address whose last wrong PIN is the oldest when the table is full.
void PinGuard::makeRoom() {
    if (addresses_.size() < kMaxAddresses)
        return;
    const auto oldest = std::min_element(addresses_.begin(), addresses_.end(),
                                         [](const Address& a, const Address& b) { return a.lastWrong < b.lastWrong; });
    addresses_.erase(oldest);
}

// With a first lock of 30 s, the fifth wrong PIN gives 30 s, the sixth 60 s, the ninth 480 s, and
// the tenth 960 s, cut to 600 s. Doubling stops at the limit, so a large count cannot overflow.
qint64 PinGuard::lockMs(int wrongPins) const {
    qint64 ms = firstLockMs_;
    for (int beyond = wrongPins - kFreeTries; beyond > 0 && ms < kLongestLockMs; --beyond)
        ms *= 2;
    return std::min(ms, kLongestLockMs);
}

// The wrong count outlives the lock, so one more wrong PIN locks the address again at once.
void PinGuard::endLockIfDue(const QHostAddress& peer, Address& address) {
    if (address.lockedUntilMs == 0 || address.lockedUntilMs > now())
        return;
    address.lockedUntilMs = 0;
    events_.write(QStringLiteral("pinUnlocked"), {{"peer", peer.toString()}});
}

void PinGuard::endDueLocks() {
    for (auto it = addresses_.begin(); it != addresses_.end(); ++it)
        endLockIfDue(it.key(), *it);
    watchNextLockEnd();
}

void PinGuard::watchNextLockEnd() {
    qint64 next = 0;
    for (const Address& address : qAsConst(addresses_)) {
        if (address.lockedUntilMs != 0 && (next == 0 || address.lockedUntilMs < next))
            next = address.lockedUntilMs;
    }
    if (next == 0)
        lockEnd_.stop();
    else
        lockEnd_.start(static_cast<int>(std::max<qint64>(0, next - now())));
}
