// A drawn button: clicks when a press on it is released inside its outline
// (shape()), with any mouse button, and, once it has the keyboard focus
// (buttons that take it), with Space, Return or Enter. The owner keeps its
// state: the button never changes checked itself.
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

signals:
    // Carries the state at the click; connect "clicked()" or "clicked(bool)".
    void clicked(bool checked = false);

protected:
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A button that shows its focus repaints when it gains or loses it.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool checked = false;
};
