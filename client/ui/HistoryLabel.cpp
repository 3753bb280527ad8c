/*
 * Hands its arguments straight to HostLabel, which does all the work.
 */
#include "HistoryLabel.h"

HistoryLabel::HistoryLabel(int index, const QString& text, QGraphicsItem* parent) : HostLabel(index, text, parent) {}
