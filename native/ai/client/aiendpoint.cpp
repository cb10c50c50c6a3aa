/*
 * Builds the chat-completions URL, from the loopback override when there is one, and hides the API
 * key in text.
 */
#include "ai/client/aiendpoint.h"

#include "common/loopbackoverride.h"

namespace tessary::ai {

QUrl localAiBaseUrlOverride()
{
    return loopbackUrlOverride("TESSARY_AI_BASE_URL");
}

QString chatCompletionsEndpoint()
{
    QUrl base = localAiBaseUrlOverride();
    if (base.isEmpty())
        return QStringLiteral("https://api.deepseek.com/chat/completions");
    // Base paths "/v1" and "/v1/" both give "/v1/chat/completions".
    QString path = base.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    base.setPath(path + QStringLiteral("chat/completions"));
    base.setQuery(QString());
    base.setFragment(QString());
    return base.toString(QUrl::FullyEncoded);
}

QString maskedText(const QString &text, const QString &key, qsizetype limit)
{
    QString result = text;
    // An empty key must be skipped, since replacing an empty string would insert the mask between
    // characters.
    if (!key.isEmpty())
        result.replace(key, QStringLiteral("[已隐藏]"), Qt::CaseSensitive);
    if (limit >= 0 && result.size() > limit)
        result.truncate(limit);
    return result;
}

} // namespace tessary::ai
