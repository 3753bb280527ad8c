/*
 * Parses the whole INI file on each call and copies one section into the caller's settings,
 * turning any standard exception on the way into an error text.
 */
#include "ModeSettingsFile.h"

#include "EncoderPreset.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <locale>

bool ModeSettingsFile::read(const std::string& path, const std::string& section, _EncoderSettings& settings,
                            std::string& error) {
    try {
        boost::property_tree::ptree tree;
        boost::property_tree::ini_parser::read_ini(path, tree, std::locale());
        const auto& keys = tree.get_child(section);
        // Filled apart from the caller's settings: a get that throws halfway, say at width, leaves
        // those untouched.
        _EncoderSettings read{};
        read.framerate = keys.get<int32_t>("framerate");
        // The preset is text in the file and is converted to its number here.
        read.preset = EncoderPreset::number(keys.get<std::string>("preset"));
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
