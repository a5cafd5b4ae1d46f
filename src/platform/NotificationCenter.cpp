/*
 * Keeps one process-wide list of observers matched by notification name. post walks a copy of that
 * list, skipping observers whose context object is gone or whose sender filter does not match.
 * Each observer removes itself when its context is destroyed.
 */
#include "platform/NotificationCenter.h"

namespace tallowick {

NotificationCenter &NotificationCenter::instance()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::post(const QString &name, const QObject *sender)
{
    // Observers may add or remove observers while being called: work on a snapshot.
    const QList<Observer> snapshot = m_observers;
    for (const Observer &observer : snapshot) {
        if (observer.name != name || observer.context.isNull())
            continue;
        // A filtered observer whose sender is gone matches nothing, not even a post with a null
        // sender.
        if (observer.filtered && (observer.sender.isNull() || observer.sender.data() != sender))
            continue;
        observer.fn();
    }
}

void NotificationCenter::observe(const QString &name, const QObject *senderFilter, QObject *context,
                                 std::function<void()> fn)
{
    const quint64 id = m_nextId++;
    m_observers.append({id, name, senderFilter != nullptr, senderFilter, context, std::move(fn)});
    // Removes by id, since the observer's position in the list shifts as others are added or
    // removed.
    connect(context, &QObject::destroyed, this, [this, id] {
        m_observers.removeIf([id](const Observer &o) { return o.id == id; });
    });
}

} // namespace tallowick
