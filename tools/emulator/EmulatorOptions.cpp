/*
 * Turns the program's arguments into a filled EmulatorOptions. parse() builds the option list with
 * defaults taken from the struct it is given, lets QCommandLineParser split the arguments, then
 * checks the values one by one and stores each as it goes. The first bad value ends the parse with
 * a complaint in text, so fields before it may already have changed: the caller should use options
 * only after Run. Defaults pass through the same checks as typed values.
 */
#include "EmulatorOptions.h"

#include "PinGuard.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <climits>

namespace {

// Appended to Qt's own option help for --help. The command words are kept in step by hand with the
// keys in Receiver::commands(), which is where a new command takes effect.
const char kCommandsAndEvents[] =
    "\n"
    "Commands (standard input, one per line; <call> is the number from the\n"
    "\"setup\" event, <conn> the number from the \"connection\" event):\n"
    "  hangup <call>                 end a call (HangupCallRqst to the sender)\n"
    "  fullscreen <call> on|off      show a call full screen or back in the split\n"
    "                                view (ModifyCallRqst to the sender)\n"
    "  iframe <call>                 ask the sender for a key frame (IFrameRqst)\n"
    "  snapshot <call> <file.png>    write the call's latest picture as PNG\n"
    "  drop <conn>                   close a signalling connection\n"
    "  silent on|off                 keep connections open but answer nothing\n"
    "  discovery on|off              answer discovery requests or not\n"
    "  quit                          end the program\n"
    "\n"
    "Events (standard output, one JSON object per line, field \"event\"):\n"
    "  listening, discovery, connection, login, setup, connect, modify, hangup,\n"
    "  keyFrameRequest, firstFrame, frameSize, frames, audioLevel, snapshot,\n"
    "  disconnect, refused, ignored, silent, discoveryAnswering, decoder,\n"
    "  pinLocked, pinUnlocked, error.\n"
    "  See tools/README.md for their fields.\n";

// Takes decimal text from 0 to 65535 and leaves *port alone on failure. Zero passes, so a caller
// that cannot use port 0 must test for it.
bool parsePort(const QString& text, quint16* port) {
    bool ok = false;
    const uint value = text.toUInt(&ok);
    // The range test has to come before the cast, which would wrap 70000 to port 4464.
    if (!ok || value > 65535)
        return false;
    *port = static_cast<quint16>(value);
    return true;
}

// Both bounds are inclusive, and *out changes only on success.
bool parseInt(const QString& text, int minimum, int maximum, int* out) {
    bool ok = false;
    // Base 0 lets the prefix choose the base: "0x10" is 16, and a leading zero means octal, so
    // "010" is 8.
    const int value = text.toInt(&ok, 0);
    if (!ok || value < minimum || value > maximum)
        return false;
    *out = value;
    return true;
}

bool parseVersion(const QString& text, quint16 version[3]) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (!parsePort(parts[i], &version[i]))  // any 16-bit number
            return false;
    }
    return true;
}

}  // namespace

// Sets *text for Exit and Error only. The checks below run in a fixed order, so with several bad
// values the complaint names the first one in that order, not the first on the command line.
EmulatorOptions::Parse EmulatorOptions::parse(const QStringList& arguments, EmulatorOptions* options, QString* text) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A stand-in Tavi receiver: answers discovery, accepts mirroring "
                       "calls, decodes their RTP streams and shows them split screen."));
    // Each option's default is the value options holds on entry.
    const auto valued = [](const char* name, const QString& description, const char* valueName,
                           const QString& initial) {
        // With initial as the parser's default, value() returns it when the option is absent, and
        // the checks below need no isSet(). The two-string arg() fills both places in one pass, so
        // a "%1" inside a default name is not replaced.
        return QCommandLineOption(QLatin1String(name), QStringLiteral("%1 (default: %2).").arg(description, initial),
                                  QLatin1String(valueName), initial);
    };
    // An alias of *options, not a copy: the defaults must be turned into strings here, before the
    // checks below start to overwrite the fields.
    const EmulatorOptions& d = *options;
    const QCommandLineOption help({"h", "help"}, "Show this help and exit.");
    const auto name = valued("name", "Display name in discovery replies", "text", d.name);
    const auto serial = valued("serial", "Serial number in discovery replies", "text", d.serial);
    const auto discoveryPort =
        valued("discovery-port", "UDP port to answer discovery on", "port", QString::number(d.discoveryPort));
    const auto replyLength =
        valued("reply-length", "Discovery reply length, 380 or 384", "bytes", QString::number(d.replyLength));
    const auto version = valued("receiver-version", "Version in discovery replies", "major.minor.build",
                                QStringLiteral("%1.%2.%3").arg(d.version[0]).arg(d.version[1]).arg(d.version[2]));
    // The options built without valued() have no parser default, because their absence has a
    // meaning of its own; the code below asks isSet() or accepts an empty string.
    const QCommandLineOption mask("mask", "Capability mask in discovery replies (default: 1 with a PIN, else 0).",
                                  "number");
    const auto listen = valued("listen", "Address of the signalling server", "ipv4", d.listenAddress.toString());
    const auto port =
        valued("port", "Signalling port named in discovery replies", "port", QString::number(d.advertisedPort));
    const QCommandLineOption signallingPort("signalling-port", "TCP port to listen on (default: --port).", "port");
    const QCommandLineOption pin("pin", "Four-digit casting PIN that logins must give (default: none).", "digits");
    const auto wrongPin =
        valued("wrong-pin-result", "Login result for a wrong PIN, nonzero", "code", QString::number(d.wrongPinResult));
    const auto pinLock = valued("pin-lock-ms", "Milliseconds of an address's first lock after five wrong PINs", "ms",
                                QString::number(d.pinLockMs));
    const auto places =
        valued("places", "Screen places; calls beyond them are refused with -15", "count", QString::number(d.places));
    const auto mediaPort =
        valued("media-port", "First UDP port for the calls' RTP streams", "port", QString::number(d.mediaBasePort));
    const auto stats = valued("stats-interval", "Milliseconds between frames/audioLevel events", "ms",
                              QString::number(d.statsIntervalMs));
    const auto keyFrameInterval =
        valued("key-frame-interval", "Least milliseconds between automatic key-frame requests of a call", "ms",
               QString::number(d.keyFrameIntervalMs));
    const QCommandLineOption renderNodes(
        "render-nodes", "Decode the screen on VAAPI through a render node in this directory (default: software).",
        "directory");
    const QCommandLineOption headless("headless", "Run without a window (the default without a display).");
    const auto size = valued("size", "Window size", "WxH",
                             QStringLiteral("%1x%2").arg(d.windowSize.width()).arg(d.windowSize.height()));
    parser.addOptions({help,      name,  serial,           discoveryPort, replyLength, version, mask,
                       listen,    port,  signallingPort,   pin,           wrongPin,    pinLock, places,
                       mediaPort, stats, keyFrameInterval, renderNodes,   headless,    size});

    // parse() reports failure to us, where process() would print the message and end the program
    // itself.
    if (!parser.parse(arguments)) {
        *text = parser.errorText();
        return Parse::Error;
    }
    // Asked before any value is checked, so --help still works beside a bad value. An unknown
    // option has already failed above.
    if (parser.isSet(help)) {
        *text = parser.helpText() + QLatin1String(kCommandsAndEvents);
        return Parse::Exit;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *text = QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
        return Parse::Error;
    }

    // Returns Parse::Error so that a check can report and leave in one statement. The last of an
    // option's names is the one shown.
    auto complain = [text](const QCommandLineOption& option, const QString& value) {
        *text = QStringLiteral("bad value for --%1: '%2'").arg(option.names().constLast(), value);
        return Parse::Error;
    };
    options->name = parser.value(name);
    options->serial = parser.value(serial);
    // The limit counts UTF-8 bytes, not characters: 147 letters "ü" take 294 bytes and pass, 148
    // take 296 and fail.
    if (options->name.toUtf8().size() > 295)
        return complain(name, options->name);
    if (options->serial.toUtf8().size() > 63)
        return complain(serial, options->serial);
    if (!parsePort(parser.value(discoveryPort), &options->discoveryPort))
        return complain(discoveryPort, parser.value(discoveryPort));
    // parseInt only keeps the value within 380 to 384, so the second test is what refuses 381, 382
    // and 383.
    if (!parseInt(parser.value(replyLength), 380, 384, &options->replyLength) ||
        (options->replyLength != 380 && options->replyLength != 384))
        return complain(replyLength, parser.value(replyLength));
    if (!parseVersion(parser.value(version), options->version))
        return complain(version, parser.value(version));
    // Without the option the mask keeps the value it had on entry; parsing the empty string would
    // count as an error.
    if (parser.isSet(mask)) {
        bool ok = false;
        // Base 0 again, so a mask may be written in hexadecimal, as in 0x3.
        const uint value = parser.value(mask).toUInt(&ok, 0);
        if (!ok)
            return complain(mask, parser.value(mask));
        options->mask = value;
    }
    // setAddress() also understands IPv6 and "::1" would pass it, hence the protocol test. Host
    // names fail, as nothing is looked up.
    if (!options->listenAddress.setAddress(parser.value(listen)) ||
        options->listenAddress.protocol() != QAbstractSocket::IPv4Protocol)
        return complain(listen, parser.value(listen));
    if (!parsePort(parser.value(port), &options->advertisedPort))
        return complain(port, parser.value(port));
    // If the option is absent, signallingPort stays untouched and the && skips the parse.
    if (parser.isSet(signallingPort) && !parsePort(parser.value(signallingPort), &options->signallingPort))
        return complain(signallingPort, parser.value(signallingPort));
    options->pin = parser.value(pin);
    // The PIN stays text, so "0042" keeps its zeros. An absent option leaves it empty, which means
    // no PIN, while an empty value given explicitly is refused. The complaint leaves the typed
    // digits out, since it ends up on standard error.
    if (parser.isSet(pin) && !QRegularExpression(QStringLiteral("^[0-9]{4}$")).match(options->pin).hasMatch())
        return complain(pin, QStringLiteral("(not shown)"));
    if (!parseInt(parser.value(wrongPin), INT_MIN, INT_MAX, &options->wrongPinResult) || options->wrongPinResult == 0)
        return complain(wrongPin, parser.value(wrongPin));
    // The upper bound comes from PinGuard, so the first lock cannot be set longer than the longest
    // one.
    if (!parseInt(parser.value(pinLock), 1, static_cast<int>(PinGuard::kLongestLockMs), &options->pinLockMs))
        return complain(pinLock, parser.value(pinLock));
    // Zero is allowed and leaves no place for any call.
    if (!parseInt(parser.value(places), 0, 64, &options->places))
        return complain(places, parser.value(places));
    // parsePort lets 0 through, but here the number is the start of a range of ports.
    if (!parsePort(parser.value(mediaPort), &options->mediaBasePort) || options->mediaBasePort == 0)
        return complain(mediaPort, parser.value(mediaPort));
    if (!parseInt(parser.value(stats), 50, 3600000, &options->statsIntervalMs))
        return complain(stats, parser.value(stats));
    // Zero is allowed here, unlike for the statistics interval, and sets no least gap between
    // requests.
    if (!parseInt(parser.value(keyFrameInterval), 0, 3600000, &options->keyFrameIntervalMs))
        return complain(keyFrameInterval, parser.value(keyFrameInterval));
    options->renderNodes = parser.value(renderNodes);
    // Only a lower-case x separates the sides: "1280x720" gives two parts, "1280X720" one. A
    // hexadecimal side would bring an x of its own and spoil the count.
    const QStringList dimensions = parser.value(size).split(QLatin1Char('x'));
    // Both sides go to locals first, so windowSize changes only when the pair is good.
    int width = 0, height = 0;
    if (dimensions.size() != 2 || !parseInt(dimensions[0], 64, 16384, &width) ||
        !parseInt(dimensions[1], 64, 16384, &height))
        return complain(size, parser.value(size));
    options->windowSize = {width, height};
    return Parse::Run;
}
