#include "HostWidget.h"

#include <QGraphicsDropShadowEffect>

HostWidget::HostWidget() : QWidget(nullptr, Qt::FramelessWindowHint) { setAttribute(Qt::WA_TranslucentBackground); }

void HostWidget::setContent(QWidget* content) {
    content->setParent(this);
    auto* shadow = new QGraphicsDropShadowEffect(content);
    shadow->setBlurRadius(kShadowBlurRadius);
    shadow->setOffset(0, 0);
    content->setGraphicsEffect(shadow);
    content->move(kShadowMargin, kShadowMargin);
    // A window of fixed size: tiling compositors and window managers float
    // it at its size instead of stretching it over their tile.
    setFixedSize(content->width() + 2 * kShadowMargin, content->height() + 2 * kShadowMargin);
}
