#include "maps/crs/coordinatepreviewsearches.h"

#include "maps/crs/coordinateoperation.h"

#include <QMetaObject>

namespace tessary::spatial {

namespace {

const QString kWgs84 = QStringLiteral("EPSG:4326");

} // namespace

CoordinatePreviewSearches::CoordinatePreviewSearches(QObject *parent)
    : QObject(parent)
{
    // Two at once: a second click need not wait for the first one's search.
    m_pool.setMaxThreadCount(2);
}

CoordinatePreviewSearches::~CoordinatePreviewSearches()
{
    m_pool.clear();
    m_pool.waitForDone();
}

bool CoordinatePreviewSearches::ready(const QString &target, bool allowApproximate)
{
    if (coordinateOperationChosen(kWgs84, target, allowApproximate))
        return true;
    const QString key = target + (allowApproximate ? QStringLiteral(":approximate") : QStringLiteral(":strict"));
    const auto known = m_searches.constFind(key);
    if (known != m_searches.cend())
        return known.value();
    m_searches.insert(key, false);
    // The pool is a member: every task ends before this object does.
    m_pool.start(
        [this, target, allowApproximate, key] {
            CoordinateOperation operation;
            createCoordinateOperation(operation, kWgs84, target, allowApproximate);
            QMetaObject::invokeMethod(
                this,
                [this, target, allowApproximate, key] {
                    // A stored choice answers from now on; a failure that stored
                    // none is remembered so that the caller stops waiting.
                    if (coordinateOperationChosen(kWgs84, target, allowApproximate))
                        m_searches.remove(key);
                    else
                        m_searches.insert(key, true);
                    emit prepared();
                },
                Qt::QueuedConnection);
        },
        ++m_priority);
    return false;
}

} // namespace tessary::spatial
