/*
 * Each settings call of RecordingSteward runs on the real engine first and is logged with its
 * result once it returns, which it then hands back to the client. The streamer's setVideoMode has
 * no result, so it is logged before it is passed on.
 */
#include "RecordingSteward.h"

void RecordingStreamer::setVideoMode(bool changeDriven) {
    calls.add(QStringLiteral("setVideoMode %1").arg(changeDriven ? "true" : "false"));
    real_->setVideoMode(changeDriven);
}

RecordingSteward::RecordingSteward(StewardNotify* notify)
    : real_(createSteward(notify)), streamer_(real_->streamer()) {}

// The call text must have its own numbers filled in: a leftover %1 would take the result instead
// of %2.
int RecordingSteward::note(const QString& call, int result) {
    calls.add(QStringLiteral("%1 -> %2").arg(call).arg(result));
    return result;
}

int RecordingSteward::setMirrorMode(int mode) {
    return note(QStringLiteral("setMirrorMode %1").arg(mode), real_->setMirrorMode(mode));
}

int RecordingSteward::onDisplayChange() { return note(QStringLiteral("onDisplayChange"), real_->onDisplayChange()); }

int RecordingSteward::setScreen(int index) {
    return note(QStringLiteral("setScreen %1").arg(index), real_->setScreen(index));
}

int RecordingSteward::setWindow(uint32_t id) {
    return note(QStringLiteral("setWindow %1").arg(id), real_->setWindow(id));
}

int RecordingSteward::setAudioDevice(int id) {
    return note(QStringLiteral("setAudioDevice %1").arg(id), real_->setAudioDevice(id));
}
