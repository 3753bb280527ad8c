#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

class EventLog;

// Keeps a sender from trying every casting PIN. After five wrong PINs from
// one address, logins from it are refused without their PIN being looked
// at: for the first lock's time (30 s by default), twice as long for each
// further wrong PIN, ten minutes at most. A right PIN clears the address.
// Addresses, not connections, are counted, so reconnecting gains nothing;
// at most 1024 are followed (the one wrong longest ago makes room), so a
// flood of addresses cannot grow the table. The wrong PINs of all
// addresses are counted as well, so that a receiver can change its PIN
// before a guesser that moves from address to address gets far. Each lock
// and its end are events; the PIN never is. GUI thread.
class PinGuard : public QObject {
    Q_OBJECT

public:
    static constexpr int kFreeTries = 5;
    static constexpr qint64 kLongestLockMs = 10 * 60 * 1000;
    static constexpr int kMaxAddresses = 1024;

    PinGuard(int firstLockMs, EventLog& events, QObject* parent = nullptr);

    // Whether a login from peer is refused now, whatever its PIN.
    bool locked(const QHostAddress& peer) const;
    // The PIN of a login from peer was checked.
    void checked(const QHostAddress& peer, bool right);
    // The PIN changed: the wrong ones so far were guesses at the old one.
    void restartCount() { wrongSinceRestart_ = 0; }

signals:
    // The fifth wrong PIN of all addresses together since the count
    // restarted; counting starts again.
    void guessesPiledUp();

private:
    struct Address {
        int wrongPins = 0;
        quint64 lastWrong = 0;     // the number of its last wrong PIN
        qint64 lockedUntilMs = 0;  // 0: not locked
    };

    void countWrong(const QHostAddress& peer);
    void makeRoom();
    qint64 lockMs(int wrongPins) const;
    void endLockIfDue(const QHostAddress& peer, Address& address);
    void endDueLocks();
    void watchNextLockEnd();
    qint64 now() const { return clock_.elapsed(); }

    const qint64 firstLockMs_;
    EventLog& events_;
    QElapsedTimer clock_;
    QTimer lockEnd_;
    QHash<QHostAddress, Address> addresses_;
    quint64 wrongPins_ = 0;  // all so far: numbers them, so the oldest is known
    int wrongSinceRestart_ = 0;
};
