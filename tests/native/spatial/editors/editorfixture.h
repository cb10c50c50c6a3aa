#pragma once

// Real data for the style editor tests: a document holding the Natural Earth
// cities of python3-geopandas, drawn through "spatial.external.import" as an
// in-memory point layer, and the countries of Africa and Asia loaded as a
// source-backed polygon layer, with the road by which a test waits for a job.

#include "../document/sourcejobfixture.h"
#include "programrunner.h"
#include "spatial/document/spatialdocument.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tessary::spatial::test {

// The cities as import items {"coordinates", "name", "attributes"}, in file
// order, read with ogr2ogr as the outside reader.
inline QVariantList naturalEarthCityItems()
{
    const QByteArray json = runTool(QStringLiteral("ogr2ogr"),
        { QStringLiteral("-f"), QStringLiteral("GeoJSON"), QStringLiteral("/vsistdout/"),
            tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_cities")) });
    QVariantList items;
    const QJsonArray features = QJsonDocument::fromJson(json).object().value(QStringLiteral("features")).toArray();
    for (const QJsonValue &value : features) {
        const QJsonObject feature = value.toObject();
        const QVariantMap properties = feature.value(QStringLiteral("properties")).toObject().toVariantMap();
        items.append(QVariantMap { { QStringLiteral("coordinates"),
                                       feature.value(QStringLiteral("geometry"))
                                           .toObject()
                                           .value(QStringLiteral("coordinates"))
                                           .toArray()
                                           .toVariantList() },
            { QStringLiteral("name"), properties.value(QStringLiteral("name")) },
            { QStringLiteral("attributes"), properties } });
    }
    return items;
}

// Imports the cities into the group "城市" and answers the new layer's id.
inline QString importCities(SpatialDocument &document, int count = -1)
{
    QVariantList items = naturalEarthCityItems();
    if (count >= 0)
        items = items.mid(0, count);
    const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.external.import"),
        { { QStringLiteral("groupName"), QStringLiteral("城市") },
            { QStringLiteral("layerName"), QStringLiteral("cities") },
            { QStringLiteral("geometryType"), QStringLiteral("point") }, { QStringLiteral("items"), items } });
    if (!answer.value(QStringLiteral("ok")).toBool())
        qWarning("import failed: %s", qPrintable(answer.value(QStringLiteral("error")).toString()));
    const QVariantMap value = answer.value(QStringLiteral("value")).toMap();
    const QString layerId = value.value(QStringLiteral("layerId")).toString();
    return layerId.isEmpty() ? answer.value(QStringLiteral("value")).toString() : layerId;
}

// A new empty layer of a geometry kind in the first group (made when there is
// none); answers its id.
inline QString createLayer(SpatialDocument &document, const QString &type, const QString &name)
{
    QString groupId = document.groupSummaries().value(0).toMap().value(QStringLiteral("id")).toString();
    if (groupId.isEmpty())
        groupId = document.createGroup(QStringLiteral("图层组"));
    return document.createLayer(groupId, name, type);
}

inline QString addFeature(
    SpatialDocument &document, const QString &layerId, const QString &tool, const QVariantList &coordinates)
{
    const QVariantMap arguments { { QStringLiteral("layerId"), layerId }, { QStringLiteral("tool"), tool },
        { QStringLiteral("coordinates"), coordinates } };
    const QVariantMap answer = document.executeCommand(QStringLiteral("spatial.feature.create"), arguments);
    if (!answer.value(QStringLiteral("ok")).toBool())
        qWarning("feature not created: %s", qPrintable(answer.value(QStringLiteral("error")).toString()));
    return answer.value(QStringLiteral("value")).toString();
}

inline QVariantMap selectFeatures(SpatialDocument &document, const QStringList &ids)
{
    return document.executeCommand(QStringLiteral("spatial.selection.set"), { { QStringLiteral("ids"), ids } });
}

// The children of a layer node.
inline QStringList featureIds(SpatialDocument &document, const QString &layerId)
{
    const SpatialNode *layer = document.lookupNode(layerId);
    return layer ? layer->children : QStringList();
}

} // namespace tessary::spatial::test

namespace tessary::spatial::test {

// Every command that reaches the document's executor, with its payload and
// the revision its caller expected; the commands still run as usual.
struct CommandLog
{
    struct Entry
    {
        QString name;
        QVariantMap arguments;
        qint64 expectedRevision = -1;
    };

    explicit CommandLog(SpatialDocument &document)
        : access(document)
    {
        access.setExecutor([this](const QString &name, const QVariantMap &arguments, QString &error) {
            entries.append({ name, arguments, access.commandExpectedRevision() });
            return access.applyCommand(name, arguments, error);
        });
    }
    ~CommandLog() { access.setExecutor({}); }

    // The last command of that name, or an empty entry.
    Entry last(const QString &name) const
    {
        for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
            if (it->name == name)
                return *it;
        }
        return {};
    }
    QStringList names() const
    {
        QStringList list;
        for (const Entry &entry : entries)
            list.append(entry.name);
        return list;
    }

    SpatialDocumentTestAccess access;
    QList<Entry> entries;
};

} // namespace tessary::spatial::test
