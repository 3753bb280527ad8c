// The top-level window the main window sits in. Where a compositor blends
// translucent windows, it is transparent and its margin leaves room for the
// drop shadow drawn around the main window; without one (a bare X server, a
// window manager that does not composite) a shadow would show as a black
// frame, so the window is opaque and only a thin border edges it.
#pragma once

#include <QWidget>

class HostWidget : public QWidget {
public:
    HostWidget();

    // Makes content a child placed inside the margin, gives it the shadow
    // where there is one and sizes this window to fit; the window takes the
    // content's title, for the task bar and the window list.
    void setContent(QWidget* content);

    bool hasShadow() const { return shadowed_; }
    int margin() const { return shadowed_ ? kShadowMargin : kBorderWidth; }

    static constexpr int kShadowMargin = 20;
    static constexpr qreal kShadowBlurRadius = 20;
    static constexpr int kBorderWidth = 1;

private:
    const bool shadowed_;
};
