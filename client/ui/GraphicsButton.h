// A drawn button: clicks when a press on it is released inside its outline
// (shape()), with any mouse button, and, once it has the keyboard focus
// (buttons that take it), with Space, Return or Enter. The owner keeps its
// state: the button never changes checked itself. Screen readers know it by
// its accessible name (DrawnButtonAccessible). GUI thread.
#pragma once

#include "GraphicsWidget.h"

#include <QObject>

class GraphicsButton : public GraphicsWidget {
    Q_OBJECT
public:
    explicit GraphicsButton(QGraphicsItem* parent);

    bool isChecked() const { return checked; }
    // Repaints the button when the state changes.
    void setChecked(bool checked);

    // What a screen reader calls the button; by default the name set, which
    // buttons whose caption changes with their state override.
    virtual QString accessibleName() const { return name; }
    void setAccessibleName(const QString& accessibleName);
    // What it is for, where the name alone does not say (empty by default).
    QString accessibleDescription() const { return description; }
    void setAccessibleDescription(const QString& accessibleDescription) { description = accessibleDescription; }

    // Clicks the button as a user does (an assistive tool's press).
    void click();

signals:
    // Carries the state at the click; connect "clicked()" or "clicked(bool)".
    void clicked(bool checked = false);

protected:
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A button that shows its focus repaints when it gains or loses it.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    // A dotted frame along outline (by default the button's edge) while the
    // button has the keyboard focus.
    void paintFocusFrame(QPainter* painter, const QPainterPath& outline = QPainterPath()) const;
    // Tells assistive tools that the name (or the state it shows) changed.
    void announceNameChange();

private:
    bool checked = false;
    QString name;
    QString description;
};
