/*
 * Presents a drawn window and its buttons to Qt as a small accessibility tree. The factory picks
 * the interface class for an object, and the window's child methods all work from shownButtons(),
 * which collects the list anew on each call. Indexes therefore hold just until a button is shown,
 * hidden, named or unnamed.
 */
#include "DrawnWindowAccessible.h"

#include "DrawnButtonAccessible.h"
#include "GraphicsButton.h"
#include "GraphicsWindow.h"

#include <QGraphicsScene>
#include <QGraphicsView>

namespace {

QAccessibleInterface* drawnControls(const QString&, QObject* object) {
    if (auto* button = qobject_cast<GraphicsButton*>(object))
        return new DrawnButtonAccessible(button);
    if (auto* window = dynamic_cast<GraphicsWindow*>(object))
        return new DrawnWindowAccessible(window);
    // Null leaves the object to Qt's other factories, so ordinary widgets keep their usual
    // interfaces.
    return nullptr;
}

}  // namespace

DrawnWindowAccessible::DrawnWindowAccessible(QGraphicsView* view)
    : QAccessibleWidget(view, view->isWindow() ? QAccessible::Window : QAccessible::Client) {}

void DrawnWindowAccessible::installFactory() {
    // The initialiser of a function's static runs once, which keeps the factory from being
    // registered twice.
    static const bool installed = (QAccessible::installFactory(drawnControls), true);
    Q_UNUSED(installed);
}

QList<GraphicsButton*> DrawnWindowAccessible::shownButtons() const {
    QList<GraphicsButton*> buttons;
    const QGraphicsScene* scene = static_cast<QGraphicsView*>(widget())->scene();
    if (!scene)
        return buttons;
    // Ascending stacking order: parents before children, older siblings first.
    for (QGraphicsItem* item : scene->items(Qt::AscendingOrder)) {
        auto* button = dynamic_cast<GraphicsButton*>(item);
        // A button without an accessible name is left out.
        if (button && button->isVisible() && !button->accessibleName().isEmpty())
            buttons << button;
    }
    return buttons;
}

QString DrawnWindowAccessible::text(QAccessible::Text kind) const {
    const QString text = QAccessibleWidget::text(kind);
    return kind == QAccessible::Name && text.isEmpty() ? widget()->windowTitle() : text;
}

int DrawnWindowAccessible::childCount() const { return shownButtons().size(); }

QAccessibleInterface* DrawnWindowAccessible::child(int index) const {
    // value() gives null for an index out of range, so a stale index yields no child.
    GraphicsButton* button = shownButtons().value(index);
    return button ? QAccessible::queryAccessibleInterface(button) : nullptr;
}

int DrawnWindowAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // An object of another class casts to null, which is not in the list, so the answer is -1.
    return child ? shownButtons().indexOf(qobject_cast<GraphicsButton*>(child->object())) : -1;
}

QAccessibleInterface* DrawnWindowAccessible::childAt(int x, int y) const {
    // The list ascends in stacking order, so with three buttons the indexes tried are 2, 1, 0.
    for (int i = childCount() - 1; i >= 0; --i) {  // the topmost first
        QAccessibleInterface* candidate = child(i);
        if (candidate && candidate->rect().contains(x, y))
            return candidate;
    }
    return nullptr;
}
