#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tallowick {

// The fixed list of models the user can pick and the picked one. Nothing is cached: every
// read goes to the settings store, so all ModelStore objects agree at their next read.
class ModelStore {
public:
    static inline const QString didChangeNotification = QStringLiteral("ModelStore.didChange");

    enum class Vendor { openai, gemini, claude, llama, local };

    struct Choice {
        QString id; // the vendor's raw value, a colon and the model name
        Vendor vendor;
        QString model;
        QString menuTitle;
        bool operator==(const Choice &) const = default;
    };

    ModelStore();

    // Every offered choice, in menu order (the Llama row is never offered).
    QList<Choice> choices() const;
    // The choice requests are sent to; an absent, unknown or unoffered identifier gives the first.
    Choice selected() const;
    // Stores the identifier as given and posts "ModelStore.didChange".
    void select(const QString &id);

private:
    const QString kSelected = QStringLiteral("ModelStore.selected.v1");
    const QList<Choice> baseChoices;
};

QString rawValue(ModelStore::Vendor vendor);

} // namespace tallowick
