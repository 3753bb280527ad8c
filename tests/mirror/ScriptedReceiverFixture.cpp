/*
 * Plays the receiver's half of a login and a call set-up on the test's thread, while the engine's
 * call waits for its answer on a second thread and hands back its result at the end.
 */
#include "ScriptedReceiverFixture.h"

#include <future>
#include <vector>

void ScriptedReceiverFixture::startWith(const std::string& settings) {
    startEngine(settings, notify);
    ASSERT_EQ(steward->setMirrorMode(2), 0);
    steward->setAudioDevice(kAudioNone);
}

void ScriptedReceiverFixture::logIn(uint32_t loginId) {
    auto login = std::async(std::launch::async, [this] { return steward->login("127.0.0.1", peer.port()); });
    ASSERT_TRUE(peer.accept());
    peer.answerLogin(0, loginId);
    ASSERT_EQ(login.get(), 0);
}

cm::CallBase ScriptedReceiverFixture::startMirroring() {
    auto started = std::async(std::launch::async, [this] { return steward->startMirror(); });
    const cm::CallBase key = peer.readSetup();
    // The acceptance must carry the key just read, which ties it to this call.
    peer.acceptCall(key, kVideoPort, kAudioPort);
    std::vector<uint8_t> message;
    EXPECT_EQ(peer.readHeader(message).msgId, uint32_t(cm::kConnectCallRqst));
    EXPECT_EQ(started.get(), 0);
    return key;
}
