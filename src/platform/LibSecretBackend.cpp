/*
 * Reads, adds, replaces and deletes secrets in the Secret Service through libsecret's synchronous
 * calls, each item keyed by a service and account attribute pair built into a GHashTable. Every
 * public method builds its attributes first. Add and update check first whether an item exists
 * without unlocking it, then share one store path. When libsecret gives neither data nor an error,
 * find and remove ask explainNothing whether no service is running, the item is locked or it is
 * truly absent. GErrors are mapped to SecretStatus values in one place.
 */
#include "platform/LibSecretBackend.h"

#include <libsecret/secret.h>

#include <memory>

namespace tallowick {

namespace {

// The nullptr-named entry ends the attribute list. With SECRET_SCHEMA_NONE the schema name takes
// part in matching too, so only items stored under this schema are seen.
const SecretSchema schema = {"com.tallowick.app.Secret",
                             SECRET_SCHEMA_NONE,
                             {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                              {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                              {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};

using Attributes = std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)>;

// The UTF-8 temporaries last until the builder returns. The table then belongs to the returned
// pointer, which unrefs it when it goes.
Attributes attributesFor(const QString &service, const QString &account)
{
    return Attributes(secret_attributes_build(&schema, "service", service.toUtf8().constData(), "account",
                                              account.toUtf8().constData(), nullptr),
                      &g_hash_table_unref);
}

// Locked items become interactionNotAllowed, and D-Bus access or authentication refusals become
// authFailed. Every other error is failed, carrying libsecret's message.
SecretOutcome failure(GError *error)
{
    // Strips the remote D-Bus error name from the message, so the user sees only the readable
    // text.
    g_dbus_error_strip_remote_error(error);
    const QString message = QString::fromUtf8(error->message);
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        return {SecretStatus::interactionNotAllowed, message};
    if (error->domain == G_DBUS_ERROR
        && (error->code == G_DBUS_ERROR_ACCESS_DENIED || error->code == G_DBUS_ERROR_AUTH_FAILED))
        return {SecretStatus::authFailed, message};
    return {SecretStatus::failed, message};
}

// success when a matching item exists, without unlocking or reading it; itemNotFound when none does.
SecretOutcome presence(GHashTable *attributes)
{
    g_autoptr(GError) error = nullptr;
    // SECRET_SEARCH_NONE neither unlocks nor loads secrets, so this can never raise a prompt. A
    // non-empty list means at least one match.
    GList *items = secret_password_searchv_sync(&schema, attributes, SECRET_SEARCH_NONE, nullptr, &error);
    if (error)
        return failure(error);
    const bool found = items != nullptr;
    g_list_free_full(items, g_object_unref);
    return {found ? SecretStatus::success : SecretStatus::itemNotFound, {}};
}

// Getting the service proxy can succeed even when nothing owns the bus name, so the name owner is
// the real test of whether a service is running.
bool serviceIsRunning()
{
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretService) service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service)
        return false;
    g_autofree gchar *owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service));
    return owner != nullptr;
}

// libsecret also answers "nothing" without an error when no Secret Service owns the bus name, and
// when a matching item stayed locked (its unlock prompt was dismissed). Neither means the item is
// absent, and a caller that took them for absence would overwrite what it could not read.
SecretOutcome explainNothing(GHashTable *attributes)
{
    // This check comes first, because with no service the search below would report itemNotFound
    // and hide the real cause.
    if (!serviceIsRunning())
        return {SecretStatus::failed, QStringLiteral("No Secret Service is running on the session bus.")};
    const SecretOutcome found = presence(attributes);
    // A search that finds the item while the lookup returned nothing means the item exists but
    // stayed locked.
    if (found.status == SecretStatus::success)
        return {SecretStatus::interactionNotAllowed, QStringLiteral("The item is locked.")};
    // Here the result is either itemNotFound or a failure of the search itself.
    return found;
}

// Shared by add and update, which differ only in the presence check before it. The label reads,
// for example, "api (main)" for service "api" and account "main".
SecretOutcome store(const QString &service, const QString &account, GHashTable *attributes, const QByteArray &data)
{
    g_autoptr(SecretValue) value = secret_value_new(data.constData(), data.size(), "text/plain");
    const QByteArray label = QStringLiteral("%1 (%2)").arg(service, account).toUtf8();
    g_autoptr(GError) error = nullptr;
    if (secret_password_storev_binary_sync(&schema, attributes, SECRET_COLLECTION_DEFAULT, label.constData(), value,
                                           nullptr, &error))
        return {};
    // If the call reports no success and sets no error, the result is still a failure, never a
    // silent success.
    if (error)
        return failure(error);
    return {SecretStatus::failed, QStringLiteral("The Secret Service did not store the item.")};
}

} // namespace

SecretOutcome LibSecretBackend::find(const QString &service, const QString &account)
{
    const Attributes attributes = attributesFor(service, account);
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretValue) value = secret_password_lookupv_binary_sync(&schema, attributes.get(), nullptr, &error);
    if (error)
        return failure(error);
    if (!value)
        return explainNothing(attributes.get());
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    // The bytes are copied into the QByteArray before the SecretValue is released at the end of
    // scope.
    return {SecretStatus::success, {}, QByteArray(bytes, qsizetype(length))};
}

SecretOutcome LibSecretBackend::update(const QString &service, const QString &account, const QByteArray &data)
{
    const Attributes attributes = attributesFor(service, account);
    // Writes only over an item known to exist. A missing, locked or unreachable item returns that
    // status and nothing is stored.
    const SecretOutcome existing = presence(attributes.get());
    if (existing.status != SecretStatus::success)
        return existing;
    return store(service, account, attributes.get(), data);
}

SecretOutcome LibSecretBackend::add(const QString &service, const QString &account, const QByteArray &data)
{
    const Attributes attributes = attributesFor(service, account);
    const SecretOutcome existing = presence(attributes.get());
    // An existing item gives duplicateItem. Any status other than itemNotFound, such as locked or
    // failed, is passed on rather than written over.
    if (existing.status == SecretStatus::success)
        return {SecretStatus::duplicateItem, {}};
    if (existing.status != SecretStatus::itemNotFound)
        return existing;
    return store(service, account, attributes.get(), data);
}

SecretOutcome LibSecretBackend::remove(const QString &service, const QString &account)
{
    const Attributes attributes = attributesFor(service, account);
    g_autoptr(GError) error = nullptr;
    if (secret_password_clearv_sync(&schema, attributes.get(), nullptr, &error))
        return {};
    if (error)
        return failure(error);
    // Nothing was cleared without an error, which may mean absent, locked or no service running,
    // so the cause is asked for as find does.
    return explainNothing(attributes.get());
}

} // namespace tallowick
