/*
 * Stacks two entries of 42 pixels each in a 134×84 frame and forwards their clicks as signals; the
 * menu does not hide itself.
 */
#include "ServerPanelMenu.h"

#include "PanelDecor.h"
#include "ServerPanelMenuItem.h"

ServerPanelMenu::ServerPanelMenu(QGraphicsItem* parent) : GraphicsWidget(parent) {
    resize(134, 84);
    PanelDecor::addFrame(size(), this);
    auto* history = new ServerPanelMenuItem(tr("历史保存主机"), this);
    connect(history, SIGNAL(clicked()), this, SIGNAL(historyClicked()));
    auto* setup = new ServerPanelMenuItem(tr("手动添加主机"), this);
    setup->setPos(0, 42);
    connect(setup, SIGNAL(clicked()), this, SIGNAL(setupClicked()));
}
