// What assistive tools see of a drawn window (GraphicsWindow): the window,
// named by its title, whose children are the drawn buttons it shows now,
// rather than the bare viewport a graphics view has by itself. installFactory
// makes Qt use this and DrawnButtonAccessible. GUI thread.
#pragma once

#include <QAccessibleWidget>
#include <QList>

class GraphicsButton;
class QGraphicsView;

class DrawnWindowAccessible : public QAccessibleWidget {
public:
    explicit DrawnWindowAccessible(QGraphicsView* view);

    // Once per process; later calls do nothing.
    static void installFactory();

    // Named by its title also where it sits inside another window.
    QString text(QAccessible::Text kind) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    // The named buttons shown, in the order they were built.
    QList<GraphicsButton*> shownButtons() const;
};
