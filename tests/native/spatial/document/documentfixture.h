#pragma once

#include "documenttestaccess.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

namespace tessary::spatial::test {

// Keeps the display settings of the test process in a throwaway INI store, so
// no test reads or writes the user's real settings.
inline void isolateSettings(const QTemporaryDir &folder)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tessary"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessary"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
}

// The names of rows of a node-map list as "name:depth" (rows) or "name".
inline QStringList rowNames(const QVariantList &rows)
{
    QStringList names;
    for (const QVariant &row : rows) {
        const QVariantMap map = row.toMap();
        names.append(map.value(QStringLiteral("node")).toMap().value(QStringLiteral("name")).toString()
            + QLatin1Char(':') + map.value(QStringLiteral("depth")).toString());
    }
    return names;
}

inline QStringList nodeNames(const QList<SpatialNode> &nodes)
{
    QStringList names;
    for (const SpatialNode &node : nodes)
        names.append(node.name);
    return names;
}

inline QList<QPointF> square(double x, double y, double size = 0.1)
{
    return { { x, y }, { x + size, y }, { x + size, y + size }, { x, y + size } };
}

inline std::shared_ptr<const SpatialSource> vectorSource(qint64 rows, const QRectF &extent = {})
{
    auto source = std::make_shared<SpatialSource>();
    source->path = QStringLiteral("/data/roads.shp");
    source->encoding = QStringLiteral("UTF-8");
    source->count = rows;
    source->vertices = rows * 2;
    source->extent = extent;
    return source;
}

} // namespace tessary::spatial::test
