// The Secret Service layer (GNOME Keyring, KWallet and others) through
// libsecret. GLib's headers clash with Qt's keywords, so this file is built
// without them and without the shared precompiled header.
#include "ai/keys/aikeystore.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <condition_variable>
#include <libsecret/secret.h>
#include <mutex>
#include <thread>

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

// A cancellable that a watchdog thread cancels after a limit: a call that
// still waits then (for a prompt that slipped in after the checks, or for a
// service that owns its bus name but does not answer) gives up, and libsecret
// dismisses its prompt. The calls below run on the GUI thread, which must
// never wait for the user nor for the bus's own 25 s reply timeout: every one
// of them, from making the proxy on, runs under one such limit.
class Deadline
{
public:
    explicit Deadline(int milliseconds)
        : m_cancellable(g_cancellable_new())
        , m_watchdog([this, milliseconds] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_finished; }))
                g_cancellable_cancel(m_cancellable);
        })
    {
    }
    ~Deadline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_watchdog.join();
        g_object_unref(m_cancellable);
    }
    GCancellable *cancellable() const { return m_cancellable; }

private:
    GCancellable *m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_watchdog;
};

// Long enough for a keyring that is started on demand, short enough that
// a window never looks hung.
constexpr int kCallLimitMs = 3000;

// The shared Secret Service proxy. Making it already asks the service for
// its properties, so it waits like any other call.
SecretService *service(GCancellable *cancellable)
{
    if (!sessionBusPresent())
        return nullptr;
    GError *error = nullptr;
    SecretService *result = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &error);
    if (error)
        g_error_free(error);
    return result;
}

} // namespace

bool available()
{
    Deadline deadline(kCallLimitMs);
    SecretService *handle = service(deadline.cancellable());
    if (!handle)
        return false;
    // The bus may answer without any Secret Service behind it.
    GError *error = nullptr;
    GList *collections = nullptr;
    const bool loaded = secret_service_load_collections_sync(handle, deadline.cancellable(), &error);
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
    Deadline deadline(kCallLimitMs);
    SecretService *handle = service(deadline.cancellable());
    if (!handle)
        return false;
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char *>("service"), const_cast<char *>(kService));
    g_hash_table_insert(attributes, const_cast<char *>("account"), const_cast<char *>(kAccount));
    GError *error = nullptr;
    // No SECRET_SEARCH_UNLOCK: a locked item keeps its secret and no unlock
    // prompt is ever raised.
    GList *items = secret_service_search_sync(
        handle, schema(), attributes, SECRET_SEARCH_LOAD_SECRETS, deadline.cancellable(), &error);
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
    // Only into the default collection as it is now: one that does not exist
    // yet would be created behind a "choose a password" prompt, a locked one
    // opened behind an unlock prompt, and either waits for the user. The
    // caller keeps the key in its file instead.
    Deadline deadline(kCallLimitMs);
    SecretService *handle = service(deadline.cancellable());
    if (!handle)
        return false;
    GError *error = nullptr;
    SecretCollection *collection = secret_collection_for_alias_sync(
        handle, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(), &error);
    if (error)
        g_clear_error(&error);
    bool stored = false;
    if (collection && !secret_collection_get_locked(collection)) {
        const QByteArray text = key.toUtf8();
        SecretValue *value = secret_value_new(text.constData(), text.size(), "text/plain");
        GHashTable *attributes = secret_attributes_build(schema(), "service", kService, "account", kAccount, nullptr);
        SecretItem *item = secret_item_create_sync(collection, schema(), attributes, "Tessary DeepSeek API Key", value,
            SECRET_ITEM_CREATE_REPLACE, deadline.cancellable(), &error);
        stored = item && !error;
        if (error)
            g_clear_error(&error);
        if (item)
            g_object_unref(item);
        g_hash_table_unref(attributes);
        secret_value_unref(value);
    }
    if (collection)
        g_object_unref(collection);
    g_object_unref(handle);
    return stored;
}

bool clear()
{
    Deadline deadline(kCallLimitMs);
    GError *error = nullptr;
    secret_password_clear_sync(
        schema(), deadline.cancellable(), &error, "service", kService, "account", kAccount, nullptr);
    const bool ok = !error;
    if (error)
        g_error_free(error);
    return ok;
}

} // namespace tessary::ai::secretstore
