// The transparent top-level window the main window sits in: its margin leaves
// room for the drop shadow drawn around the main window.
#pragma once

#include <QWidget>

class HostWidget : public QWidget {
public:
    HostWidget();

    // Makes content a child placed inside the shadow margin, gives it the
    // shadow and sizes this window to fit.
    void setContent(QWidget* content);

    static constexpr int kShadowMargin = 20;
    static constexpr qreal kShadowBlurRadius = 20;
};
