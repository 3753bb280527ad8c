// The emulator's signalling side against a scripted sender: login and PIN,
// call admission, the receiver's own requests, and robustness against bad
// input.
#include "TestCall.h"

#include <QJsonDocument>
#include <QThread>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <random>

namespace {

constexpr const char* kIp = "127.0.0.1";
constexpr uint16_t kPort = 8080;

// A failed connect is recorded but does not stop the test, since GoogleTest's ASSERT macros cannot
// be used in a function that returns a value.
std::unique_ptr<SignallingClient> connected() {
    auto client = std::make_unique<SignallingClient>();
    EXPECT_TRUE(client->connectTo(kIp, kPort));
    return client;
}

// A sender asking to be shown full screen, as the engine does.
cm::ModifyCallRqst fullScreenRequest(const cm::CallBase& call, uint32_t mode) {
    cm::ModifyCallRqst modify;
    modify.call = call;
    modify.media = cm::clientMediaDesp();
    modify.media.format2.mode = mode;
    // The request for full screen travels in the size fields: both hold the marker instead of a
    // number of pixels.
    modify.media.format2.width = modify.media.format2.height = cm::kFullscreenOn;
    return modify;
}

// On a decoding failure the test is marked as failed and the caller still gets a body to compare,
// so follow-up failures may appear beside the first one.
cm::CallMediaBody decodeCallMedia(const SignallingClient::Message& message) {
    cm::CallMediaBody body;
    EXPECT_EQ(cm::decodeCallMediaBody(message.body.data(), message.body.size(), &body), 0);
    return body;
}

cm::CallBase decodeCallOnly(const SignallingClient::Message& message) {
    cm::CallOnlyBody body;
    EXPECT_EQ(cm::decodeCallOnlyBody(message.body.data(), message.body.size(), &body), 0);
    return body.call;
}

// The title becomes part of the test's name, so it may hold only letters, digits and underscores
// and must differ from case to case. The result is the one expected in both the response and the
// event.
struct LoginCase {
    const char* title;
    QStringList arguments;
    std::string pin;
    int32_t result;
};

class Login : public ::testing::TestWithParam<LoginCase> {};

// Each case starts an emulator with its own arguments, then compares three views of the same
// login: the response, the emulator's event, and whether a call can be set up afterwards.
TEST_P(Login, ChecksThePinWithoutRevealingIt) {
    const LoginCase& c = GetParam();
    EmulatorProcess emulator(c.arguments);
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    auto client = connected();
    const auto response = client->login(c.pin);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result, c.result);
    if (c.result == 0) {
        EXPECT_NE(response->loginId, 0u);
    }

    const QJsonObject event = emulator.waitFor("login");
    EXPECT_EQ(event.value("result").toInt(), c.result);
    EXPECT_EQ(event.value("user").toString(), "pc-client");
    EXPECT_EQ(event.value("pinGiven").toBool(), !c.pin.empty());
    // Searching for an empty text would always succeed, so the leak check runs only when a PIN was
    // given. It looks through the whole serialised event, so a PIN in an unexpected field is found
    // too.
    if (!c.pin.empty()) {
        EXPECT_FALSE(QJsonDocument(event).toJson().contains(c.pin.c_str()));
    }
    // Only a successful login may set up calls.
    const auto setup = client->setup({response->loginId, 1}, "PC");
    ASSERT_TRUE(setup);
    // The set-up is tried after a refused login as well. With PIN 9999 against 1234 the login
    // gives -1, and the set-up must then be answered with something other than 0.
    EXPECT_EQ(setup->result == 0, c.result == 0);
}

// The last case shows that the refusal code follows the command line: 0000 against 1234 gives -9
// because --wrong-pin-result says so, where the plain wrong PIN gives -1. The fifth shows that a
// PIN nobody asked for does no harm.
INSTANTIATE_TEST_SUITE_P(
    Pin, Login,
    ::testing::Values(LoginCase{"right", {"--pin", "1234"}, "1234", 0},
                      LoginCase{"wrong", {"--pin", "1234"}, "9999", -1},
                      LoginCase{"missing", {"--pin", "1234"}, "", -1}, LoginCase{"notAskedFor", {}, "", 0},
                      LoginCase{"givenThoughNotAskedFor", {}, "5555", 0},
                      LoginCase{"chosenRefusal", {"--pin", "1234", "--wrong-pin-result", "-9"}, "0000", -9}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return info.param.title; });

TEST(Setup, NamesTheMediaPortsAndRefusesCallsBeyondThePlaces) {
    EmulatorProcess emulator({"--places", "2"});
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    // These two calls fill both places, which the refusal of the third depends on.
    TestCall first = TestCall::setUp(emulator, "first");
    TestCall second = TestCall::setUp(emulator, "second");
    ASSERT_NE(first.id(), second.id());

    auto third = connected();
    const auto login = third->login("");
    ASSERT_TRUE(login);
    const cm::CallBase call{login->loginId, 1};
    // The refusal arrives as an ordinary response, and the connection and its login stay usable:
    // the same call is proposed again below once a place is free.
    auto refused = third->setup(call, "third");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result, -15);
    EXPECT_EQ(emulator.waitFor("setup", field("device", "third")).value("result").toInt(), -15);

    // A hang-up frees the place, and the ports the sender is told are those
    // the emulator listens on: screen at endpoint 2, sound at endpoint 1.
    ASSERT_TRUE(first.client->send(cm::HangupCallRqst{{first.base}}));
    // The hang-up and the next set-up travel on different connections, so nothing orders them.
    // Waiting for the event makes sure the place is free before the third sender tries again.
    ASSERT_TRUE(emulator.arrives("hangup", field("call", first.id()), 5000));
    const auto accepted = third->setup(call, "third");
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->result, 0);
    EXPECT_EQ(accepted->call.loginId, call.loginId);
    EXPECT_EQ(accepted->call.callNo, call.callNo);
    // The first two set-ups had result 0 as well; the device check relies on their events having
    // been taken already by TestCall::setUp.
    const QJsonObject event = emulator.waitFor("setup", field("result", 0));
    EXPECT_EQ(event.value("device").toString(), "third");
    EXPECT_EQ(event.value("deviceIp").toString(), "127.0.0.1");
    EXPECT_EQ(event.value("deviceMac").toString(), "00-00-00-00-00-00");
    EXPECT_EQ(event.value("deviceKind").toInt(), 5);
    EXPECT_EQ(event.value("type").toInt(), 3);
    EXPECT_EQ(event.value("mode").toInt(), 2);
    // Only the low 16 bits are compared, as a port number needs no more and the wider field may
    // carry something above them.
    EXPECT_EQ(accepted->media.endpoint2.port & 0xFFFF, uint32_t(event.value("videoPort").toInt()));
    EXPECT_EQ(accepted->media.endpoint1.port & 0xFFFF, uint32_t(event.value("audioPort").toInt()));
    EXPECT_NE(event.value("videoPort"), event.value("audioPort"));
}

TEST(Setup, IsRefusedBeforeLoginAndForAnotherSessionsLoginId) {
    EmulatorProcess emulator({});
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    auto client = connected();
    // No login has taken place on this connection, so the id 1001 was not given to it. The refusal
    // must be a proper response, not silence or a closed connection.
    const auto early = client->setup({1001, 1}, "early");
    ASSERT_TRUE(early);
    EXPECT_NE(early->result, 0);

    const auto login = client->login("");
    ASSERT_TRUE(login);
    // One above the id just received is an id this session does not own, though the session itself
    // is logged in.
    const auto foreign = client->setup({login->loginId + 1, 1}, "foreign");
    ASSERT_TRUE(foreign);
    EXPECT_NE(foreign->result, 0);
}

TEST(Requests, ConnectAndModifyOfTheSenderAreReported) {
    EmulatorProcess emulator({});
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    TestCall sender = TestCall::setUp(emulator, "PC");

    cm::ConnectCallRqst connect;
    connect.call = sender.base;
    connect.media = cm::clientMediaDesp();
    // These fields replace the defaults with distinct numbers, so a mix-up of two of them would
    // show in the event checks below.
    connect.media.format2.formatId = 12;
    connect.media.format2.formatParam = 96;
    connect.media.format2.width = 1920;
    connect.media.format2.height = 1080;
    connect.media.format2.frameRate = 30;
    connect.media.format2.maxBitrate = 8000;
    ASSERT_TRUE(sender.client->send(connect));
    const QJsonObject connected = emulator.waitFor("connect");
    EXPECT_EQ(connected.value("call").toInt(), sender.id());
    EXPECT_EQ(connected.value("width").toInt(), 1920);
    EXPECT_EQ(connected.value("height").toInt(), 1080);
    EXPECT_EQ(connected.value("frameRate").toInt(), 30);
    EXPECT_EQ(connected.value("maxBitrate").toInt(), 8000);
    EXPECT_EQ(connected.value("formatId").toInt(), 12);

    ASSERT_TRUE(sender.client->send(fullScreenRequest(sender.base, 1)));
    const QJsonObject modified = emulator.waitFor("modify", field("origin", "sender"));
    EXPECT_EQ(modified.value("mode").toInt(), 1);
    // The full-screen marker sent as width shows up in the event as -1, next to the decoded
    // fullScreen flag.
    EXPECT_EQ(modified.value("width").toInt(), -1);
    EXPECT_TRUE(modified.value("fullScreen").toBool());
}

// Drives the opposite direction: a command given to the emulator must come out at the sender as a
// message naming its call, and the same connection is used from the first command to the final
// login.
TEST(Requests, CommandsReachTheSenderAsTheReceiversMessages) {
    EmulatorProcess emulator({});
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    TestCall sender = TestCall::setUp(emulator, "PC");
    const QString call = QString::number(sender.id());

    struct Switch {
        const char* command;
        uint32_t size;
    };
    // Both commands produce the same kind of message; only the marker in width and height tells on
    // from off.
    for (const Switch& s : {Switch{"on", cm::kFullscreenOn}, Switch{"off", cm::kFullscreenOff}}) {
        SCOPED_TRACE(s.command);
        emulator.command("fullscreen " + call + " " + s.command);
        const auto message = sender.client->receive(cm::kModifyCallRqst);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->header.bodyLength, cm::kCallMediaBodySize);
        const cm::CallMediaBody body = decodeCallMedia(*message);
        EXPECT_EQ(body.call, sender.base);
        EXPECT_EQ(body.media.format2.width, s.size);
        EXPECT_EQ(body.media.format2.height, s.size);
        // The mode must stay at 2, which is what the set-up proposed by default, so switching the
        // screen does not alter it.
        EXPECT_EQ(body.media.format2.mode, 2u);
    }

    emulator.command("iframe " + call);
    const auto keyFrame = sender.client->receive(cm::kIFrameRqst);
    ASSERT_TRUE(keyFrame);
    EXPECT_EQ(keyFrame->header.bodyLength, cm::kCallBaseSize);
    EXPECT_EQ(decodeCallOnly(*keyFrame), sender.base);
    EXPECT_EQ(emulator.waitFor("keyFrameRequest").value("cause").toString(), "command");

    emulator.command("hangup " + call);
    const auto hangup = sender.client->receive(cm::kHangupCallRqst);
    ASSERT_TRUE(hangup);
    EXPECT_EQ(decodeCallOnly(*hangup), sender.base);
    EXPECT_EQ(emulator.waitFor("hangup").value("origin").toString(), "receiver");

    // The call is gone; the connection stays.
    emulator.command("iframe " + call);
    EXPECT_TRUE(emulator.arrives("error", {}, 5000));
    EXPECT_TRUE(sender.client->login(""));
}

TEST(Requests, FullScreenGoesToOneSenderAtATime) {
    EmulatorProcess emulator({});
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    TestCall first = TestCall::setUp(emulator, "first");
    TestCall second = TestCall::setUp(emulator, "second");
    emulator.command(QStringLiteral("fullscreen %1 on").arg(first.id()));
    // This takes the message that switches the first sender on. Left unread, it would be mistaken
    // below for the one that switches it off.
    ASSERT_TRUE(first.client->receive(cm::kModifyCallRqst));

    // The second sender asks for full screen itself; the first is told it
    // is back in the split view.
    ASSERT_TRUE(second.client->send(fullScreenRequest(second.base, 2)));
    const auto message = first.client->receive(cm::kModifyCallRqst);
    ASSERT_TRUE(message);
    EXPECT_EQ(decodeCallMedia(*message).media.format2.width, cm::kFullscreenOff);
}

// Builds a header alone, with any declared length, so tests can announce a body that does not
// match what they send.
std::vector<uint8_t> header(uint32_t msgId, uint32_t bodyLength) {
    std::vector<uint8_t> bytes(cm::kPduBaseSize);
    cm::PduBase base;
    base.version = 1;
    base.msgId = msgId;
    base.bodyLength = bodyLength;
    cm::encodeBase(bytes.data(), &base);
    return bytes;
}

// Appends zero bytes without touching the header, so the caller has to pass the same length to
// both functions for a consistent message.
std::vector<uint8_t> withBody(std::vector<uint8_t> bytes, size_t length) {
    bytes.resize(bytes.size() + length, 0);
    return bytes;
}

struct GarbageCase {
    const char* title;
    std::vector<uint8_t> bytes;
    const char* reason;
};

class Garbage : public ::testing::TestWithParam<GarbageCase> {};

// With a single place, the victim's call blocks everyone else. The set-up of the next sender can
// therefore succeed only if dropping the connection also ended that call.
TEST_P(Garbage, DropsTheConnectionAndItsCallsButServesOthers) {
    const GarbageCase& c = GetParam();
    EmulatorProcess emulator({"--places", "1"});
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    TestCall sender = TestCall::setUp(emulator, "victim");
    ASSERT_TRUE(sender.client->sendBytes(c.bytes));
    EXPECT_TRUE(sender.client->closedByPeer());
    EXPECT_EQ(emulator.waitFor("disconnect").value("reason").toString(), c.reason);
    // The sender sent no hang-up, so the event must name the connection as its origin.
    EXPECT_EQ(emulator.waitFor("hangup").value("origin").toString(), "connection");

    // Its place is free again for the next sender.
    TestCall next = TestCall::setUp(emulator, "next");
    EXPECT_NE(next.id(), 0);
}

// The first case sends a header and no body, so the refusal has to come from the declared length
// alone. In the second, a 32-bit length reads as 0xABABABAB in either byte order, which is far too
// large. The last three send as many bytes as they declare, so the message is complete and fails
// only when its body is decoded.
INSTANTIATE_TEST_SUITE_P(
    Input, Garbage,
    ::testing::Values(GarbageCase{"hugeBodyLength", header(cm::kLoginRqst, 0xFFFFFFF0u), "oversized"},
                      GarbageCase{"randomBytes", std::vector<uint8_t>(64, 0xAB), "oversized"},
                      GarbageCase{"loginBodyTooShort", withBody(header(cm::kLoginRqst, 10), 10), "malformed"},
                      GarbageCase{"setupBodyTooShort", withBody(header(cm::kSetupCallRqst, 1907), 1907), "malformed"},
                      GarbageCase{"hangupBodyTooShort", withBody(header(cm::kHangupCallRqst, 7), 7), "malformed"}),
    [](const ::testing::TestParamInfo<GarbageCase>& info) { return info.param.title; });

// A message with a random id and a random body of the length its header
// declares; half of them name the session's call, so that they get past
// the call lookup.
std::vector<uint8_t> randomMessage(std::mt19937& random, const cm::CallBase& call) {
    // Besides requests, the list holds responses that a sender would not normally send and the two
    // extreme ids.
    static const uint32_t ids[] = {cm::kLoginRqst,      cm::kLoginRsp,        cm::kSetupCallRqst,
                                   cm::kSetupCallRsp,   cm::kConnectCallRqst, cm::kModifyCallRqst,
                                   cm::kHangupCallRqst, cm::kIFrameRqst,      0,
                                   0xFFFFFFFF};
    // The length runs from 0 to 2399, so bodies can be empty, too short or longer than a message
    // needs.
    const uint32_t length = random() % 2400;
    std::vector<uint8_t> message = withBody(header(ids[random() % std::size(ids)], length), length);
    // The loop starts behind the header. Overwriting the declared length would break the framing,
    // and most messages would be turned away before their body is looked at.
    for (size_t i = cm::kPduBaseSize; i < message.size(); ++i)
        message[i] = static_cast<uint8_t>(random());
    // The length is tested first because a shorter body has no room for the call and encoding it
    // would write past the end.
    if (length >= cm::kCallBaseSize && random() % 2)
        cm::encodeCallBase(message.data() + cm::kPduBaseSize, &call);
    return message;
}

TEST(Robustness, SurvivesRandomMessagesOfEveryKind) {
    EmulatorProcess emulator({});
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    // The fixed seed gives the same messages on each run, so a failure can be repeated.
    std::mt19937 random(20261220);
    // Sends up to 300 messages, five on each of 60 connections. A new connection per round is
    // needed because a malformed message may get the old one closed, and the client's destructor
    // closes it before the next round.
    for (int round = 0; round < 60; ++round) {
        auto client = connected();
        const auto login = client->login("");
        ASSERT_TRUE(login) << "round " << round;
        // The result of sending is ignored on purpose: the emulator may already have closed the
        // connection over an earlier message.
        for (int i = 0; i < 5; ++i)
            client->sendBytes(randomMessage(random, {login->loginId, 1}));
    }
    // Surviving means more than still running: a new sender must be able to log in and set up a
    // call.
    TestCall last = TestCall::setUp(emulator, "after the storm");
    EXPECT_NE(last.id(), 0);
    EXPECT_TRUE(emulator.running());
}

TEST(Robustness, UnknownMessagesAreIgnoredAndSplitMessagesReassembled) {
    EmulatorProcess emulator({});
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    auto client = connected();
    // The unknown message has a complete 16-byte body. It must be skipped in full, or the login
    // that follows on the same connection would be read from the wrong position.
    ASSERT_TRUE(client->sendBytes(withBody(header(0x15003, 16), 16)));
    EXPECT_TRUE(emulator.arrives("ignored", field("msgId", 0x15003), 5000));

    // A login in three pieces, the cut inside the header.
    cm::LoginRqst request;
    cm::setText(request.user, "pc-client");
    const std::vector<uint8_t> bytes = cm::encodeMessage(request);
    // The pieces are bytes 0 to 9, 10 to 199 and 200 to the end, so the encoded login has to be
    // longer than 200 bytes.
    for (auto [from, to] : {std::pair<size_t, size_t>{0, 10}, {10, 200}, {200, bytes.size()}}) {
        ASSERT_TRUE(client->sendBytes({bytes.begin() + from, bytes.begin() + to}));
        // The pause makes it likely that each piece arrives by itself; sent back to back, they
        // could be read as one.
        QThread::msleep(50);
    }
    const auto response = client->receive(cm::kLoginRsp);
    ASSERT_TRUE(response);
}

TEST(Robustness, SilentKeepsTheConnectionButAnswersNothing) {
    EmulatorProcess emulator({});
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    emulator.command("silent on");
    // The login must not go out before this event, or it could be answered before the command
    // takes effect.
    ASSERT_TRUE(emulator.arrives("silent", field("on", true), 5000));
    auto client = connected();
    cm::LoginRqst request;
    cm::setText(request.user, "pc-client");
    ASSERT_TRUE(client->send(request));
    EXPECT_TRUE(emulator.arrives("ignored", field("why", "silent"), 5000));
    EXPECT_FALSE(client->receive(1000));
    // An empty receive can mean either silence or a closed connection, so this second check is
    // needed to tell them apart.
    EXPECT_FALSE(client->closedByPeer(200));

    emulator.command("silent off");
    ASSERT_TRUE(emulator.arrives("silent", field("on", false), 5000));
    // The login is repeated on the same connection, which shows that being ignored did it no
    // lasting harm.
    EXPECT_TRUE(client->login(""));
}

TEST(Robustness, DropCommandClosesTheConnection) {
    EmulatorProcess emulator({});
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    auto client = connected();
    // The emulator's own number for the connection is needed, as the drop command takes that and
    // not the sender's port.
    const int connection = emulator.waitFor("connection").value("conn").toInt();
    emulator.command(QStringLiteral("drop %1").arg(connection));
    EXPECT_TRUE(client->closedByPeer());
    EXPECT_EQ(emulator.waitFor("disconnect").value("reason").toString(), "dropped");
    // The number belongs to a connection that is gone, so a second drop has to be reported as an
    // error.
    emulator.command(QStringLiteral("drop %1").arg(connection));
    EXPECT_TRUE(emulator.arrives("error", {}, 5000));
}

// A host that opens connection after connection gets eight; the ninth is
// closed at once, and a place among the eight is free again once one closes.
TEST(Robustness, ConnectionsBeyondEightFromOneAddressAreRefused) {
    EmulatorProcess emulator({});
    ASSERT_TRUE(emulator.started()) << emulator.standardError().toStdString();
    std::vector<std::unique_ptr<SignallingClient>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(connected());
        // Waiting for each event makes sure that all eight have been admitted before the ninth
        // tries; otherwise the count could still be lower.
        ASSERT_FALSE(emulator.waitFor("connection").isEmpty());
    }
    auto extra = connected();
    EXPECT_TRUE(extra->closedByPeer());
    EXPECT_EQ(emulator.waitFor("refused").value("why").toString(), "too many connections from this address");
    // The eighth connection must still be served, so refusing the ninth costs the others nothing.
    const auto login = clients.back()->login("");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->result, 0);

    // Destroying the client closes its socket. The disconnect event is awaited before the next
    // attempt, because until then the emulator may still count eight.
    clients.front().reset();
    ASSERT_EQ(emulator.waitFor("disconnect").value("reason").toString(), "closed");
    auto again = connected();
    ASSERT_FALSE(emulator.waitFor("connection").isEmpty());
    // A TCP connect can succeed even for a connection that is then refused, so only the login
    // proves that this one was admitted.
    const auto admitted = again->login("");
    ASSERT_TRUE(admitted);
    EXPECT_EQ(admitted->result, 0);
}

}  // namespace

namespace {

TEST(Robustness, QuitWithSendersConnectedEndsCleanly) {
    // Held by pointer so that the emulator can be ended while both clients are still alive and
    // connected.
    auto emulator = std::make_unique<EmulatorProcess>(QStringList{});
    ASSERT_TRUE(emulator->started()) << emulator->standardError().toStdString();
    TestCall first = TestCall::setUp(*emulator, "first");
    TestCall second = TestCall::setUp(*emulator, "second");
    // The destructor quits the emulator and fails the test unless it ends
    // with status 0.
    emulator.reset();
    EXPECT_TRUE(first.client->closedByPeer());
}

}  // namespace
