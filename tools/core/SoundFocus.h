#pragma once

#include <QObject>

class ScreenPlaces;

// Which call the room hears: the one shown full screen, else the first on
// the screen; it follows every change of the places. GUI thread.
class SoundFocus : public QObject {
    Q_OBJECT

public:
    explicit SoundFocus(const ScreenPlaces& places, QObject* parent = nullptr);

private:
    void follow();

    const ScreenPlaces& places_;
};
