/*
 * Builds the two variant maps a plan is made of, a failure answer and a step, whose "value" key
 * stays even for an invalid value.
 */
#include "spatial/editors/uiinputplan.h"

namespace tessary::spatial {

QVariantMap errorResult(const QString &code)
{
    return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), code } };
}

QVariantMap uiInputStep(const QString &kind, const QString &target, const QVariant &value)
{
    return { { QStringLiteral("kind"), kind }, { QStringLiteral("target"), target },
        { QStringLiteral("value"), value } };
}

} // namespace tessary::spatial
