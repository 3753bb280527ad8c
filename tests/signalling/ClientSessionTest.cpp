// The client session and its call agents against a receiver played by the
// test over real TCP on the namespace's loopback.
#include "CallAgent.h"
#include "ClientSession.h"
#include "ClientSessionManager.h"
#include "RecordingUser.h"
#include "ScriptedPeer.h"
#include "SessionAddress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>

using namespace cm;

namespace {

// A deleter that does nothing. The shared_ptr made in open() points at a member of the fixture,
// and the default deleter would call delete on memory that was never allocated on its own.
void keepUser(IClientSessionUser*) {}

// Reads four bytes, most significant first: 00 01 50 0B gives 0x1500B. There is no bounds check,
// so a caller has to assert the message size before it reads.
uint32_t wordAt(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

SessionAddress addressOf(uint32_t ipv4, uint16_t port) {
    SessionAddress address;
    address.ipv4 = ipv4;
    address.port = port;
    return address;
}

constexpr uint32_t kLoopback = 0x7F000001;
// In the test's namespace nobody answers there: connects time out.
constexpr uint32_t kNobody = 0xC0000263;  // 192.0.2.99

// Each test gets a fresh user, peer and session, but the manager is the one shared by the whole
// process. The peer is a member, so it exists and has a port before SetUp opens the session
// towards it.
class ClientSessionTest : public ::testing::Test {
protected:
    void SetUp() override { session = open(addressOf(kLoopback, peer.port())); }

    // The wait matters because work still running in the manager could call into user, which dies
    // with the fixture. Tests that destroy their own session set the pointer to null, so
    // destroySession is also called with null here.
    void TearDown() override {
        manager->destroySession(session);
        manager->waitUntilIdle();
    }

    // The user goes in twice, as a shared_ptr that owns nothing and as a plain pointer. Both are
    // valid only while the fixture lives.
    ClientSession* open(const SessionAddress& server) {
        return manager->createSession(std::shared_ptr<IClientSessionUser>(&user, keepUser), &user, nullptr, &server);
    }

    // Plays the whole exchange in the order the peer needs: start, accept, answer. Taking the
    // login callback off the queue lets the next user.next() return what the test itself provokes.
    // A failed ASSERT here leaves only this helper, and the calling test runs on.
    void logIn(uint32_t loginId = 42) {
        ASSERT_EQ(session->login("pc-client", ""), 0);
        ASSERT_TRUE(peer.accept());
        peer.answerLogin(0, loginId);
        const Callback login = user.next();
        ASSERT_EQ(login.kind, "login");
        ASSERT_EQ(login.value, 0);
    }

    // A call the peer has seen set up.
    std::shared_ptr<Call> setUpCall() {
        // Reading the setup request takes it out of the stream, so the next read yields the
        // message the test is about. The check is an EXPECT because ASSERT macros need a function
        // returning void.
        auto call = session->createCall(&user);
        call->setup(_CallInfo{}, clientMediaDesp(), UserEquipmentInfo{});
        std::vector<uint8_t> message;
        EXPECT_EQ(peer.readHeader(message).msgId, uint32_t(kSetupCallRqst));
        return call;
    }

    // Sends one receiver request for the call named by key. An id other than modify or hang-up
    // goes out as an I-frame request, so a new id needs its own branch here.
    void sendForCall(uint32_t msgId, const CallBase& key) {
        if (msgId == kModifyCallRqst) {
            ModifyCallRqst modify;
            modify.call = key;
            modify.media.type = 3;
            modify.media.format2.width = kFullscreenOn;
            peer.send(encodeMessage(modify));
        } else if (msgId == kHangupCallRqst) {
            peer.send(encodeMessage(HangupCallRqst{{key}}));
        } else {
            peer.send(encodeMessage(IFrameRqst{{key}}));
        }
    }

    ClientSessionManager* manager = ClientSessionManager::instance();
    RecordingUser user;
    ScriptedPeer peer;
    ClientSession* session = nullptr;
};

TEST_F(ClientSessionTest, LoginSendsUserAndPinAndReportsTheAnswer) {
    // The 0 only says that the login was started; at this point the peer has not even accepted.
    // The outcome arrives later through the login callback.
    ASSERT_EQ(session->login("pc-client", "1234"), 0);
    ASSERT_TRUE(peer.accept());
    const auto message = peer.readMessage();
    // 28 bytes of header, 256 of user and 128 of pin make 412, so the body decoded below starts at
    // 28 and is 384 long.
    ASSERT_EQ(message.size(), 412u);
    EXPECT_EQ(wordAt(message, 4), uint32_t(kLoginRqst));
    LoginRqst request;
    ASSERT_EQ(decodeLoginRqst(message.data() + 28, 384, &request), kPduOk);
    EXPECT_EQ(textOf(request.user), "pc-client");
    EXPECT_EQ(textOf(request.pin), "1234");

    LoginRsp response;
    response.aux = 7;
    response.loginId = 42;
    peer.send(encodeMessage(response));
    const Callback login = user.next();
    EXPECT_EQ(login.kind, "login");
    EXPECT_EQ(login.value, 0);
    EXPECT_EQ(login.loginId, 42u);
}

TEST_F(ClientSessionTest, RefusedLoginMakesNoCalls) {
    ASSERT_EQ(session->login("pc-client", "0000"), 0);
    ASSERT_TRUE(peer.accept());
    // The refusal still arrives as a login callback, with the peer's own result in it. The session
    // stays without a login, so createCall returns an empty pointer.
    peer.answerLogin(-1, 0);
    const Callback login = user.next();
    EXPECT_EQ(login.kind, "login");
    EXPECT_EQ(login.value, -1);
    EXPECT_FALSE(session->createCall(&user));
}

TEST_F(ClientSessionTest, CallsBeforeLoginAreRefused) { EXPECT_FALSE(session->createCall(&user)); }

TEST_F(ClientSessionTest, SecondLoginWhilePendingMakesOneConnection) {
    ASSERT_EQ(session->login("pc-client", ""), 0);
    // A repeated login during the first one also returns 0, yet it must not open a second
    // connection. That is why the later accept has to fail.
    ASSERT_EQ(session->login("pc-client", ""), 0);
    ASSERT_TRUE(peer.accept());
    peer.answerLogin(0, 42);
    EXPECT_EQ(user.next().kind, "login");
    EXPECT_FALSE(peer.accept(500));
}

TEST_F(ClientSessionTest, CallsAreNumberedFromOne) {
    logIn(42);
    const auto first = session->createCall(&user);
    const auto second = session->createCall(&user);
    ASSERT_TRUE(first && second);
    // The key of a call joins the login id from the peer's answer with a number counted by the
    // session: {42, 1}, then {42, 2}.
    EXPECT_EQ(first->callId()->loginId, 42u);
    EXPECT_EQ(first->callId()->callNo, 1u);
    EXPECT_EQ(second->callId()->callNo, 2u);
}

TEST_F(ClientSessionTest, SetupAnswersReachTheCallUser) {
    logIn();
    const auto call = setUpCall();
    SetupCallRsp accepted;
    accepted.call = *call->callId();
    accepted.media = clientMediaDesp();
    // The two ports differ so that a mix-up of the endpoints would show.
    accepted.media.endpoint2.port = 20000;
    accepted.media.endpoint1.port = 20002;
    peer.send(encodeMessage(accepted));
    Callback callback = user.next();
    EXPECT_EQ(callback.kind, "accepted");
    EXPECT_EQ(callback.call, call);
    EXPECT_EQ(callback.media.endpoint2.port, 20000u);
    EXPECT_EQ(callback.media.endpoint1.port, 20002u);

    // A second answer for the same call is still delivered. Only the result is changed in the
    // copy, so the result alone turns the callback from accepted into rejected.
    SetupCallRsp full = accepted;
    full.result = kResultPlacesFull;
    peer.send(encodeMessage(full));
    callback = user.next();
    EXPECT_EQ(callback.kind, "rejected");
    EXPECT_EQ(callback.value, -15);
}

TEST_F(ClientSessionTest, ReceiverRequestsBecomeCallbacks) {
    logIn();
    const auto call = setUpCall();
    const CallBase key = *call->callId();
    struct Case {
        uint32_t msgId;
        const char* kind;
        // A hang-up from the receiver reaches the user as an end with reason 2. The other two
        // carry no reason, and the recording user stores 0 for them.
        int value;
    } cases[] = {{kModifyCallRqst, "update", 0}, {kIFrameRqst, "iframe", 0}, {kHangupCallRqst, "end", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(msgName(c.msgId));
        sendForCall(c.msgId, key);
        const Callback callback = user.next();
        EXPECT_EQ(callback.kind, c.kind);
        EXPECT_EQ(callback.value, c.value);
        EXPECT_EQ(callback.call, call);
    }
    // A hang-up leaves the call in the table: it can still be named.
    sendForCall(kIFrameRqst, key);
    EXPECT_EQ(user.next().kind, "iframe");
}

TEST_F(ClientSessionTest, ModifyCarriesTheFullScreenSignal) {
    logIn();
    const auto call = setUpCall();
    sendForCall(kModifyCallRqst, *call->callId());
    const Callback callback = user.next();
    ASSERT_EQ(callback.kind, "update");
    // The width field carries a signal here instead of a picture size, so it must arrive
    // unchanged.
    EXPECT_EQ(callback.media.format2.width, kFullscreenOn);
    EXPECT_EQ(callback.media.type, 3u);
}

TEST_F(ClientSessionTest, MessagesForUnknownCallsReportMinus13) {
    logIn();
    const auto call = setUpCall();
    const CallBase key = *call->callId();
    // Removes the key from the session while the test still holds the call object. The late answer
    // then finds no entry and becomes an error, as does the request for number 99, which was never
    // given out.
    session->destroyCall(call);
    SetupCallRsp accepted;
    accepted.call = key;
    peer.send(encodeMessage(accepted));
    Callback callback = user.next();
    EXPECT_EQ(callback.kind, "error");
    EXPECT_EQ(callback.value, -13);
    sendForCall(kHangupCallRqst, CallBase{key.loginId, 99});
    callback = user.next();
    EXPECT_EQ(callback.kind, "error");
    EXPECT_EQ(callback.value, -13);
}

TEST_F(ClientSessionTest, ShortBodiesReportMinus11AndUnknownIdsNothing) {
    logIn();
    const auto call = setUpCall();
    const CallBase key = *call->callId();
    struct Case {
        uint32_t msgId;
        size_t bodyLength;
    } shortBodies[] = {
        {kLoginRsp, 131}, {kSetupCallRsp, 1175}, {kModifyCallRqst, 1171}, {kHangupCallRqst, 7}, {kIFrameRqst, 7}};
    for (const auto& c : shortBodies) {
        SCOPED_TRACE(msgName(c.msgId));
        // The buffer needs at least eight body bytes while the key is written, even when the body
        // is to be seven. The resize below then cuts it to the length the header announces, which
        // keeps the following message aligned in the stream.
        std::vector<uint8_t> message(28 + std::max<size_t>(c.bodyLength, kCallBaseSize), 0);
        PduBase header;
        header.msgId = c.msgId;
        header.bodyLength = uint32_t(c.bodyLength);
        encodeBase(message.data(), &header);
        encodeCallBase(message.data() + 28, &key);
        message.resize(28 + c.bodyLength);
        peer.send(message);
        const Callback callback = user.next();
        EXPECT_EQ(callback.kind, "error");
        EXPECT_EQ(callback.value, -11);
    }
    // A well-formed message of 28 + 8 bytes, so its unknown id is the only reason for it to be
    // ignored.
    std::vector<uint8_t> unknown(36, 0);
    PduBase header;
    header.msgId = 0x15003;
    header.bodyLength = 8;
    encodeBase(unknown.data(), &header);
    peer.send(unknown);
    EXPECT_TRUE(user.quiet());
}

TEST_F(ClientSessionTest, DroppedConnectionEndsEveryCallThenTheSession) {
    logIn();
    const auto first = setUpCall();
    const auto second = setUpCall();
    // The calls end in the order they were created, and the error for the session itself comes
    // last.
    peer.drop();
    Callback callback = user.next();
    EXPECT_EQ(callback.kind, "end");
    EXPECT_EQ(callback.value, -6);
    EXPECT_EQ(callback.call, first);
    callback = user.next();
    EXPECT_EQ(callback.kind, "end");
    EXPECT_EQ(callback.call, second);
    callback = user.next();
    EXPECT_EQ(callback.kind, "error");
    EXPECT_EQ(callback.value, -6);
}

TEST_F(ClientSessionTest, ConnectInsideAcceptanceSendsAtOnce) {
    // Starts at 1, which differs from the expected 0, so a hook that never ran would fail the
    // check.
    int connectResult = 1;
    // The hook runs inside the callback, before the callback is recorded. Once next() returns
    // "accepted", connectResult has therefore been written and can be read without a lock.
    user.whenAccepted = [&](const std::shared_ptr<Call>& call) {
        _MediaDesp media = clientMediaDesp();
        media.format2.formatId = 12;
        connectResult = call->connect(media);
    };
    logIn();
    const auto call = setUpCall();
    SetupCallRsp accepted;
    accepted.call = *call->callId();
    peer.send(encodeMessage(accepted));
    ASSERT_EQ(user.next().kind, "accepted");
    EXPECT_EQ(connectResult, 0);
    std::vector<uint8_t> message;
    EXPECT_EQ(peer.readHeader(message).msgId, uint32_t(kConnectCallRqst));
    ASSERT_EQ(message.size(), 1200u);
    // The header takes 28 bytes and the call key 8. The format2 record begins 48 bytes into the
    // media description with its formatId.
    EXPECT_EQ(wordAt(message, 28 + 8 + 48), 12u);
}

TEST_F(ClientSessionTest, UnreachableReceiverReportsMinus6WithinAboutThreeSeconds) {
    manager->destroySession(session);
    session = open(addressOf(kNobody, 8080));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(session->login("pc-client", ""), 0);
    // Waits longer than the 6000 ms allowed below, so an answer that is merely late fails on its
    // time and not as an empty callback.
    const Callback login = user.next(8000);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(login.kind, "login");
    EXPECT_EQ(login.value, -6);
    EXPECT_LT(took, std::chrono::milliseconds(6000));
}

TEST_F(ClientSessionTest, SessionDestroyedWhileConnectingStaysSilent) {
    manager->destroySession(session);
    session = open(addressOf(kNobody, 8080));
    ASSERT_EQ(session->login("pc-client", ""), 0);
    manager->destroySession(session);
    session = nullptr;
    manager->waitUntilIdle();
    // The silence is watched for longer than the roughly three seconds a connect may take, so a
    // timeout reported after the destruction would be caught.
    EXPECT_TRUE(user.quiet(3500));
}

class CallAgentTest : public ClientSessionTest {};

TEST_F(CallAgentTest, SetupCarriesTheRecordsAsTheyWereAtTheCall) {
    logIn(42);
    const auto call = session->createCall(&user);
    EXPECT_EQ(call->equipmentInfo(), nullptr);
    _MediaDesp media = clientMediaDesp();
    media.format2.mode = 2;
    UserEquipmentInfo equipment;
    setText(equipment.deviceName, "tavi-test");
    equipment.deviceKind = 5;
    EXPECT_EQ(call->setup(_CallInfo{}, media, equipment), 0);
    // Changed after setup() returned but before the peer reads. The message must still hold mode 2
    // and the old name, which shows that setup does not look at the caller's records later.
    media.format2.mode = 9;
    setText(equipment.deviceName, "changed");

    std::vector<uint8_t> message;
    EXPECT_EQ(peer.readHeader(message).msgId, uint32_t(kSetupCallRqst));
    // 28 of header, then 8 + 256 + 1164 + 480 = 1908 bytes of body.
    ASSERT_EQ(message.size(), 1936u);
    SetupCallRqst sent;
    ASSERT_EQ(decodeSetupCallRqst(message.data() + 28, 1908, &sent), kPduOk);
    EXPECT_EQ(sent.call, (CallBase{42, 1}));
    EXPECT_EQ(sent.media.format2.mode, 2u);
    EXPECT_EQ(textOf(sent.equipment.deviceName), "tavi-test");
    ASSERT_NE(call->equipmentInfo(), nullptr);
    EXPECT_EQ(textOf(call->equipmentInfo()->deviceName), "tavi-test");
}

TEST_F(CallAgentTest, UpdatesAndHangUpLeaveInOrder) {
    logIn(42);
    const auto call = setUpCall();
    _MediaDesp on = clientMediaDesp();
    on.format2.width = on.format2.height = kFullscreenOn;
    _MediaDesp off = clientMediaDesp();
    off.format2.width = off.format2.height = kFullscreenOff;
    // All four requests are made before the peer reads the first, so the order seen below is the
    // order in which they were queued.
    EXPECT_EQ(call->update(on), 0);
    EXPECT_EQ(call->update(off), 0);
    EXPECT_EQ(call->requestIFrame(), 0);
    EXPECT_EQ(call->hangUp(), 0);

    std::vector<uint8_t> message;
    ASSERT_EQ(peer.readHeader(message).msgId, uint32_t(kModifyCallRqst));
    EXPECT_EQ(wordAt(message, 28 + 8 + 60), kFullscreenOn);
    ASSERT_EQ(peer.readHeader(message).msgId, uint32_t(kModifyCallRqst));
    EXPECT_EQ(wordAt(message, 28 + 8 + 60), kFullscreenOff);
    ASSERT_EQ(peer.readHeader(message).msgId, uint32_t(kIFrameRqst));
    EXPECT_EQ(message.size(), 36u);
    ASSERT_EQ(peer.readHeader(message).msgId, uint32_t(kHangupCallRqst));
    // Starts four bytes before the body to include the length word: length 8, login id 42, call
    // number 1.
    const std::vector<uint8_t> body(message.begin() + 24, message.end());
    EXPECT_EQ(body, (std::vector<uint8_t>{0, 0, 0, 8, 0, 0, 0, 42, 0, 0, 0, 1}));
}

TEST_F(CallAgentTest, UnusedSlotsBehaveAsFixed) {
    logIn();
    const auto call = session->createCall(&user);
    // These slots give fixed answers whatever the argument, and they need no setup of the call
    // first.
    EXPECT_EQ(call->unsupportedA(123), -5);
    EXPECT_EQ(call->unsupportedB(-1), -5);
    EXPECT_EQ(call->value1(), 1);
    EXPECT_EQ(call->value2(), 0);
    EXPECT_EQ(call->value3(), 0);
    EXPECT_TRUE(call->flag());
}

TEST_F(CallAgentTest, CallOutlivingItsSessionStopsSending) {
    logIn();
    const auto call = session->createCall(&user);
    manager->destroySession(session);
    session = nullptr;
    manager->waitUntilIdle();
    EXPECT_TRUE(peer.sawClose());
    EXPECT_EQ(call->hangUp(), 0);  // posted; runs without a session to send through
    // Lets the posted hang-up run while the test is still active, so a failure in it is seen here.
    manager->waitUntilIdle();
}

TEST(ClientSessionManagerTest, OneManagerPerProcess) {
    EXPECT_EQ(ClientSessionManager::instance(), ClientSessionManager::instance());
}

}  // namespace
