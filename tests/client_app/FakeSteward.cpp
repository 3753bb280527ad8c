#include "FakeSteward.h"

#include <cstring>

_ServerInfo FakeSteward::receiver(const char* ip, const char* name, uint32_t version, uint32_t mask,
                                  uint16_t port)
{
    _ServerInfo info{};
    strncpy(info.ip, ip, sizeof info.ip - 1);
    strncpy(info.name, name, sizeof info.name - 1);
    strncpy(info.serial, (std::string("SN-") + ip).c_str(), sizeof info.serial - 1);
    info.port = port;
    info.version = version;
    info.mask = mask;
    return info;
}

int FakeSteward::startServerDetecting()
{
    calls << QStringLiteral("startServerDetecting");
    for (const _ServerInfo& info : receivers)
        notify_->onServerDetected(&info);
    return 0;
}

int FakeSteward::stopServerDetecting()
{
    calls << QStringLiteral("stopServerDetecting");
    return 0;
}

int FakeSteward::detectServer(const _ServerInfo* host)
{
    calls << QStringLiteral("detectServer %1").arg(QString::fromUtf8(host->ip));
    for (const _ServerInfo& info : receivers) {
        if (strcmp(info.ip, host->ip) == 0)
            notify_->onServerDetected(&info);
    }
    return 0;
}

int FakeSteward::login(const char* ip, unsigned short port, const char* pin)
{
    calls << QStringLiteral("login %1 %2 %3").arg(QString::fromUtf8(ip)).arg(port).arg(QString::fromUtf8(pin));
    if (loginResult != 0)
        return loginResult;
    if (!acceptedPin.isEmpty() && acceptedPin != QString::fromUtf8(pin))
        return -3;
    return 0;
}

int FakeSteward::login(const char* ip, unsigned short port)
{
    return login(ip, port, "");
}

int FakeSteward::setMirrorMode(int mode)
{
    calls << QStringLiteral("setMirrorMode %1").arg(mode);
    return 0;
}

int FakeSteward::onDisplayChange()
{
    calls << QStringLiteral("onDisplayChange");
    return 0;
}

int FakeSteward::screenCount()
{
    calls << QStringLiteral("screenCount");
    return screens;
}

int FakeSteward::setScreen(int index)
{
    calls << QStringLiteral("setScreen %1").arg(index);
    return 0;
}

int FakeSteward::audioDeviceCount()
{
    calls << QStringLiteral("audioDeviceCount");
    return audioDevices.size();
}

int FakeSteward::audioDeviceName(int index, char* name)
{
    calls << QStringLiteral("audioDeviceName %1").arg(index);
    if (index < 0 || index >= audioDevices.size())
        return -1;
    QByteArray utf8 = audioDevices[index].toUtf8().left(127);
    memcpy(name, utf8.constData(), static_cast<size_t>(utf8.size()));
    name[utf8.size()] = '\0';
    return 0;
}

int FakeSteward::setAudioDevice(int id)
{
    calls << QStringLiteral("setAudioDevice %1").arg(id);
    return 0;
}

int FakeSteward::startMirror()
{
    calls << QStringLiteral("startMirror");
    return 0;
}

int FakeSteward::stopMirror()
{
    calls << QStringLiteral("stopMirror");
    return 0;
}

int FakeSteward::requestFullscreen()
{
    calls << QStringLiteral("requestFullscreen");
    return 0;
}

int FakeSteward::exitFullscreen()
{
    calls << QStringLiteral("exitFullscreen");
    return 0;
}

QStringList FakeSteward::callsStartingWith(const QString& prefix) const
{
    QStringList matching;
    for (const QString& call : calls) {
        if (call.startsWith(prefix))
            matching << call;
    }
    return matching;
}
