/*
 * Gives each test a scratch directory and a Steward that finds its settings there; the process's
 * current directory is the shared state that ties them.
 */
#include "EngineFixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

void EngineFixture::startEngine(const std::string& settings, StewardNotify& notify) {
    char pattern[] = "/tmp/tavi-engine-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    ASSERT_EQ(chdir(directory_.c_str()), 0);
    writeSettings(settings);
    steward = std::make_unique<Steward>(&notify);
}

void EngineFixture::TearDown() {
    steward.reset();
    // Still empty if startEngine never got a directory; there is nothing to leave or remove then.
    if (directory_.empty())
        return;
    ASSERT_EQ(chdir("/"), 0);
    std::filesystem::remove_all(directory_);
}

void EngineFixture::writeSettings(const std::string& text) { std::ofstream("TaviClient.ini") << text; }

std::string EngineFixture::settingsFrom(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}
