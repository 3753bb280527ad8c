/*
 * Answers an assistive tool's questions about one drawn button by reading that button at the
 * moment of the call, so no state is kept here that could go stale. A drawn button is a scene item
 * without a widget of its own, so its parent and its place on the screen are worked out through
 * the first view of its scene. The press action is offered and carried out under the same
 * condition, and ends in the button's own click().
 */
#include "DrawnButtonAccessible.h"

#include "GraphicsButton.h"

#include <QGraphicsScene>
#include <QGraphicsView>

namespace {

// The view that shows the button, if any.
QGraphicsView* viewOf(const GraphicsButton* button) {
    const QGraphicsScene* scene = button->scene();
    return scene && !scene->views().isEmpty() ? scene->views().first() : nullptr;
}

}  // namespace

DrawnButtonAccessible::DrawnButtonAccessible(GraphicsButton* button) : QAccessibleObject(button) {}

GraphicsButton* DrawnButtonAccessible::button() const { return static_cast<GraphicsButton*>(object()); }

QAccessibleInterface* DrawnButtonAccessible::parent() const {
    QGraphicsView* view = viewOf(button());
    return view ? QAccessible::queryAccessibleInterface(view) : nullptr;
}

QString DrawnButtonAccessible::text(QAccessible::Text kind) const {
    switch (kind) {
        case QAccessible::Name: return button()->accessibleName();
        case QAccessible::Description: return button()->accessibleDescription();
        default: return QString();
    }
}

QRect DrawnButtonAccessible::rect() const {
    const QGraphicsView* view = viewOf(button());
    if (!view)
        return QRect();
    // Scene coordinates become view coordinates, then global ones; the mapping yields a polygon,
    // hence its bounding rectangle.
    const QRect inView = view->mapFromScene(button()->sceneBoundingRect()).boundingRect();
    return QRect(view->viewport()->mapToGlobal(inView.topLeft()), inView.size());
}

QAccessible::State DrawnButtonAccessible::state() const {
    QAccessible::State state;
    const GraphicsButton* drawn = button();
    state.invisible = !drawn->isVisible();
    state.disabled = !drawn->isEnabled();
    state.focusable = (drawn->focusPolicy() & Qt::TabFocus) != 0;
    state.focused = drawn->hasFocus();
    return state;
}

void* DrawnButtonAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface*>(this);
    // Other interface types must reach the base class, or what it supports would be lost.
    return QAccessibleObject::interface_cast(type);
}

QStringList DrawnButtonAccessible::actionNames() const {
    const GraphicsButton* drawn = button();
    if (!drawn->isVisible() || !drawn->isEnabled())
        return {};
    return {pressAction()};
}

void DrawnButtonAccessible::doAction(const QString& actionName) {
    // The list is asked again because the button may have been hidden or disabled since the tool
    // read it.
    if (actionName == pressAction() && !actionNames().isEmpty())
        button()->click();
}
