#include "HostWidget.h"

#include <QGraphicsDropShadowEffect>
#include <QPalette>

#include "GraphicsStyle.h"
#include "WindowSystem.h"

// Translucency must be chosen before the window is created.
HostWidget::HostWidget() : QWidget(nullptr, Qt::FramelessWindowHint), shadowed_(WindowSystem::hasCompositor()) {
    if (shadowed_)
        setAttribute(Qt::WA_TranslucentBackground);
}

void HostWidget::setContent(QWidget* content) {
    content->setParent(this);
    if (shadowed_) {
        auto* shadow = new QGraphicsDropShadowEffect(content);
        shadow->setBlurRadius(kShadowBlurRadius);
        shadow->setOffset(0, 0);
        content->setGraphicsEffect(shadow);
    } else {
        QPalette border = palette();
        border.setColor(QPalette::Window, GraphicsStyle::instance().greyColor);
        setPalette(border);
        setAutoFillBackground(true);
    }
    content->move(margin(), margin());
    setWindowTitle(content->windowTitle());
    // A window of fixed size: tiling compositors and window managers float
    // it at its size instead of stretching it over their tile.
    setFixedSize(content->width() + 2 * margin(), content->height() + 2 * margin());
}
