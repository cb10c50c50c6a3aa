/*
 * Accepts an address from the environment only when scheme, host and user information all pass,
 * and otherwise yields an empty URL.
 */
#include "common/loopbackoverride.h"

namespace tessary {

QUrl loopbackUrlOverride(const char *variable)
{
    const QUrl url(qEnvironmentVariable(variable), QUrl::StrictMode);
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    const QString host = url.host();
    const bool local
        = host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
    // An unset variable gives an empty URL, which isValid() already refuses.
    if (!url.isValid() || !web || !local || !url.userInfo().isEmpty())
        return {};
    return url;
}

} // namespace tessary
