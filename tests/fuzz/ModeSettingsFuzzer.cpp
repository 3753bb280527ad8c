// The settings file as a user may leave it after editing by hand: every
// mode's section is read from it, and a file the reader refuses must leave
// the settings in force untouched and say why.
#include "ModeSettingsFile.h"
#include "QuietTraces.h"
#include "ScratchFile.h"

#include <cstdlib>
#include <cstring>

namespace {

const char* const kSections[] = {"General", "Screensharing", "RealtimeVideo", "Performance"};

bool sameSettings(const _EncoderSettings& a, const _EncoderSettings& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietTraces::install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const ScratchFile file("TaviClient.ini");
    file.write(data, size);
    for (const char* section : kSections) {
        const _EncoderSettings before{-7, -7, -7, -7, -7, -7};
        _EncoderSettings settings = before;
        std::string error;
        if (ModeSettingsFile::read(file.path(), section, settings, error)) {
            if (settings.preset < 0 || settings.preset > 9)
                std::abort();
        } else if (error.empty() || !sameSettings(settings, before)) {
            std::abort();
        }
    }
    return 0;
}
