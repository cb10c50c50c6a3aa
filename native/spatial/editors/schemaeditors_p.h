#pragma once

#include "spatial/document/spatialdocument.h"

#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Small pieces the attribute schema editors share. GUI thread.
namespace tessary::spatial {

// The document's source job when it is the one followed by `jobId`; an
// empty map for any other job, no job, or no document.
inline QVariantMap followedJob(const SpatialDocument *document, const QString &jobId)
{
    if (!document || jobId.isEmpty())
        return {};
    const QVariantMap job = document->sourceJob();
    return job.value(QStringLiteral("id")).toString() == jobId ? job : QVariantMap();
}

// "field_" and the smallest number from 1 whose name no row has, names
// compared after case folding (FIELD_1 takes field_1).
inline QString nextFieldName(const QVariantList &rows)
{
    QSet<QString> taken;
    for (const QVariant &row : rows)
        taken.insert(row.toMap().value(QStringLiteral("name")).toString().toCaseFolded());
    int n = 1;
    while (taken.contains(QStringLiteral("field_%1").arg(n)))
        ++n;
    return QStringLiteral("field_%1").arg(n);
}

} // namespace tessary::spatial
