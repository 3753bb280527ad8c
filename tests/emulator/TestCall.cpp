/*
 * Connects, logs in and proposes call number 1, in that order because the call carries the login
 * id, then waits for the emulator's matching event.
 */
#include "TestCall.h"

#include <gtest/gtest.h>

TestCall TestCall::setUp(EmulatorProcess& emulator, const std::string& device, const std::string& pin, const char* ip) {
    TestCall call{std::make_unique<SignallingClient>(), {}, {}};
    EXPECT_TRUE(call.client->connectTo(ip, 8080));
    const auto login = call.client->login(pin);
    EXPECT_TRUE(login && login->result == 0);
    // A failed login leaves id 0, so the remaining steps run without reading an empty optional.
    call.base = {login ? login->loginId : 0, 1};
    const auto response = call.client->setup(call.base, device);
    EXPECT_TRUE(response && response->result == 0);
    call.setup = emulator.waitFor("setup", field("device", QString::fromStdString(device)));
    return call;
}
