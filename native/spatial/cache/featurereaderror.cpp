/*
 * Turns a failure that GDAL only notes in its error state into an exception carrying the record's
 * number.
 */
#include "spatial/cache/featurereaderror.h"

#include <cpl_error.h>

namespace tessary::spatial {

namespace {

QString bracketed(const QString &detail)
{
    return detail.isEmpty() ? QString() : QStringLiteral("（%1）").arg(detail);
}

} // namespace

FeatureReadError::FeatureReadError(qint64 ordinal, const QString &detail)
    : std::runtime_error(
        (QStringLiteral("source_read_failed:第 %1 条记录读取失败").arg(ordinal) + bracketed(detail)).toStdString())
    , m_ordinal(ordinal)
    , m_detail(detail)
{
}

QString FeatureReadError::bracketedDetail() const
{
    return bracketed(m_detail);
}

OGRFeatureUniquePtr readNextFeature(OGRLayer *layer, qint64 ordinal)
{
    // Without this reset, an error left by an earlier call would be blamed on this record.
    CPLErrorReset();
    OGRFeatureUniquePtr feature(layer->GetNextFeature());
    // Warnings rank below CE_Failure and pass; on a throw, the unique pointer frees any feature
    // already returned.
    if (CPLGetLastErrorType() >= CE_Failure)
        throw FeatureReadError(ordinal, QString::fromUtf8(CPLGetLastErrorMsg()).trimmed());
    return feature;
}

} // namespace tessary::spatial
