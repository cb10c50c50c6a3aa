/*
 * Builds a project file on disk by running commands on a SpatialDocument, then lets callers open
 * copies of it and look up the ids of what it holds. buildAiProject writes the file and
 * openAiProject loads a copy into a document the caller supplies. AiProject::locate then recovers
 * ids from names and structure, so nothing but the file path has to pass from the building step to
 * the opening one. The names in buildAiProject and locate therefore have to change together.
 * fileHash reduces a file to a digest, which lets two states of it be compared.
 */
#pragma once

// A real project for the assistant's tools: Natural Earth countries loaded
// as a source, the 243 Natural Earth cities imported into memory, a line
// layer, an attribute template and a business table, all made by commands,
// saved and opened again in fresh documents.

#include "projectcommandfixture.h"
#include "sourcejobfixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tessary::spatial::test {

// Returns the raw 32-byte SHA-256 digest, not hex text. A file that cannot be opened gives an
// empty array, so two unreadable files compare equal; check for empty where that matters.
inline QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The ids of the fixture's objects in an opened document.
struct AiProject
{
    QString world; // group of the cities and roads
    QString countries; // source-backed polygon layer
    QString countriesGroup;
    QString cities; // 243 points in memory
    QString roads; // line layer with three lines
    QString firstCity;
    QString firstRoad;
    QString roadsTemplate; // attribute template for lines
    QString inspections; // business table attached to the cities
    QString oldTable; // business table attached nowhere
    QString oldCategory; // attribute template category
    QString oldBusinessCategory;
    QString empty; // layer without features

    // Finds the objects again by name in an opened document.
    static AiProject locate(const SpatialDocument &document)
    {
        // Members that find no match stay empty strings, so this also works on a half-built
        // document, as buildAiProject uses it.
        AiProject p;
        for (const QString &groupId : document.rootGroupIds()) {
            const SpatialNode *group = document.lookupNode(groupId);
            for (const QString &layerId : group->children) {
                const SpatialNode *layer = document.lookupNode(layerId);
                // The named layers are tested first and the source-backed one last, so the
                // countries layer is recognised by having a source, whatever its name is.
                if (layer->name == u"城市"_qs) {
                    p.world = groupId;
                    p.cities = layerId;
                    // value(0) yields an empty id when the layer has no children, where at(0)
                    // would assert.
                    p.firstCity = layer->children.value(0);
                } else if (layer->name == u"空层"_qs) {
                    p.empty = layerId;
                } else if (layer->name == u"道路"_qs) {
                    p.roads = layerId;
                    p.firstRoad = layer->children.value(0);
                } else if (layer->source) {
                    p.countries = layerId;
                    p.countriesGroup = groupId;
                }
            }
        }
        const QVariantList templates
            = document.queryAttributeTemplates({ { u"search"_qs, u"Roads"_qs } }, 0, 10).value(u"items"_qs).toList();
        p.roadsTemplate = templates.value(0).toMap().value(u"id"_qs).toString();
        // Needs p.cities from the loop above, and takes the first table attached to that layer.
        p.inspections = document.businessTables(p.cities).value(0).toMap().value(u"id"_qs).toString();
        // The last argument switches the query to business tables. This table is attached to no
        // layer, so it cannot be reached through businessTables() as the inspections table is.
        p.oldTable = document.queryAttributeTemplates({ { u"search"_qs, u"旧表"_qs } }, 0, 10, true)
                         .value(u"items"_qs)
                         .toList()
                         .value(0)
                         .toMap()
                         .value(u"id"_qs)
                         .toString();
        // One pass per category kind; the flag, not the matched name, decides which member
        // receives the id.
        for (const bool business : { false, true }) {
            for (const QVariant &category : document.attributeTemplateCategories(business)) {
                const QString name = category.toMap().value(u"name"_qs).toString();
                if (name == u"旧分类"_qs || name == u"旧业务类"_qs)
                    (business ? p.oldBusinessCategory : p.oldCategory) = category.toMap().value(u"id"_qs).toString();
            }
        }
        return p;
    }
};

inline QVariantMap fieldDefinition(const QString &name, const QString &type)
{
    // The label repeats the name. Only String fields carry a length, so an Integer64 field has
    // just name, label and type.
    QVariantMap map { { u"name"_qs, name }, { u"label"_qs, name }, { u"type"_qs, type } };
    if (type == u"String"_qs)
        map.insert(u"length"_qs, 50);
    return map;
}

// Builds the project at `path`; false with a warning when a step fails.
inline bool buildAiProject(const QString &folder, const QString &path)
{
    SpatialDocument document;
    if (!bindNewProject(document, path, u"AI 工程"_qs))
        return false;
    const QString countriesFile = folder + u"/countries.shp"_qs;
    writeCountries(countriesFile);
    if (loadSource(document, countriesFile).isEmpty())
        return false;

    const QString citiesJson = folder + u"/cities.geojson"_qs;
    runTool(u"ogr2ogr"_qs,
        { u"-f"_qs, u"GeoJSON"_qs, citiesJson, tessary::test::naturalEarthShapefile(u"naturalearth_cities"_qs) });
    // Opening the converted file also serves as the check that ogr2ogr produced it.
    QFile file(citiesJson);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonArray features = QJsonDocument::fromJson(file.readAll()).object().value(u"features"_qs).toArray();
    QVariantList items;
    for (const QJsonValue &feature : features) {
        const QJsonArray point = feature[u"geometry"][u"coordinates"].toArray();
        const QString name = feature[u"properties"][u"name"].toString();
        // Coordinates are a list of points even for a single point, hence the nested list: [[x,
        // y]], with x as longitude, following GeoJSON order.
        items.append(QVariantMap { { u"name"_qs, name },
            { u"coordinates"_qs, QVariantList { QVariantList { point.at(0).toDouble(), point.at(1).toDouble() } } },
            { u"attributes"_qs, QVariantMap { { u"city"_qs, name }, { u"rank"_qs, 0 } } } });
    }
    QVariantMap result = run(document, u"spatial.external.import"_qs,
        { { u"groupName"_qs, u"世界"_qs }, { u"layerName"_qs, u"城市"_qs }, { u"geometryType"_qs, u"point"_qs },
            { u"items"_qs, items } });
    if (!result.value(u"ok"_qs).toBool()) {
        qWarning() << "cities" << result;
        return false;
    }
    // Only the world and cities ids are used from this lookup. The road and empty layers do not
    // exist yet, so their members are empty here.
    AiProject p = AiProject::locate(document);
    const QString roads = document.createLayer(p.world, u"道路"_qs, u"line"_qs);
    document.createLayer(p.world, u"空层"_qs, u"polygon"_qs);
    QVariantList lines;
    for (int i = 0; i < 3; ++i) {
        // Each line has three vertices and starts one degree further east: i = 2 gives (102, 30),
        // (103, 31), (104, 30.5).
        lines.append(QVariantMap { { u"layerId"_qs, roads }, { u"tool"_qs, u"line"_qs },
            { u"coordinates"_qs,
                QVariantList { QVariantList { 100.0 + i, 30.0 }, QVariantList { 101.0 + i, 31.0 },
                    QVariantList { 102.0 + i, 30.5 } } } });
    }
    // The inspections table must stay last in this list, because its id is read from `result`
    // after the loop.
    for (const auto &[name, arguments] :
        QList<std::pair<QString, QVariantMap>> { { u"spatial.feature.batchCreate"_qs, { { u"items"_qs, lines } } },
            { u"spatial.attributeTemplate.save"_qs,
                { { u"name"_qs, u"Roads"_qs }, { u"categoryId"_qs, u"default"_qs }, { u"geometry"_qs, u"line"_qs },
                    { u"fieldDefinitions"_qs,
                        QVariantList { fieldDefinition(u"KVR_NAME"_qs, u"String"_qs),
                            fieldDefinition(u"lanes"_qs, u"Integer64"_qs) } } } },
            { u"spatial.business.table.save"_qs,
                { { u"name"_qs, u"巡检"_qs }, { u"categoryId"_qs, u"default"_qs },
                    { u"fieldDefinitions"_qs,
                        QVariantList { fieldDefinition(u"code"_qs, u"String"_qs),
                            fieldDefinition(u"level"_qs, u"Integer64"_qs) } } } } }) {
        result = run(document, name, arguments);
        if (!result.value(u"ok"_qs).toBool()) {
            qWarning() << name << result;
            return false;
        }
    }
    const QString table = result.value(u"value"_qs).toString();
    // These results are only checked for success, since locate finds the objects by name later.
    // The old table is left out of the attach below, which keeps it unattached.
    for (const auto &[name, arguments] : QList<std::pair<QString, QVariantMap>> {
             { u"spatial.business.table.save"_qs,
                 { { u"name"_qs, u"旧表"_qs }, { u"categoryId"_qs, u"default"_qs },
                     { u"fieldDefinitions"_qs, QVariantList { fieldDefinition(u"code"_qs, u"String"_qs) } } } },
             { u"spatial.attributeTemplate.category.save"_qs, { { u"name"_qs, u"旧分类"_qs } } },
             { u"spatial.business.table.category.save"_qs, { { u"name"_qs, u"旧业务类"_qs } } } }) {
        if (!run(document, name, arguments).value(u"ok"_qs).toBool()) {
            qWarning() << name << "failed";
            return false;
        }
    }
    result = run(document, u"spatial.business.attach"_qs,
        { { u"layerId"_qs, p.cities }, { u"tableIds"_qs, QStringList { table } } });
    if (!result.value(u"ok"_qs).toBool()) {
        qWarning() << "attach" << result;
        return false;
    }
    // Success needs both an accepted save command and a document that then becomes idle; the wait
    // is skipped when the command fails.
    result = run(document, u"spatial.project.save"_qs);
    return result.value(u"ok"_qs).toBool() && waitIdle(document);
}

// Opens a copy of the project file in `document`.
inline bool openAiProject(SpatialDocument &document, const QString &source, const QString &copy)
{
    // QFile::copy refuses to overwrite, so a copy left from an earlier call has to go first. A
    // missing file makes remove return false, which is harmless here.
    QFile::remove(copy);
    if (!QFile::copy(source, copy))
        return false;
    const QVariantMap result = run(document, u"spatial.project.open"_qs, { { u"path"_qs, copy } });
    // An accepted open command is not enough: the document must also reach idle before ids are
    // looked up. The project state is logged too, since `result` only holds the command's
    // immediate answer.
    if (!result.value(u"ok"_qs).toBool() || !waitIdle(document)) {
        qWarning() << "open" << result << document.projectState();
        return false;
    }
    return true;
}

} // namespace tessary::spatial::test
