// Guessing the casting PIN: the receivers' guard on its own (how long a
// lock lasts, how many addresses it follows, when wrong PINs of all
// addresses pile up), and the emulator on emulated host 1 refusing an
// address that gave five wrong PINs while another host still logs in.
#include "EventLog.h"
#include "PinGuard.h"
#include "SignallingClient.h"
#include "EmulatorProcess.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The guard's events, kept in memory.
class RecordedEvents {
public:
    RecordedEvents() : file_(::open_memstream(&data_, &size_)), log_(file_) {}
    ~RecordedEvents() {
        std::fclose(file_);
        std::free(data_);
    }
    RecordedEvents(const RecordedEvents&) = delete;
    RecordedEvents& operator=(const RecordedEvents&) = delete;

    EventLog& log() { return log_; }

    // The events of that name so far, in order.
    QList<QJsonObject> named(const QString& event) {
        std::fflush(file_);
        QList<QJsonObject> found;
        for (const QByteArray& line : QByteArray(data_, static_cast<int>(size_)).split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.value("event") == event)
                found << object;
        }
        return found;
    }

    // The lengths of the locks so far.
    std::vector<qint64> lockLengths() {
        std::vector<qint64> lengths;
        for (const QJsonObject& lock : named("pinLocked"))
            lengths.push_back(static_cast<qint64>(lock.value("lockMs").toDouble()));
        return lengths;
    }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    std::FILE* file_;
    EventLog log_;
};

void wrongPins(PinGuard& guard, const QHostAddress& peer, int count) {
    for (int i = 0; i < count; ++i)
        guard.checked(peer, false);
}

TEST(PinGuardRules, LocksDoubleUpToTenMinutesAndARightPinClearsTheAddress) {
    RecordedEvents events;
    PinGuard guard(30000, events.log());
    const QHostAddress guesser(QStringLiteral("192.0.2.1"));
    const QHostAddress other(QStringLiteral("192.0.2.12"));
    wrongPins(guard, guesser, 4);
    EXPECT_FALSE(guard.locked(guesser));
    wrongPins(guard, guesser, 8);
    EXPECT_EQ(events.lockLengths(),
              (std::vector<qint64>{30000, 60000, 120000, 240000, 480000, 600000, 600000, 600000}));
    EXPECT_EQ(events.named("pinLocked").first().value("wrongPins").toInt(), 5);
    EXPECT_EQ(events.named("pinLocked").first().value("peer").toString(), guesser.toString());
    EXPECT_TRUE(guard.locked(guesser));
    EXPECT_FALSE(guard.locked(other));

    guard.checked(guesser, true);
    EXPECT_FALSE(guard.locked(guesser));
    wrongPins(guard, guesser, 4);
    EXPECT_FALSE(guard.locked(guesser));
    guard.checked(guesser, false);
    EXPECT_TRUE(guard.locked(guesser));
    EXPECT_EQ(events.lockLengths().back(), 30000);
}

// A flood of addresses, each with a wrong PIN, pushes out the one whose
// last wrong PIN is the oldest; the latest are still counted.
TEST(PinGuardRules, FollowsAtMostItsAddressesDroppingTheOldest) {
    RecordedEvents events;
    PinGuard guard(30000, events.log());
    const QHostAddress first(QStringLiteral("198.51.100.7"));
    wrongPins(guard, first, 5);
    ASSERT_TRUE(guard.locked(first));
    QHostAddress latest;
    for (int i = 1; i <= PinGuard::kMaxAddresses; ++i) {
        latest = QHostAddress(QStringLiteral("2001:db8::%1").arg(i, 0, 16));
        guard.checked(latest, false);
    }
    EXPECT_FALSE(guard.locked(first));
    wrongPins(guard, latest, 4);
    EXPECT_TRUE(guard.locked(latest));
    EXPECT_EQ(events.named("pinLocked").size(), 2);
}

TEST(PinGuardRules, EveryFifthWrongPinOfAllAddressesPilesUp) {
    RecordedEvents events;
    PinGuard guard(30000, events.log());
    QSignalSpy piledUp(&guard, &PinGuard::guessesPiledUp);
    const QHostAddress a(QStringLiteral("192.0.2.1")), b(QStringLiteral("192.0.2.12")), c(QStringLiteral("192.0.2.13"));
    for (const QHostAddress& peer : {a, b, c, a})
        guard.checked(peer, false);
    guard.checked(c, true);  // a right PIN is no guess
    EXPECT_EQ(piledUp.count(), 0);
    guard.checked(b, false);
    EXPECT_EQ(piledUp.count(), 1);
    EXPECT_FALSE(guard.locked(a) || guard.locked(b) || guard.locked(c));

    // A new PIN: the guesses at the old one no longer count.
    wrongPins(guard, c, 4);
    guard.restartCount();
    wrongPins(guard, a, 4);
    EXPECT_EQ(piledUp.count(), 1);
    guard.checked(b, false);
    EXPECT_EQ(piledUp.count(), 2);
}

constexpr const char* kReceiverIp = "192.0.2.11";  // emulated host 1
constexpr uint16_t kPort = 8080;
constexpr int kNoAnswer = 999;
const std::string kPin = "4711";
const QStringList kOnHost1 = {QStringLiteral(TAVI_TEST_SUPPORT_DIR "/on-host"), QStringLiteral("1")};

std::string wrongPin(int i) { return QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')).toStdString(); }

int loginResult(SignallingClient& sender, const std::string& pin) {
    const auto response = sender.login(pin);
    return response ? response->result : kNoAnswer;
}

// This test's own address, as the receiver sees it.
QString guesserIp() { return qEnvironmentVariable("TAVI_CLIENT_IP"); }

void guessWrong(SignallingClient& guesser, int count) {
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(loginResult(guesser, wrongPin(i)), -1);
}

TEST(PinLock, FiveWrongPinsLockTheAddressAcrossConnectionsButNoOtherHost) {
    EmulatorProcess emulator({"--pin", QString::fromStdString(kPin)}, kOnHost1);
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    {
        SignallingClient guesser;
        ASSERT_TRUE(guesser.connectTo(kReceiverIp, kPort));
        guessWrong(guesser, 5);
    }
    const QJsonObject lock = emulator.waitFor("pinLocked");
    ASSERT_FALSE(lock.isEmpty());
    EXPECT_EQ(lock.value("peer").toString(), guesserIp());
    EXPECT_EQ(lock.value("wrongPins").toInt(), 5);
    EXPECT_EQ(lock.value("lockMs").toInt(), 30000);
    EXPECT_FALSE(QJsonDocument(lock).toJson().contains(kPin.c_str()));
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(emulator.waitFor("login").contains("locked")) << "login " << i << " was not checked";

    // Reconnected, even the right PIN is refused as a wrong one is, and
    // no call can be set up.
    SignallingClient again;
    ASSERT_TRUE(again.connectTo(kReceiverIp, kPort));
    const auto refused = again.login(kPin);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result, -1);
    const QJsonObject refusedEvent = emulator.waitFor("login");
    EXPECT_TRUE(refusedEvent.value("locked").toBool());
    EXPECT_EQ(refusedEvent.value("result").toInt(), -1);
    const auto setup = again.setup({refused->loginId, 1}, "PC");
    ASSERT_TRUE(setup);
    EXPECT_NE(setup->result, 0);

    SignallingClient neighbour;
    ASSERT_TRUE(neighbour.connectFromHost(2, kReceiverIp, kPort));
    EXPECT_EQ(loginResult(neighbour, kPin), 0);
    EXPECT_FALSE(emulator.waitFor("login").contains("locked"));
}

// The end of each lock is an event: the test waits for it, never for a
// time of its own.
TEST(PinLock, TheLockEndsAfterItsTimeAndTheNextIsTwiceAsLong) {
    EmulatorProcess emulator({"--pin", QString::fromStdString(kPin), "--pin-lock-ms", "300"}, kOnHost1);
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    SignallingClient guesser;
    ASSERT_TRUE(guesser.connectTo(kReceiverIp, kPort));
    const auto lockOf = [&](int wrongPins) {
        return static_cast<int>(
            emulator.waitFor("pinLocked", field("wrongPins", wrongPins)).value("lockMs").toDouble(-1));
    };

    guessWrong(guesser, 5);
    EXPECT_EQ(lockOf(5), 300);
    ASSERT_FALSE(emulator.waitFor("pinUnlocked", field("peer", guesserIp())).isEmpty());
    guessWrong(guesser, 1);
    EXPECT_EQ(lockOf(6), 600);
    ASSERT_FALSE(emulator.waitFor("pinUnlocked", field("peer", guesserIp())).isEmpty());

    // The right PIN once the lock ended: in, and the count starts again.
    EXPECT_EQ(loginResult(guesser, kPin), 0);
    guessWrong(guesser, 5);
    EXPECT_EQ(lockOf(5), 300);
    for (int i = 0; i < 12; ++i)
        EXPECT_FALSE(emulator.waitFor("login").contains("locked")) << "login " << i << " was not checked";
}

}  // namespace
