#pragma once

// Real data for the attribute schema editor tests: the Natural Earth
// countries without Antarctica written as a shapefile with ogr2ogr and loaded
// as a source-backed layer, their values as ogr2ogr reads them from a file
// (the original or an export of the layer), and the attribute templates the
// tests save through the command road.

#include "editorfixture.h"
#include "spatial/schema/fielddefinition.h"

namespace tessary::spatial::test {

inline QVariantMap fieldDef(const QString &name, const QString &type, const QVariant &defaultValue = QVariant(),
    const QString &label = QString())
{
    QVariantMap field { { QStringLiteral("name"), name }, { QStringLiteral("type"), type },
        { QStringLiteral("label"), label.isEmpty() ? name : label } };
    if (type == QStringLiteral("String"))
        field.insert(QStringLiteral("length"), 100);
    if (defaultValue.isValid())
        field.insert(QStringLiteral("defaultValue"), defaultValue);
    return field;
}

// The world's countries but Antarctica (whose coast lies beyond the map).
inline void writeWorldCountries(const QString &target)
{
    runTool(QStringLiteral("ogr2ogr"),
        { target, tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_lowres")), QStringLiteral("-where"),
            QStringLiteral("continent <> 'Antarctica'") });
}

// One field of every feature of a file as ogr2ogr reads it, as text in file
// order (a JSON null reads as the empty text).
inline QStringList ogrFieldTexts(const QString &path, const QString &field)
{
    const QJsonArray features = QJsonDocument::fromJson(
        runTool(QStringLiteral("ogr2ogr"),
            { QStringLiteral("-f"), QStringLiteral("GeoJSON"), QStringLiteral("/vsistdout/"), path }))
                                    .object()
                                    .value(QStringLiteral("features"))
                                    .toArray();
    QStringList values;
    for (const QJsonValue &feature : features) {
        const QJsonValue value = feature.toObject().value(QStringLiteral("properties")).toObject().value(field);
        values.append(value.isDouble() ? QString::number(value.toInteger(), 10) : value.toString());
    }
    return values;
}

// The OGR type name ogrinfo reports for a field of a file ("Integer64",
// "String" ...).
inline QString ogrFieldType(const QString &path, const QString &field)
{
    const QString summary = QString::fromUtf8(runTool(
        QStringLiteral("ogrinfo"), { QStringLiteral("-ro"), QStringLiteral("-so"), QStringLiteral("-al"), path }));
    const QRegularExpression line(
        QStringLiteral("^%1: (\\w+)").arg(QRegularExpression::escape(field)), QRegularExpression::MultilineOption);
    return line.match(summary).captured(1);
}

// Exports the whole layer as a shapefile through the command road and answers
// the written file, or an empty text.
inline QString exportLayer(SpatialDocument &document, const QString &layerId, const QString &destination)
{
    const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.attributes.export"),
        { { QStringLiteral("layerId"), layerId }, { QStringLiteral("destination"), destination },
            { QStringLiteral("format"), QStringLiteral("shp") }, { QStringLiteral("options"), QVariantMap() } });
    const QVariant value = answer.value(QStringLiteral("value"));
    const QString jobId = value.typeId() == QMetaType::QVariantMap
        ? value.toMap().value(QStringLiteral("jobId")).toString()
        : value.toString();
    const QVariantMap job = waitForSourceJob(document, jobId);
    return job.value(QStringLiteral("error")).toString().isEmpty() ? destination : QString();
}

// Runs a command that may answer a job and waits for it; answers the job's
// error, or the command's.
inline QString runWaiting(SpatialDocument &document, const QString &name, const QVariantMap &arguments = {})
{
    const QVariantMap answer = document.executeCommand(name, arguments);
    if (!answer.value(QStringLiteral("ok")).toBool())
        return answer.value(QStringLiteral("error")).toString();
    const QVariantMap value = answer.value(QStringLiteral("value")).toMap();
    if (!value.value(QStringLiteral("pending")).toBool())
        return {};
    return waitForSourceJob(document, value.value(QStringLiteral("jobId")).toString())
        .value(QStringLiteral("error"))
        .toString();
}

// Saves an attribute template and answers its id.
inline QString saveTemplate(
    SpatialDocument &document, const QString &name, const QString &geometry, const QVariantList &fields)
{
    const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.attributeTemplate.save"),
        { { QStringLiteral("name"), name }, { QStringLiteral("categoryId"), QStringLiteral("default") },
            { QStringLiteral("geometry"), geometry }, { QStringLiteral("fieldDefinitions"), fields } });
    if (!answer.value(QStringLiteral("ok")).toBool())
        qWarning("template refused: %s", qPrintable(answer.value(QStringLiteral("error")).toString()));
    return answer.value(QStringLiteral("value")).toString();
}

inline int rowOf(const QVariantList &rows, const QString &name)
{
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).toMap().value(QStringLiteral("name")).toString() == name)
            return i;
    }
    return -1;
}

} // namespace tessary::spatial::test
