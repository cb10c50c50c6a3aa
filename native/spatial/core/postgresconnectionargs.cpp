#include "spatial/core/postgresconnectionargs.h"

#include "common/wholenumberargument.h"

#include <QMetaType>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

namespace tessary::spatial {

namespace {

const QString connectionInvalid = QStringLiteral("invalid_postgres_connection:连接参数无效");

} // namespace

QStringList postgresSslModes()
{
    static const QStringList modes { QStringLiteral("prefer"), QStringLiteral("require"), QStringLiteral("verify-ca"),
        QStringLiteral("verify-full"), QStringLiteral("disable") };
    return modes;
}

QString validatePostgresConnection(const QVariantMap &connection)
{
    static const QStringList textKeys { QStringLiteral("host"), QStringLiteral("database"), QStringLiteral("user"),
        QStringLiteral("password"), QStringLiteral("sslmode") };
    // QVariantMap iterates in key order, so of two faulty keys the one that
    // sorts first is reported.
    for (auto it = connection.cbegin(); it != connection.cend(); ++it) {
        if (it.key() == QLatin1String("port")) {
            if (!isWholeNumberArgument(it.value(), 1, 65535))
                return QStringLiteral("invalid_postgres_port:端口须为 1–65535 的整数");
            continue;
        }
        if (!textKeys.contains(it.key()) || it.value().typeId() != QMetaType::QString)
            return connectionInvalid;
        const QString text = it.value().toString();
        const qsizetype limit = it.key() == QLatin1String("password") ? 4096 : 255;
        if (text.size() > limit || text.contains(QChar(0)))
            return connectionInvalid;
    }
    for (const char *key : { "host", "database", "user" }) {
        if (connection.value(QLatin1String(key)).toString().trimmed().isEmpty())
            return QStringLiteral("invalid_postgres_connection:请填写主机、数据库和用户名");
    }
    // One host, and nothing that could add a parameter to the connection
    // string.
    const QString host = connection.value(QStringLiteral("host")).toString();
    for (const QChar c : host) {
        if (c.isSpace() || QStringLiteral("/,;=\\").contains(c))
            return QStringLiteral("invalid_postgres_host:请填写单个主机名或 IP 地址");
    }
    if (!postgresSslModes().contains(connection.value(QStringLiteral("sslmode"), QStringLiteral("prefer")).toString()))
        return QStringLiteral("invalid_postgres_sslmode");
    return {};
}

QString postgresDisplayUrl(const QVariantMap &connection)
{
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setHost(connection.value(QStringLiteral("host")).toString(), QUrl::DecodedMode);
    url.setPort(connection.contains(QStringLiteral("port")) ? connection.value(QStringLiteral("port")).toInt() : 5432);
    url.setPath(QLatin1Char('/') + connection.value(QStringLiteral("database")).toString(), QUrl::DecodedMode);
    return url.toString(QUrl::FullyEncoded);
}

QString concealPostgresPassword(const QString &text, const QVariantMap &connection)
{
    const QString password = connection.value(QStringLiteral("password")).toString();
    if (password.isEmpty() || !text.contains(password))
        return text;
    QString concealed = text;
    return concealed.replace(password, QStringLiteral("***"));
}

QVariant concealPostgresPassword(const QVariant &value, const QVariantMap &connection)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return concealPostgresPassword(value.toString(), connection);
    case QMetaType::QStringList: {
        QStringList list = value.toStringList();
        for (QString &text : list)
            text = concealPostgresPassword(text, connection);
        return list;
    }
    case QMetaType::QVariantList: {
        QVariantList list = value.toList();
        for (QVariant &item : list)
            item = concealPostgresPassword(item, connection);
        return list;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map = value.toMap();
        for (QVariant &item : map)
            item = concealPostgresPassword(item, connection);
        return map;
    }
    default:
        return value;
    }
}

} // namespace tessary::spatial
