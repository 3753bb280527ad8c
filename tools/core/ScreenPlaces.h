#pragma once

#include <QList>
#include <QObject>

class ReceiverCall;

// The receiver's screen: a fixed number of places, the calls that hold them
// and which of them, if any, is shown full screen. The presentation draws
// from here; signalling asks here before it accepts a call.
class ScreenPlaces : public QObject {
    Q_OBJECT

public:
    explicit ScreenPlaces(int capacity, QObject* parent = nullptr);

    bool hasFreePlace() const { return calls_.size() < capacity_; }
    int capacity() const { return capacity_; }
    int nextCallId() { return ++lastCallId_; }

    void add(ReceiverCall* call);
    void remove(ReceiverCall* call);
    ReceiverCall* find(int callId) const;
    const QList<ReceiverCall*>& calls() const { return calls_; }

    ReceiverCall* fullScreenCall() const { return fullScreen_; }
    // Shows call full screen (on) or returns it to the split view. Only one
    // call is full screen at a time: the one that had to give way is
    // announced through fullScreenTaken.
    void setFullScreen(ReceiverCall* call, bool on);

signals:
    void changed();
    void fullScreenTaken(ReceiverCall* previous);

private:
    int capacity_;
    int lastCallId_ = 0;
    QList<ReceiverCall*> calls_;
    ReceiverCall* fullScreen_ = nullptr;
};
