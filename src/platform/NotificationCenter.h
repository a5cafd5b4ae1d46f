#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace tallowick {

// Process-wide named notifications. An observer lives as long as its context object and may
// listen to one sender only; observers are called in the order they were added.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static NotificationCenter &instance();

    void post(const QString &name, const QObject *sender = nullptr);
    // senderFilter: when set, only posts by that object reach fn.
    void observe(const QString &name, const QObject *senderFilter, QObject *context, std::function<void()> fn);

private:
    struct Observer {
        quint64 id;
        QString name;
        bool filtered;
        QPointer<const QObject> sender;
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    QList<Observer> m_observers;
    quint64 m_nextId = 1;
};

} // namespace tallowick
