/* A Secret Service that never answers: it owns org.freedesktop.secrets on
 * the session bus and drops every method call addressed to it, as a keyring
 * daemon that hangs does. Callers wait for the bus's reply timeout unless
 * they give up sooner. Prints "ready" once the name is owned, and then
 * "dropped" and the member's name for every call it drops. */
#include <gio/gio.h>
#include <stdio.h>

static GDBusMessage *drop_calls(GDBusConnection *connection, GDBusMessage *message, gboolean incoming, gpointer data)
{
    (void)connection;
    (void)data;
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        printf("dropped %s\n", g_dbus_message_get_member(message));
        fflush(stdout);
        g_object_unref(message);
        return NULL;
    }
    return message;
}

static void owned(GDBusConnection *connection, const gchar *name, gpointer data)
{
    (void)connection;
    (void)name;
    (void)data;
    printf("ready\n");
    fflush(stdout);
}

static void lost(GDBusConnection *connection, const gchar *name, gpointer data)
{
    (void)connection;
    (void)name;
    g_main_loop_quit((GMainLoop *)data);
}

int main(void)
{
    GError *error = NULL;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
    if (!bus) {
        fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    g_dbus_connection_add_filter(bus, drop_calls, NULL, NULL);
    GMainLoop *loop = g_main_loop_new(NULL, FALSE);
    g_bus_own_name_on_connection(bus, "org.freedesktop.secrets", G_BUS_NAME_OWNER_FLAGS_NONE, owned, lost, loop, NULL);
    g_main_loop_run(loop);
    return 1;
}
