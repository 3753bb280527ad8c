// Checks receiver addresses that come from outside (typed by the user, read
// from the history file, handed over by a caller) before they are used.
// Plain functions: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

class Ipv4Address {
public:
    // The address of dotted-decimal IPv4 text, in host order with the first
    // number most significant: four decimal numbers 0..255 without leading
    // zeros (which some parsers read as octal), nothing else. Nothing for any
    // other text.
    static std::optional<uint32_t> parse(std::string_view text);

    static bool isValid(std::string_view text) { return parse(text).has_value(); }
};
