// A Steward working in a scratch directory of its own, which it reads its
// settings file from ("TaviClient.ini" in the current directory).
#pragma once

#include "Steward.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class EngineFixture : public ::testing::Test {
protected:
    // Makes a fresh directory current, writes the settings into it and
    // creates the engine, which reports to notify.
    void startEngine(const std::string& settings, StewardNotify& notify);
    // The engine goes first, then the directory with whatever it holds.
    void TearDown() override;

    static void writeSettings(const std::string& text);
    // The text of a settings file kept with the tests.
    static std::string settingsFrom(const std::string& path);

    std::unique_ptr<Steward> steward;

private:
    std::string directory_;
};
