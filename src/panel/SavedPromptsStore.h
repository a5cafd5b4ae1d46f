#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tallowick {

// The saved prompts, newest first, kept in the settings as a list of strings. Nothing is cached:
// every operation reads the stored list and writes the whole list back, so two stores agree.
class SavedPromptsStore {
public:
    static inline const QString didChangeNotification = QStringLiteral("SavedPromptsStore.didChange");
    const QString key = QStringLiteral("SavedPrompts.v1");

    // The stored list; empty when nothing is stored or the value is not a list of strings only.
    QStringList prompts() const;
    // Moves the text (or inserts it) to the front, as given.
    void add(const QString &text);
    // Does nothing for an index outside the list.
    void remove(qsizetype index);
    // Puts the trimmed text at the index and drops other entries equal to it. False for an index
    // outside the list or a text of white space only.
    bool update(qsizetype index, const QString &text);
    // Stores an empty list, also when it was empty.
    void clear();

private:
    // Nothing when a value is stored that is not a list of strings.
    std::optional<QStringList> readStored() const;
    void store(const QStringList &prompts);
};

} // namespace tallowick
