#pragma once

#include "EmulatorProcess.h"
#include "SignallingClient.h"

#include <memory>
#include <string>

// A scripted sender logged in to the emulator (on 127.0.0.1:8080 unless
// told another address) with one call set up; setup is the emulator's event
// about it.
struct TestCall {
    std::unique_ptr<SignallingClient> client;
    cm::CallBase base;
    QJsonObject setup;

    int id() const { return setup.value("call").toInt(); }
    int videoPort() const { return setup.value("videoPort").toInt(); }
    int audioPort() const { return setup.value("audioPort").toInt(); }

    // Fails the running test when the login or the set-up does not succeed.
    static TestCall setUp(EmulatorProcess& emulator, const std::string& device, const std::string& pin = "",
                          const char* ip = "127.0.0.1");
};
