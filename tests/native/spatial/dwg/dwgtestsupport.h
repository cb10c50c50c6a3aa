#pragma once

// What the DWG tests share: ogrinfo's view of a DXF drawing, row by row, and
// the same rows read from a decoded drawing's table, for comparing the DWG
// import with GDAL's reading of the converter's DXF; and the failure code of
// a piece of work.
#include "programrunner.h"

#include <QList>
#include <QMap>
#include <QString>
#include <cmath>
#include <exception>
#include <functional>
#include <ogr_api.h>

namespace tessary::test::dwgtest {

// A geometry as its type name and coordinates, for comparisons with ogrinfo's
// six decimals.
struct Shape
{
    QString type;
    QList<double> coordinates;
};

inline void collectCoordinates(OGRGeometryH geometry, QList<double> &out)
{
    const int parts = OGR_G_GetGeometryCount(geometry);
    if (parts > 0) {
        for (int i = 0; i < parts; ++i)
            collectCoordinates(OGR_G_GetGeometryRef(geometry, i), out);
        return;
    }
    for (int i = 0; i < OGR_G_GetPointCount(geometry); ++i)
        out << OGR_G_GetX(geometry, i) << OGR_G_GetY(geometry, i);
}

inline Shape shapeOf(OGRGeometryH geometry)
{
    Shape shape { QString::fromUtf8(OGR_G_GetGeometryName(geometry)), {} };
    collectCoordinates(geometry, shape.coordinates);
    return shape;
}

struct Row
{
    QString handle;
    QString style;
    Shape shape;
};

// ogrinfo's view of a DXF as the decoding must see it: arcs at one degree,
// blocks not merged, 2D; paper space out; collections as their parts.
inline QMap<QString, QList<Row>> oracleRows(const QString &dxf)
{
    QString error;
    const QByteArray out = tessary::test::toolOutput(QStringLiteral("ogrinfo"),
        { QStringLiteral("-ro"), QStringLiteral("-q"), QStringLiteral("--config"), QStringLiteral("OGR_ARC_STEPSIZE"),
            QStringLiteral("1"), QStringLiteral("-oo"), QStringLiteral("MERGE_BLOCK_GEOMETRIES=NO"),
            QStringLiteral("-dialect"), QStringLiteral("SQLite"), QStringLiteral("-sql"),
            QStringLiteral("SELECT Layer, EntityHandle, REPLACE(OGR_STYLE, char(10), '<LF>') AS style, "
                           "AsText(CastToXY(GEOMETRY)) AS wkt "
                           "FROM entities WHERE PaperSpace IS NULL OR PaperSpace = 0"),
            dxf },
        &error);
    if (!error.isEmpty())
        qFatal("%s", qPrintable(error));
    QMap<QString, QList<Row>> rows;
    QString layer;
    Row row;
    for (const QString &line : QString::fromUtf8(out).split(u'\n')) {
        const QString text = line.trimmed();
        auto value = [&](const char *field) {
            const QString head = QLatin1String(field) + QStringLiteral(" (String) = ");
            return text.startsWith(head) ? text.mid(head.size()) : QString();
        };
        if (text.startsWith(QLatin1String("Layer (String) = ")))
            layer = value("Layer");
        else if (text.startsWith(QLatin1String("EntityHandle (String) = ")))
            row.handle = value("EntityHandle");
        else if (text.startsWith(QLatin1String("style (String) = ")))
            row.style = value("style");
        else if (text.startsWith(QLatin1String("style (String) = (null)")))
            row.style.clear();
        else if (text.startsWith(QLatin1String("wkt (String) = "))) {
            QByteArray wkt = value("wkt").toUtf8();
            char *cursor = wkt.data();
            OGRGeometryH geometry = nullptr;
            OGR_G_CreateFromWkt(&cursor, nullptr, &geometry);
            if (!geometry)
                qFatal("ogrinfo gave unreadable WKT: %s", wkt.constData());
            std::function<void(OGRGeometryH)> add = [&](OGRGeometryH g) {
                if (wkbFlatten(OGR_G_GetGeometryType(g)) == wkbGeometryCollection) {
                    for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i)
                        add(OGR_G_GetGeometryRef(g, i));
                } else if (!OGR_G_IsEmpty(g)) {
                    Row part = row;
                    part.shape = shapeOf(g);
                    rows[layer].append(part);
                }
            };
            add(geometry);
            OGR_G_DestroyGeometry(geometry);
            row = Row();
        }
    }
    return rows;
}

inline QList<Row> tableRows(OGRLayerH layer)
{
    QList<Row> rows;
    OGR_L_ResetReading(layer);
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
    const int handle = OGR_FD_GetFieldIndex(definition, "EntityHandle");
    const int style = OGR_FD_GetFieldIndex(definition, "OGRStyle");
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        Row row;
        row.handle = QString::fromUtf8(OGR_F_GetFieldAsString(feature, handle));
        // As the oracle writes it, one line per value.
        row.style = OGR_F_IsFieldSetAndNotNull(feature, style)
            ? QString::fromUtf8(OGR_F_GetFieldAsString(feature, style)).replace(u'\n', QStringLiteral("<LF>"))
            : QString();
        row.shape = shapeOf(OGR_F_GetGeometryRef(feature));
        rows.append(row);
        OGR_F_Destroy(feature);
    }
    return rows;
}

// Where a table's rows differ from the oracle's (handle, style, shape type,
// coordinates to 1e-5), or an empty text when they agree.
inline QString rowDifference(const QString &layer, const QList<Row> &actual, const QList<Row> &wanted)
{
    if (actual.size() != wanted.size())
        return QStringLiteral("%1: %2 rows, the oracle has %3").arg(layer).arg(actual.size()).arg(wanted.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        const Row &a = actual.at(i);
        const Row &w = wanted.at(i);
        const QString where = layer + QStringLiteral(" row ") + QString::number(i);
        if (a.handle != w.handle)
            return where + QStringLiteral(": handle %1, the oracle has %2").arg(a.handle, w.handle);
        if (a.style != w.style)
            return where + QStringLiteral(": style %1, the oracle has %2").arg(a.style, w.style);
        if (a.shape.type != w.shape.type)
            return where + QStringLiteral(": %1, the oracle has %2").arg(a.shape.type, w.shape.type);
        if (a.shape.coordinates.size() != w.shape.coordinates.size())
            return where + QStringLiteral(": %1 coordinates, the oracle has %2")
                               .arg(a.shape.coordinates.size())
                               .arg(w.shape.coordinates.size());
        for (qsizetype c = 0; c < a.shape.coordinates.size(); ++c) {
            if (std::abs(a.shape.coordinates.at(c) - w.shape.coordinates.at(c)) > 1e-5)
                return where + QStringLiteral(": coordinate %1 differs").arg(c);
        }
    }
    return QString();
}

// The failure code a piece of work throws, or an empty text.
inline QString errorOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    }
    return QString();
}

} // namespace tessary::test::dwgtest
