#pragma once

// Features of a vector file read back with GDAL, keyed by an attribute, with
// every vertex in order: the oracle of the tests that edit loaded real data
// and export it.

#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>
#include <QVariantMap>
#include <gdal.h>
#include <ogr_api.h>

namespace tessary::spatial::test {

inline void appendVertices(OGRGeometryH geometry, QList<QPointF> &out)
{
    const int parts = OGR_G_GetGeometryCount(geometry);
    if (parts > 0) {
        for (int i = 0; i < parts; ++i)
            appendVertices(OGR_G_GetGeometryRef(geometry, i), out);
        return;
    }
    for (int i = 0; i < OGR_G_GetPointCount(geometry); ++i)
        out.append({ OGR_G_GetX(geometry, i), OGR_G_GetY(geometry, i) });
}

struct FileFeature
{
    qint64 fid = 0;
    QList<QPointF> vertices;
    QVariantMap fields; // every field as text, null ones absent
};

// Every feature of the first layer of a file, by the text of its field `key`.
inline QHash<QString, FileFeature> readFeatures(const QString &path, const char *key = "name")
{
    QHash<QString, FileFeature> features;
    GDALDatasetH dataset
        = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!dataset)
        return features;
    OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
    OGR_L_ResetReading(layer);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        FileFeature read;
        read.fid = OGR_F_GetFID(feature);
        if (OGRGeometryH geometry = OGR_F_GetGeometryRef(feature))
            appendVertices(geometry, read.vertices);
        for (int i = 0; i < OGR_FD_GetFieldCount(definition); ++i) {
            if (OGR_F_IsFieldSetAndNotNull(feature, i))
                read.fields.insert(QString::fromUtf8(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, i))),
                    QString::fromUtf8(OGR_F_GetFieldAsString(feature, i)));
        }
        features.insert(QString::fromUtf8(OGR_F_GetFieldAsString(feature, OGR_F_GetFieldIndex(feature, key))), read);
        OGR_F_Destroy(feature);
    }
    GDALClose(dataset);
    return features;
}

} // namespace tessary::spatial::test
