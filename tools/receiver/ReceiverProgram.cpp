#include "ReceiverProgram.h"

#include "EventLog.h"
#include "PresentationWindow.h"
#include "ScreenWall.h"

namespace {

// The settings with the first PIN in place, so that the receiver asks for
// one from the start (its discovery mask says so), and with playout: the
// room sees the pictures at their timing and hears the sound with them.
ReceiverSettings withPin(ReceiverSettings settings, const QString& pin) {
    settings.pin = pin;
    settings.playout = true;
    return settings;
}

}  // namespace

ReceiverProgram::ReceiverProgram(const ReceiverSettings& settings, EventLog& events, QObject* parent)
    : QObject(parent),
      events_(events),
      pin_(settings.pinPolicy, settings.pin),
      config_(withPin(settings, pin_.current())),
      receiver_(config_, events),
      wall_(std::make_unique<ScreenWall>(receiver_.places(), settings.name, pin_.current())) {
    wall_->setWindowTitle(QStringLiteral("%1 (Tavi receiver)").arg(settings.name));
    wall_->setIdleScreen(ScreenWall::IdleScreen::Guide);
    wall_->setAddresses(addresses_.addresses());
    wall_->repaintWhenDue();
    window_ = std::make_unique<PresentationWindow>(wall_.get(), settings.screenName, events);
    connect(&addresses_, &HostAddresses::changed, wall_.get(), &ScreenWall::setAddresses);
    connect(&receiver_.places(), &ScreenPlaces::changed, this, &ReceiverProgram::onPlacesChanged);
    connect(&pin_, &CastingPin::changed, this, &ReceiverProgram::onPinChanged);
    // Guesses from several addresses, each below its lock: a random PIN
    // changes before they get far.
    connect(&receiver_.pinGuard(), &PinGuard::guessesPiledUp, this, [this] { renewPin(QStringLiteral("wrongPins")); });
}

ReceiverProgram::~ReceiverProgram() = default;

bool ReceiverProgram::start(QString* error) {
    if (!receiver_.start(error))
        return false;
    window_->show();
    return true;
}

void ReceiverProgram::onPlacesChanged() {
    const bool inSession = !receiver_.places().calls().isEmpty();
    if (inSession_ && !inSession)
        renewPin(QStringLiteral("sessionEnded"));
    inSession_ = inSession;
}

void ReceiverProgram::renewPin(const QString& cause) {
    const QString before = pin_.current();
    pin_.renew();
    // Only that it changed, and why: the PIN itself is for the screen, not
    // the log.
    if (pin_.current() != before)
        events_.write(QStringLiteral("pinRenewed"), {{"cause", cause}});
}

void ReceiverProgram::onPinChanged(const QString& pin) {
    receiver_.setPin(pin);
    wall_->setPin(pin);
}
