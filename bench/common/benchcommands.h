#pragma once

#include "medianmilliseconds.h"

#include <QString>
#include <QVariantMap>
#include <cstdio>

namespace tessary::bench {

// Whether a document command answered "ok"; a failure is printed with its
// command and error.
inline bool succeeded(const QVariantMap &result)
{
    if (result.value(QStringLiteral("ok")).toBool())
        return true;
    std::fprintf(stderr, "%s failed: %s\n", qPrintable(result.value(QStringLiteral("command")).toString()),
        qPrintable(result.value(QStringLiteral("error")).toString()));
    return false;
}

} // namespace tessary::bench
