// Keeps a second copy of the client from starting: the first one holds a
// local server name, later ones find it answering and give up. Their knock
// on the name tells the first one that the user started the client again.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // name is the server name; it lives in the user's runtime directory, so
    // each user has an instance of their own.
    explicit SingleInstance(const QString& name);
    ~SingleInstance();

    // Takes the name. False when another instance answers on it or the name
    // cannot be taken; a name left behind by a crashed instance is reclaimed.
    bool acquire();

    // Full path of the socket that holds the name.
    QString serverPath() const { return path_; }

signals:
    // Another start of the program found this instance running (and ends).
    void knocked();

private:
    bool anotherAnswers() const;
    bool listen();
    void answerKnocks();

    QString path_;
    QLocalServer server_;
};
