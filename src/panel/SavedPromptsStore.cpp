/*
 * Keeps the saved prompts as one settings value and rewrites the whole list on every change. Each
 * mutator reads the list through prompts(), edits a copy and hands it to store(). store() keeps an
 * unreadable old value aside under a stamped key, writes the new list and posts
 * didChangeNotification.
 */
#include "panel/SavedPromptsStore.h"

#include "platform/NotificationCenter.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QVariant>

namespace tallowick {
namespace {

// Returns the first index whose text is canonically equal, passing over skip; -1 when there is
// none. A skip of -1 passes over nothing.
qsizetype indexOfEqual(const QStringList &list, const QString &text, qsizetype skip = -1)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i != skip && text::canonicallyEqual(list[i], text))
            return i;
    }
    return -1;
}

} // namespace

std::optional<QStringList> SavedPromptsStore::readStored() const
{
    const QVariant stored = UserDefaults::value(key);
    // No value at all counts as an empty list, not as unreadable, so store() keeps nothing aside
    // for it.
    if (!stored.isValid())
        return QStringList();
    if (stored.typeId() == QMetaType::QStringList)
        return stored.toStringList();
    // Any other type, or a list holding a non-string element, makes the value unreadable.
    if (stored.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList prompts;
    // Element by element: a conversion to a string list would turn numbers into texts.
    for (const QVariant &element : stored.toList()) {
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        prompts.append(element.toString());
    }
    return prompts;
}

QStringList SavedPromptsStore::prompts() const
{
    return readStored().value_or(QStringList());
}

void SavedPromptsStore::store(const QStringList &prompts)
{
    // A stored value we cannot read is kept aside under its own key before it is replaced, as an
    // unreadable file is moved aside: the user's prompts may still be in it.
    if (!readStored()) {
        const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
        UserDefaults::setValue(key + QStringLiteral(".unreadable-") + stamp, UserDefaults::value(key));
    }
    UserDefaults::setValue(key, prompts);
    NotificationCenter::instance().post(didChangeNotification);
}

void SavedPromptsStore::add(const QString &text)
{
    QStringList list = prompts();
    // The text is kept as given, not trimmed; for ["x", "y"], add("y") gives ["y", "x"].
    const qsizetype existing = indexOfEqual(list, text);
    if (existing >= 0)
        list.removeAt(existing);
    list.prepend(text);
    store(list);
}

void SavedPromptsStore::remove(qsizetype index)
{
    QStringList list = prompts();
    if (index < 0 || index >= list.size())
        return;
    list.removeAt(index);
    store(list);
}

bool SavedPromptsStore::update(qsizetype index, const QString &text)
{
    QStringList list = prompts();
    if (index < 0 || index >= list.size())
        return false;
    const QString trimmedText = text::trimmed(text);
    if (trimmedText.isEmpty())
        return false;
    // An edit to canonically the same text stores nothing and posts no notification, but still
    // reports success.
    if (text::canonicallyEqual(list[index], trimmedText))
        return true;
    list[index] = trimmedText;
    // Each duplicate removed before the edited entry shifts it down by one: for ["a", "b", "c"],
    // update(2, "a") removes index 0, index becomes 1, and the result is ["b", "a"].
    for (qsizetype other = indexOfEqual(list, trimmedText, index); other >= 0;
         other = indexOfEqual(list, trimmedText, index)) {
        list.removeAt(other);
        if (other < index)
            --index;
    }
    store(list);
    return true;
}

void SavedPromptsStore::clear()
{
    store({});
}

} // namespace tallowick
