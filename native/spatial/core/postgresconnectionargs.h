#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace tessary::spatial {

// The "postgres" argument of the source commands: a read-only connection
// ("host", "port", "database", "user", "password", "sslmode") that stands in
// place of a file path. The password serves the one connection of the running
// job: it never enters a display text, a job map, a command result, a stored
// source or a message. Free functions without state.

// The SSL modes a connection may ask for, the default ("prefer") first; the
// command catalogue offers exactly these.
QStringList postgresSslModes();

// Empty when the connection map is usable, else the code of its first fault
// ("invalid_postgres_port:…", "invalid_postgres_connection:…",
// "invalid_postgres_host:…", "invalid_postgres_sslmode").
QString validatePostgresConnection(const QVariantMap &connection);

// "postgresql://host:port/database" (port 5432 when missing), fully encoded;
// never holds the user or the password. Stands for the database wherever a
// file path would be shown or stored.
QString postgresDisplayUrl(const QVariantMap &connection);

// Driver and server messages may quote the connection string they were given.
// These replace every occurrence of the connection's password in a text, or in
// every text of a nested map or list, by "***"; with no password they change
// nothing.
QString concealPostgresPassword(const QString &text, const QVariantMap &connection);
QVariant concealPostgresPassword(const QVariant &value, const QVariantMap &connection);

} // namespace tessary::spatial
