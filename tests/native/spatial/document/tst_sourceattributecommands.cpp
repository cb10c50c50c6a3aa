// The attribute schema commands on source-backed layers, through
// executeCommand: the Natural Earth countries of Africa and Asia as a Latin-1
// shapefile, and as GeoJSON and GeoPackage made by ogr2ogr with fields
// renamed "1st" and "名称". After each job the layer is exported and read back
// with ogr2ogr; a refused migration leaves the layer as it was; the same edit
// on the same rows held in memory gives the same values.

#include "common/processconstants.h"
#include "documentfixture.h"
#include "sourcejobfixture.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;
using tessary::test::TempFolder;
using tessary::reservedNameField;

namespace {

// The properties of a file's features and its field names, as ogr2ogr reads them.
QList<QJsonObject> ogrProperties(const QString &path)
{
    const QJsonArray features = QJsonDocument::fromJson(runTool(QStringLiteral("ogr2ogr"),
                                                            { QStringLiteral("-f"), QStringLiteral("GeoJSON"),
                                                                QStringLiteral("/vsistdout/"), path }))
                                    .object()
                                    .value(QStringLiteral("features"))
                                    .toArray();
    QList<QJsonObject> properties;
    for (const QJsonValue &feature : features)
        properties.append(feature.toObject().value(QStringLiteral("properties")).toObject());
    return properties;
}

QString errorOf(const QVariantMap &result)
{
    return result.value(u"error"_qs).toString();
}

} // namespace

class SourceAttributeCommandsTest : public QObject
{
    Q_OBJECT

    SourceJobEnvironment environment;
    TempFolder data;
    QHash<QString, QString> files;

    // Runs a command that starts a job and waits for the job to commit.
    static QVariantMap runJob(SpatialDocument &document, const QString &name, const QVariantMap &arguments)
    {
        const QVariantMap answer = document.executeCommand(name, arguments);
        if (!answer.value(u"ok"_qs).toBool())
            return answer;
        // A job answers {"pending", "jobId"}, or its id alone (the export).
        const QVariant value = answer.value(u"value"_qs);
        const QString jobId = value.typeId() == QMetaType::QString ? value.toString()
                                                                   : value.toMap().value(u"jobId"_qs).toString();
        if (jobId.isEmpty())
            return answer;
        return waitForSourceJob(document, jobId);
    }

    QList<QJsonObject> exported(SpatialDocument &document, const QString &layerId)
    {
        static int counter = 0;
        const QString target = data.filePath(u"export-%1.shp"_qs.arg(++counter));
        const QVariantMap job = runJob(document, u"spatial.source.export"_qs, { { u"layerId"_qs, layerId }, { u"destination"_qs, target } });
        [&] { QCOMPARE(job.value(u"error"_qs).toString(), QString()); }();
        return ogrProperties(target);
    }

private slots:
    void initTestCase()
    {
        environment.isolate();
        const QString shp = data.filePath(u"countries.shp"_qs);
        writeCountries(shp);
        files.insert(u"shp"_qs, shp);
        const QString sql = u"SELECT pop_est AS \"1st\", name AS \"名称\", continent, iso_a3, geometry FROM countries"_qs;
        for (const char *format : { "geojson", "gpkg" }) {
            const QString target = data.filePath(u"countries."_qs + QLatin1String(format));
            runTool(u"ogr2ogr"_qs,
                { u"-f"_qs, QLatin1String(format) == u"gpkg" ? u"GPKG"_qs : u"GeoJSON"_qs, target, shp, u"-dialect"_qs,
                    u"SQLite"_qs, u"-sql"_qs, sql, u"-nln"_qs, u"countries"_qs });
            files.insert(QLatin1String(format), target);
        }
    }

    void cleanup() { settleSourceWork(); }

    void fieldEdits_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("nameField");
        for (const char *format : { "shp", "geojson", "gpkg" })
            QTest::newRow(format) << QString::fromLatin1(format)
                                  << (QLatin1String(format) == u"shp" ? u"name"_qs : u"名称"_qs);
    }

    void fieldEdits()
    {
        QFETCH(QString, format);
        QFETCH(QString, nameField);
        const QList<QJsonObject> input = ogrProperties(files.value(format));
        QCOMPARE(input.size(), 98);

        SpatialDocument document;
        const QString layer = loadSource(document, files.value(format));
        QVERIFY(!layer.isEmpty());

        // Rename and widen "continent", remove "iso_a3", then names from the name field.
        QVariantMap job = runJob(document, u"spatial.attributes.field.save"_qs,
            { { u"layerId"_qs, layer }, { u"oldName"_qs, u"continent"_qs }, { u"name"_qs, u"region"_qs },
                { u"type"_qs, u"String"_qs }, { u"length"_qs, 80 } });
        QCOMPARE(job.value(u"error"_qs).toString(), QString());
        job = runJob(document, u"spatial.attributes.field.remove"_qs, { { u"layerId"_qs, layer }, { u"key"_qs, u"attr:iso_a3"_qs } });
        QCOMPARE(job.value(u"error"_qs).toString(), QString());
        job = runJob(document, u"spatial.layer.nameField"_qs, { { u"layerId"_qs, layer }, { u"nameField"_qs, nameField } });
        QCOMPARE(job.value(u"error"_qs).toString(), QString());

        // Read back through the shapefile export. The migrated floating field
        // has lost its width, and its values reach 10^8: the export must still
        // find room for them.
        const QList<QJsonObject> output = exported(document, layer);
        QCOMPARE(output.size(), input.size());
        for (qsizetype i = 0; i < input.size(); ++i) {
            const QJsonObject &before = input.at(i);
            const QJsonObject &after = output.at(i);
            QCOMPARE(after.value(u"region"_qs), before.value(u"continent"_qs));
            QVERIFY(!after.contains(u"continent"_qs) && !after.contains(u"iso_a3"_qs));
            QCOMPARE(after.value(nameField), before.value(nameField));
            QCOMPARE(after.value(reservedNameField).toString(), before.value(nameField).toString());
        }

        // A retype that one value refuses changes nothing: fields, source, values.
        const SpatialNode before = SpatialDocumentTestAccess(document).node(layer);
        job = runJob(document, u"spatial.attributes.field.save"_qs,
            { { u"layerId"_qs, layer }, { u"oldName"_qs, u"region"_qs }, { u"name"_qs, u"region"_qs },
                { u"type"_qs, u"Integer64"_qs } });
        QVERIFY(job.value(u"error"_qs).toString().startsWith(u"field_conversion_failed:"_qs));
        const SpatialNode after = SpatialDocumentTestAccess(document).node(layer);
        QCOMPARE(after.fields, before.fields);
        QCOMPARE(after.source, before.source);
        QCOMPARE(exported(document, layer), output);
    }

    // A replace limited to a region selection of source rows changes exactly
    // the selected rows: the rows SpatiaLite finds in the box, read back from
    // the export.
    void replaceOnARegionSelection()
    {
        const QString cities = tessary::test::naturalEarthShapefile(u"naturalearth_cities"_qs);
        SpatialDocument document;
        const QString layer = loadSource(document, cities);
        QVERIFY(!layer.isEmpty());
        const QList<QJsonObject> before = ogrProperties(cities);
        const QList<qint64> inBox
            = ogrRows(cities, u"naturalearth_cities"_qs, u"MbrIntersects(geometry, BuildMbr(-10, 35, 30, 60))"_qs);
        QVERIFY(inBox.size() >= 10);

        const QVariantList ring { QVariantList { -10.0, 35.0 }, QVariantList { 30.0, 35.0 },
            QVariantList { 30.0, 60.0 }, QVariantList { -10.0, 60.0 } };
        const QVariantMap region = document.executeCommand(u"spatial.selection.region"_qs, { { u"ring"_qs, ring } });
        QVERIFY2(region.value(u"ok"_qs).toBool(), qPrintable(errorOf(region)));
        QVERIFY(QTest::qWaitFor([&] { return !document.regionSelectionJob().value(u"busy"_qs).toBool(); }, 120000));
        QCOMPARE(document.selectedFeatureIds().size(), inBox.size());

        const QVariantMap replaced = document.executeCommand(u"spatial.attributes.replace"_qs,
            { { u"layerId"_qs, layer }, { u"key"_qs, u"attr:name"_qs }, { u"find"_qs, u"a"_qs },
                { u"replacement"_qs, u"A"_qs }, { u"selectedOnly"_qs, true } });
        QVERIFY2(replaced.value(u"ok"_qs).toBool(), qPrintable(errorOf(replaced)));

        QList<QJsonObject> expected = before;
        quint32 values = 0;
        for (const qint64 row : inBox) {
            QJsonObject &properties = expected[row - 1];
            QString name = properties.value(u"name"_qs).toString();
            if (!name.contains(u'a'))
                continue;
            ++values;
            properties.insert(u"name"_qs, name.replace(u'a', u'A'));
        }
        QVERIFY(values > 0);
        QCOMPARE(replaced.value(u"value"_qs).toUInt(), values);
        const QList<QJsonObject> after = exported(document, layer);
        QCOMPARE(after.size(), expected.size());
        for (qsizetype i = 0; i < after.size(); ++i)
            QCOMPARE(after.at(i).value(u"name"_qs).toString(), expected.at(i).value(u"name"_qs).toString());
    }

    void sameEditInMemory()
    {
        // The rows of the shapefile held in memory take the same edit the
        // source job made.
        const QList<QJsonObject> input = ogrProperties(files.value(u"gpkg"_qs));
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString group = access.addGroup(u"G"_qs);
        const QString layer = access.addLayer(group, u"countries"_qs, 5);
        for (const QJsonObject &row : input) {
            const QString id = access.addFeature(layer, row.value(u"名称"_qs).toString(), { { 0, 0 } });
            access.node(id).attributes = row.toVariantMap();
        }
        const QVariantMap result = document.executeCommand(u"spatial.attributes.field.save"_qs,
            { { u"layerId"_qs, layer }, { u"oldName"_qs, u"continent"_qs }, { u"name"_qs, u"region"_qs },
                { u"type"_qs, u"String"_qs }, { u"length"_qs, 80 } });
        QCOMPARE(errorOf(result), QString());
        const QStringList children = access.node(layer).children;
        for (qsizetype i = 0; i < input.size(); ++i) {
            const QVariantMap attributes = access.node(children.at(i)).attributes;
            QCOMPARE(attributes.value(u"region"_qs).toString(), input.at(i).value(u"continent"_qs).toString());
            QCOMPARE(attributes.value(u"1st"_qs), input.at(i).value(u"1st"_qs).toVariant());
        }
    }
};

QTEST_MAIN(SourceAttributeCommandsTest)
#include "tst_sourceattributecommands.moc"
