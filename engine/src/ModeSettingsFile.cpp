#include "ModeSettingsFile.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <array>
#include <locale>

int ModeSettingsFile::presetNumber(const std::string& name)
{
    static const std::array<const char*, 10> names = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                                      "medium",    "slow",      "slower",   "veryslow", "placebo"};
    for (size_t i = 0; i < names.size(); ++i)
        if (name == names[i])
            return int(i);
    return 4;
}

bool ModeSettingsFile::read(const std::string& path, const std::string& section, _EncoderSettings& settings,
                            std::string& error)
{
    try {
        boost::property_tree::ptree tree;
        boost::property_tree::ini_parser::read_ini(path, tree, std::locale());
        const auto& keys = tree.get_child(section);
        _EncoderSettings read{};
        read.framerate = keys.get<int32_t>("framerate");
        read.preset = presetNumber(keys.get<std::string>("preset"));
        read.rf = keys.get<int32_t>("rf");
        read.maxbitrate = keys.get<int32_t>("maxbitrate");
        read.width = keys.get<int32_t>("width");
        read.height = keys.get<int32_t>("height");
        settings = read;
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}
