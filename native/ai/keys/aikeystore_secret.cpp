// The Secret Service layer (GNOME Keyring, KWallet and others) through
// libsecret. GLib's headers clash with Qt's keywords, so this file is built
// without them and without the shared precompiled header.
#include "ai/keys/aikeystore.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <libsecret/secret.h>

namespace tessary::ai::secretstore {

namespace {

const SecretSchema *schema()
{
    static const SecretSchema value = { "org.tessary.AiAssistant", SECRET_SCHEMA_NONE,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
    return &value;
}

const char *const kService = "tessary";
const char *const kAccount = "deepseek-api-key";

// Without a session bus, GLib would try to start one (dbus-launch); a bus
// that exists is named by the environment or by the runtime folder.
bool sessionBusPresent()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

SecretService *service()
{
    if (!sessionBusPresent())
        return nullptr;
    GError *error = nullptr;
    SecretService *result = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error)
        g_error_free(error);
    return result;
}

} // namespace

bool available()
{
    SecretService *handle = service();
    if (!handle)
        return false;
    // The bus may answer without any Secret Service behind it.
    GError *error = nullptr;
    GList *collections = nullptr;
    const bool loaded = secret_service_load_collections_sync(handle, nullptr, &error);
    if (loaded)
        collections = secret_service_get_collections(handle);
    const bool ok = loaded && !error;
    if (error)
        g_error_free(error);
    g_list_free_full(collections, g_object_unref);
    g_object_unref(handle);
    return ok;
}

bool lookup(QString *key)
{
    SecretService *handle = service();
    if (!handle)
        return false;
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char *>("service"), const_cast<char *>(kService));
    g_hash_table_insert(attributes, const_cast<char *>("account"), const_cast<char *>(kAccount));
    GError *error = nullptr;
    // No SECRET_SEARCH_UNLOCK: a locked item keeps its secret and no unlock
    // prompt is ever raised.
    GList *items
        = secret_service_search_sync(handle, schema(), attributes, SECRET_SEARCH_LOAD_SECRETS, nullptr, &error);
    g_hash_table_unref(attributes);
    const bool ok = !error;
    if (error)
        g_error_free(error);
    for (GList *item = items; item; item = item->next) {
        SecretValue *value = secret_item_get_secret(SECRET_ITEM(item->data));
        if (!value)
            continue;
        const gchar *text = secret_value_get_text(value);
        if (text)
            *key = QString::fromUtf8(text);
        secret_value_unref(value);
        if (text)
            break;
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(handle);
    return ok;
}

bool store(const QString &key)
{
    const QByteArray text = key.toUtf8();
    GError *error = nullptr;
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Tessary DeepSeek API Key",
        text.constData(), nullptr, &error, "service", kService, "account", kAccount, nullptr);
    if (error)
        g_error_free(error);
    return stored;
}

bool clear()
{
    GError *error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", kService, "account", kAccount, nullptr);
    const bool ok = !error;
    if (error)
        g_error_free(error);
    return ok;
}

} // namespace tessary::ai::secretstore
