// The x264 speed presets by the number that _EncoderSettings::preset carries:
// the engine turns the settings file's names into numbers, the media library
// the numbers back into names for the encoder.
// Plain lookups: any thread.
#pragma once

#include <string_view>

class EncoderPreset {
public:
    // "fast": what a name or number outside the table stands for.
    static constexpr int kFallback = 4;

    // Names compare exactly ("Medium" is not "medium").
    static int number(std::string_view name);
    static bool isKnown(int number);
    // The fall-back's name for a number outside the table.
    static const char* name(int number);
};
