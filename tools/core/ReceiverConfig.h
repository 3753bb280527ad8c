#pragma once

#include <QHostAddress>
#include <QString>
#include <optional>

// What a receiver answers and offers: its discovery reply, its signalling
// server and its media ports. Filled at start (the emulator from its command
// line, the receiver from its settings file) and read on the GUI thread.
struct ReceiverConfig {
    // Discovery
    QString name = QStringLiteral("Tavi Emulator");
    QString serial = QStringLiteral("TAVI-EMU-0001");
    quint16 discoveryPort = 8089;
    int replyLength = 384;  // 380 leaves out the mask
    quint16 version[3] = {1, 0, 8};
    std::optional<quint32> mask;  // default: bit 0 exactly when a PIN is set

    // Signalling
    QHostAddress listenAddress = QHostAddress::AnyIPv4;
    quint16 advertisedPort = 8080;  // the signalling port the reply names
    quint16 signallingPort = 0;     // where to listen; 0: the advertised port
    QString pin;                    // empty: no PIN asked for
    qint32 wrongPinResult = -1;     // also the answer to a login from a locked address
    int pinLockMs = 30000;          // the first lock of an address after five wrong PINs
    int places = 4;

    // Media
    quint16 mediaBasePort = 20000;
    int statsIntervalMs = 1000;
    int keyFrameIntervalMs = 1000;  // at most one key-frame request per call this often
    QString renderNodes;            // VAAPI render nodes' directory ("/dev/dri"); empty: software decoding

    // Sound: the PulseAudio sink (PipeWire's Pulse server alike) that the
    // heard sender plays into; empty for the server's default sink.
    QString soundSink;
    // With playout (tavi-receiver) pictures are shown when their RTP time is
    // due and the full-screen or first call is heard; without (the emulator)
    // the latest picture is shown and nothing plays.
    bool playout = false;

    quint32 effectiveMask() const { return mask.value_or(pin.isEmpty() ? 0u : 1u); }
    quint16 effectiveSignallingPort() const { return signallingPort ? signallingPort : advertisedPort; }
};
