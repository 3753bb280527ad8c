// What assistive tools (screen readers, the at-spi bridge) see of a drawn
// button: a push button with the button's accessible name, where it is on
// the screen, whether it has the keyboard focus, and a press action that
// clicks it. Made by the factory that DrawnWindowAccessible installs. GUI
// thread.
#pragma once

#include <QAccessibleActionInterface>
#include <QAccessibleObject>

class GraphicsButton;

class DrawnButtonAccessible : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit DrawnButtonAccessible(GraphicsButton* button);

    QAccessibleInterface* parent() const override;
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override;
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    GraphicsButton* button() const;
};
