/*
 * Assembles version and commit id into strings for display and copying; the overload without
 * arguments passes this build's own values to the other.
 */
#include "app/appbuildinfo.h"

#include "app/startup.h"

namespace tessary::app {

QVariantMap appBuildInfo(const QString &version, const QString &gitSha)
{
    // Space, U+00B7 MIDDLE DOT, space.
    const QString separator = QStringLiteral(" \u00B7 ");
    // An id shorter than ten characters comes back whole.
    const QString shortSha = gitSha.left(10);
    return {
        {QStringLiteral("version"), version},
        {QStringLiteral("gitSha"), gitSha},
        {QStringLiteral("gitShortSha"), shortSha},
        {QStringLiteral("displayVersion"), version + separator + shortSha},
        {QStringLiteral("copyText"), QStringLiteral("Tessary ") + version + separator + gitSha},
    };
}

QVariantMap appBuildInfo()
{
    return appBuildInfo(applicationVersion(), QString::fromLatin1(kBuildGitSha));
}

} // namespace tessary::app
