// Checks receiver addresses that come from outside (typed by the user, read
// from the history file) before they reach the engine's fixed-size records.
#pragma once

#include <QString>

class Ipv4Address {
public:
    // True for dotted-decimal IPv4 text: four decimal numbers 0..255 without
    // leading zeros (which some parsers read as octal), nothing else.
    static bool isValid(const QString& text);
};
