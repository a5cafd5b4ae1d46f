#pragma once

#include "platform/NotificationCenter.h"

#include <QObject>

#include <functional>

namespace tallowick::test {

// Counts the posts of one notification while it lives; onPost, when set, runs at each post (to
// read what an observer would see at that moment).
struct PostCounter {
    explicit PostCounter(const QString &name, std::function<void()> onPost = {})
    {
        NotificationCenter::instance().observe(name, nullptr, &context, [this, onPost] {
            ++posts;
            if (onPost)
                onPost();
        });
    }
    QObject context;
    int posts = 0;
};

} // namespace tallowick::test
