// An engine with its media library against a receiver played by the test
// over loopback TCP (ScriptedPeer): the login and the call set-up answered as
// a receiver answers them, for the test to go on from there.
#pragma once

#include "EngineFixture.h"
#include "RecordingNotify.h"
#include "ScriptedPeer.h"

#include <cstdint>
#include <string>

class ScriptedReceiverFixture : public EngineFixture {
protected:
    // Where the receiver asks for the stream.
    static constexpr uint16_t kVideoPort = 24000;
    static constexpr uint16_t kAudioPort = 24002;

    // The engine in video mode with these settings, without sound.
    void startWith(const std::string& settings);
    // Logged in as loginId.
    void logIn(uint32_t loginId = 42);
    // startMirror accepted by the receiver, and the engine's connect request
    // read; the call's key.
    cm::CallBase startMirroring();

    RecordingNotify notify;
    ScriptedPeer peer;
};
