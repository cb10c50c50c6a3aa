/*
 * Builds the answer maps of the command call: a failure carries an error code, a success a value,
 * and commandErrorResult shortens overlong text.
 */
#include "spatial/document/commandresult.h"

namespace tessary::spatial {

namespace {

QString cut(const QString &text, qsizetype limit)
{
    // The ellipsis comes on top of the limit: 1,025 characters become the first 1,024 plus one,
    // while a text of exactly 1,024 is left whole.
    return text.size() <= limit ? text : text.left(limit) + QChar(0x2026);
}

} // namespace

QVariantMap commandErrorResult(const QString &name, const QString &code, quint64 revision)
{
    return { { QStringLiteral("ok"), false }, { QStringLiteral("command"), echoedInput(name) },
        { QStringLiteral("error"), cut(code, 1024) }, { QStringLiteral("revision"), QVariant::fromValue(revision) } };
}

QVariantMap wrongThreadResult(const QString &name)
{
    return { { QStringLiteral("ok"), false }, { QStringLiteral("command"), name },
        { QStringLiteral("error"), QStringLiteral("wrong_thread") }, { QStringLiteral("revision"), QVariant() } };
}

QVariantMap commandSuccessResult(const QString &name, const QVariant &value, quint64 revision)
{
    return { { QStringLiteral("ok"), true }, { QStringLiteral("command"), name }, { QStringLiteral("value"), value },
        { QStringLiteral("revision"), QVariant::fromValue(revision) } };
}

} // namespace tessary::spatial
