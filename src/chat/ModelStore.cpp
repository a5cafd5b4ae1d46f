/*
 * Builds the fixed table of model choices once per ModelStore, withholds the Llama rows when
 * offering them, and resolves the stored selection against the offered list. An identifier is the
 * vendor's raw value, a colon and the model name, and a menu title pairs a display name with the
 * model. The selection lives only in UserDefaults under kSelected: select() writes it and posts
 * the change notification, while selected() reads it back on every call and falls back to the
 * first offered choice.
 */
#include "chat/ModelStore.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace tallowick {

namespace {

using Vendor = ModelStore::Vendor;

const QString kDefaultId = QStringLiteral("local:default");

// Used only for menu titles; the local vendor's title differs from its raw value.
QString displayName(Vendor vendor)
{
    switch (vendor) {
    case Vendor::openai: return QStringLiteral("OpenAI");
    case Vendor::gemini: return QStringLiteral("Gemini");
    case Vendor::claude: return QStringLiteral("Claude");
    case Vendor::llama: return QStringLiteral("Llama");
    case Vendor::local: return QStringLiteral("Tallowick");
    }
    return {};
}

// For example, openai with gpt-4.1 gives the id "openai:gpt-4.1" and the title "OpenAI / gpt-4.1".
ModelStore::Choice makeChoice(Vendor vendor, const QString &model)
{
    return {rawValue(vendor) + QLatin1Char(':') + model, vendor, model,
            displayName(vendor) + QStringLiteral(" / ") + model};
}

// The local default comes first, so it is the first offered choice and the fallback of selected();
// its id equals kDefaultId.
QList<ModelStore::Choice> tableOfChoices()
{
    return {
        makeChoice(Vendor::local, QStringLiteral("default")),
        makeChoice(Vendor::openai, QStringLiteral("gpt-5-mini")),
        makeChoice(Vendor::openai, QStringLiteral("gpt-5-nano")),
        makeChoice(Vendor::openai, QStringLiteral("gpt-4.1")),
        makeChoice(Vendor::openai, QStringLiteral("gpt-4.1-mini")),
        makeChoice(Vendor::openai, QStringLiteral("gpt-4.1-nano")),
        makeChoice(Vendor::gemini, QStringLiteral("gemini-3-flash-preview")),
        makeChoice(Vendor::gemini, QStringLiteral("gemini-2.5-flash")),
        makeChoice(Vendor::gemini, QStringLiteral("gemini-2.5-flash-lite")),
        makeChoice(Vendor::claude, QStringLiteral("claude-haiku-4-5")),
        makeChoice(Vendor::claude, QStringLiteral("claude-sonnet-4-5")),
        makeChoice(Vendor::claude, QStringLiteral("claude-opus-4-5")),
        makeChoice(Vendor::llama, QStringLiteral("Llama-4-Maverick-17B-128E-Instruct-FP8")),
    };
}

} // namespace

// These strings prefix every stored id, so changing one makes stored selections unknown, and
// selected() then falls back to the first choice.
QString rawValue(ModelStore::Vendor vendor)
{
    switch (vendor) {
    case Vendor::openai: return QStringLiteral("openai");
    case Vendor::gemini: return QStringLiteral("gemini");
    case Vendor::claude: return QStringLiteral("claude");
    case Vendor::llama: return QStringLiteral("llama");
    case Vendor::local: return QStringLiteral("local");
    }
    return {};
}

ModelStore::ModelStore() : baseChoices(tableOfChoices()) {}

QList<ModelStore::Choice> ModelStore::choices() const
{
    QList<Choice> offered;
    for (const Choice &choice : baseChoices) {
        // Llama rows stay in the table but are never offered, so a stored "llama:" id resolves to
        // the first choice.
        if (choice.vendor != Vendor::llama)
            offered.append(choice);
    }
    return offered;
}

ModelStore::Choice ModelStore::selected() const
{
    const QString id = UserDefaults::value(kSelected, kDefaultId).toString();
    const QList<Choice> offered = choices();
    for (const Choice &choice : offered) {
        if (choice.id == id)
            return choice;
    }
    // first() has a row to return: twelve rows of the table are not Llama rows.
    return offered.first();
}

void ModelStore::select(const QString &id)
{
    // The id is stored unchecked; an unknown one shows up only as the fallback in selected().
    UserDefaults::setValue(kSelected, id);
    NotificationCenter::instance().post(didChangeNotification);
}

} // namespace tallowick
