#include "SetupWindow.h"

#include "ConfigCloseButton.h"
#include "GraphicsLineEditItem.h"
#include "GraphicsStyle.h"
#include "PanelDecor.h"
#include "RoundedRectButton.h"

#include <QGraphicsRectItem>

SetupWindow::SetupWindow(QGraphicsItem* parent) : GraphicsWidget(parent)
{
    resize(280, 160);
    PanelDecor::addFrame(size(), this);
    PanelDecor::addTitle(tr("手动添加主机"), QPointF(20, 20), this);

    input = new GraphicsLineEditItem(this);
    input->setPos(20, 65);
    input->setTextInteractionFlags(Qt::TextEditorInteraction);
    input->setTextWidth(240);
    connect(input, SIGNAL(returnPressed()), this, SLOT(saveClicked()));
    new QGraphicsRectItem(0, 0, 240, 21, input);

    auto* save = RoundedRectButton::createFilled(QSizeF(80, 26), tr("保存"), this);
    save->setPos(100, 110);
    connect(save, SIGNAL(clicked()), this, SLOT(saveClicked()));

    auto* close = new ConfigCloseButton(GraphicsStyle::instance().accentColor, this);
    close->setPos(240, 20);
    connect(close, SIGNAL(clicked()), this, SLOT(close()));
}

void SetupWindow::saveClicked()
{
    hide();
    emit setup(QUrl(QStringLiteral("//") + input->toPlainText(), QUrl::TolerantMode));
}
