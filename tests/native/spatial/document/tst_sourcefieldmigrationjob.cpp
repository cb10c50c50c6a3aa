// Field schema and name changes of a source-backed layer as a background
// job: the Natural Earth countries of Africa and Asia loaded into a real
// source cache, their records rewritten and read back page by page against
// what ogr2ogr reads from the same file; the record numbers of generated
// names with removed and added rows; and every way the job can fail, each
// leaving the layer's fields, source, edits and values as they were.

#include "common/processconstants.h"
#include "documentfixture.h"
#include "projectcommandfixture.h"
#include "sourcejobfixture.h"
#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcegeometry.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/schema/fieldmigration.h"
#include "spatial/schema/namefield.h"
#include "spatial/source/sourcethreadpool.h"
#include "testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <gdal.h>
#include <memory>
#include <ogr_api.h>
#include <ogr_srs_api.h>

using namespace tessary::spatial;
using tessary::test::EnvOverride;
using tessary::test::TempFolder;
using namespace tessary::spatial::test;
using tessary::nameSourceFieldKey;
using tessary::reservedNameField;

namespace {

// One point whose first property is named "".
const char kBlankPropertyGeoJson[] = R"({"type":"FeatureCollection","features":[{"type":"Feature",
"properties":{"":"0","b":"1","c":"2"},"geometry":{"type":"Point","coordinates":[118.8,32.06]}}]})";

// The attributes of a file's features as ogr2ogr reads them, in order.
QList<QJsonObject> ogrProperties(const QString &path)
{
    // The tool's standard output is parsed directly, with no temporary file. Output that is not
    // valid JSON, or has no "features", gives an empty list instead of an error, so a caller
    // should compare the size before it uses an index.
    const QJsonArray features = QJsonDocument::fromJson(
        runTool(QStringLiteral("ogr2ogr"),
            { QStringLiteral("-f"), QStringLiteral("GeoJSON"), QStringLiteral("/vsistdout/"), path }))
                                    .object()
                                    .value(QStringLiteral("features"))
                                    .toArray();
    // Index i of the list stands for source row i + 1, since rows count from 1. The tests rely on
    // this when they compare row 3 with countries.at(2).
    QList<QJsonObject> properties;
    for (const QJsonValue &feature : features)
        properties.append(feature.toObject().value(QStringLiteral("properties")).toObject());
    return properties;
}

// A point shapefile of one feature whose String fields (10 wide) are named
// `names` and hold "0", "1", ... in order.
bool writePointShapefile(const QString &path, const QStringList &names)
{
    // Drivers must be registered before GDALGetDriverByName can find one. Calling it again in the
    // same process does no harm, so each helper that opens or creates a dataset calls it for
    // itself.
    GDALAllRegister();
    // A vector dataset has no raster, hence zero width, height and bands. For a path ending in
    // .shp the driver writes the sibling files, among them the .dbf with the field names, beside
    // it.
    GDALDatasetH dataset
        = GDALCreate(GDALGetDriverByName("ESRI Shapefile"), path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!dataset)
        return false;
    // Names and paths reach GDAL as UTF-8 here, and this option makes the driver store attribute
    // text in the same encoding. The list must end with nullptr, as GDAL reads it up to there.
    const char *options[] = { "ENCODING=UTF-8", nullptr };
    OGRSpatialReferenceH lonLat = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(lonLat, 4326);
    OGRLayerH layer = GDALDatasetCreateLayer(dataset, QFileInfo(path).completeBaseName().toUtf8().constData(), lonLat,
        wkbPoint, const_cast<char **>(options));
    OSRDestroySpatialReference(lonLat);
    // Success is carried through the steps in one flag, so that the clean-up below runs whichever
    // step fails. A missing layer makes it false at once, and the && chain then never passes that
    // null layer to OGR_L_CreateField.
    bool written = layer != nullptr;
    for (const QString &name : names) {
        OGRFieldDefnH field = OGR_Fld_Create(name.toUtf8().constData(), OFTString);
        OGR_Fld_SetWidth(field, 10);
        // FALSE refuses an approximate field: if the format cannot take the name or width as
        // given, the call fails instead of storing something slightly different. The definition
        // remains the caller's and is destroyed in each round, whether or not the field was
        // created.
        written = written && OGR_L_CreateField(layer, field, FALSE) == OGRERR_NONE;
        OGR_Fld_Destroy(field);
    }
    if (written) {
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        // Each value is the index of its own column, so a value read later tells which original
        // column it came from. A "1" found under a renamed field proves that the second column is
        // still attached to it.
        for (int i = 0; i < names.size(); ++i)
            OGR_F_SetFieldString(feature, i, QByteArray::number(i).constData());
        OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
        OGR_G_SetPoint_2D(point, 0, 118.7969, 32.0603);
        // The "Directly" call hands the point over to the feature, which frees it in
        // OGR_F_Destroy. Destroying the point here as well would free it twice.
        OGR_F_SetGeometryDirectly(feature, point);
        written = OGR_L_CreateFeature(layer, feature) == OGRERR_NONE;
        OGR_F_Destroy(feature);
    }
    // Closing writes out what the driver still holds in memory. The files are complete only after
    // this, which matters to callers that patch the .dbf or load the shapefile straight
    // afterwards.
    GDALClose(dataset);
    return written;
}

// The field names GDAL reads from a file's first layer.
QStringList gdalFieldNames(const QString &path)
{
    QStringList names;
    GDALAllRegister();
    // A file that does not open as vector data gives an empty list, which fails the comparison
    // with the expected names in the calling test.
    GDALDatasetH dataset = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!dataset)
        return names;
    // The definition belongs to the layer and the layer to the dataset, so the names are copied
    // into QStrings before the dataset is closed.
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(GDALDatasetGetLayer(dataset, 0));
    for (int i = 0; i < OGR_FD_GetFieldCount(definition); ++i)
        names.append(QString::fromUtf8(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, i))));
    GDALClose(dataset);
    return names;
}

// Renames a DBF's fields in place, byte for byte in its header, as writers
// do that cut names to 10 bytes without checking them against each other:
// GDAL itself would refuse to create two fields alike.
bool renameDbfFields(const QString &dbfPath, const QStringList &names)
{
    QFile file(dbfPath);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // All changes are made in this buffer and written at the end, so a name that is too long or a
    // header that is too short returns false with the file still untouched.
    QByteArray bytes = file.readAll();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray name = names.at(i).toUtf8();
        // A DBF starts with a 32-byte header, followed by one 32-byte descriptor per field with
        // the name at its start. Field 0 is thus at byte 32 and field 2 at 32 + 64 = 96. Fields
        // beyond the end of `names` keep their old names.
        const qsizetype at = 32 + 32 * i;
        if (name.size() > 10 || bytes.size() < at + 32)
            return false;
        // The name takes 11 bytes, filled up with zeros: "dup" becomes 3 letters and 8 zeros.
        // Exactly 11 bytes replace 11, so nothing after them moves, and the limit of 10 leaves
        // room for a closing zero.
        bytes.replace(at, 11, name + QByteArray(11 - name.size(), '\0'));
    }
    return file.seek(0) && file.write(bytes) == bytes.size();
}

// The names of a layer's fields but the reserved name field, in order.
QStringList ownFieldNames(SpatialDocument &document, const QString &layerId)
{
    // The order comes from the source's field list. The layer's own `fields` is a map sorted by
    // name and would not show the column order. The layer must exist and be backed by a source, as
    // neither pointer is checked.
    QStringList names;
    for (const QVariant &field : document.lookupNode(layerId)->source->fields) {
        const QString name = field.toMap().value(QStringLiteral("name")).toString();
        if (name != reservedNameField)
            names.append(name);
    }
    return names;
}

// Runs a command on a layer and waits for the job it starts; the error, or
// an empty string.
QString runLayerJob(
    SpatialDocument &document, const QString &layerId, const QString &command, const QVariantMap &arguments)
{
    // The arguments are copied so that the layer id can be added; a "layerId" already among them
    // would be replaced. A command refused at once and a job that fails later both come back as
    // error text, so an empty string means that the start and the job both succeeded.
    QVariantMap withLayer = arguments;
    withLayer.insert(QStringLiteral("layerId"), layerId);
    const QVariantMap answer = document.executeCommand(command, withLayer);
    if (!answer.value(QStringLiteral("ok")).toBool())
        return answer.value(QStringLiteral("error")).toString();
    const QString jobId = answer.value(QStringLiteral("value")).toMap().value(QStringLiteral("jobId")).toString();
    return waitForSourceJob(document, jobId).value(QStringLiteral("error")).toString();
}

// The label repeats the name. The "defaultValue" key is left out when no default is given, so a
// definition without a default differs from one whose default is an empty string.
QVariantMap stringField(const QString &name, int length, const QVariant &defaultValue = QVariant())
{
    QVariantMap field { { QStringLiteral("name"), name }, { QStringLiteral("label"), name },
        { QStringLiteral("type"), QStringLiteral("String") }, { QStringLiteral("length"), length } };
    if (defaultValue.isValid())
        field.insert(QStringLiteral("defaultValue"), defaultValue);
    return field;
}

// A field list plan: each target definition with the current field it takes
// its values from (empty for a new field).
AttributeFieldMigration fieldPlan(const QList<std::pair<QVariantMap, QString>> &targets)
{
    // `fields` and `sourceFields` run in parallel by index, while `defaults` and `definitions` are
    // keyed by the new name. Two targets must therefore not share a name, or the later one would
    // replace the earlier in both maps.
    AttributeFieldMigration plan;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        QVariantMap definition = targets.at(i).first;
        plan.fields.append(definition);
        plan.sourceFields.append(targets.at(i).second);
        const QString name = definition.value(QStringLiteral("name")).toString();
        // A field without a default still gets an entry here, holding an invalid QVariant. The map
        // thus has one key per target, and the tests compare it as a whole with the layer's
        // attributes after a migration.
        plan.defaults.insert(name, definition.value(QStringLiteral("defaultValue")));
        // The position is added after the definition went into `fields`, so it is present in
        // `definitions` and absent from the list, where the index already gives the order.
        definition.insert(QStringLiteral("templateOrder"), qint64(i));
        plan.definitions.insert(name, definition);
    }
    return plan;
}

// The layer's own fields, unchanged, in their order.
AttributeFieldMigration currentPlan(const SpatialNode &layer)
{
    // The map iterates in name order, so each field is put at the position its "templateOrder"
    // gives; the last of three fields goes to targets[2]. The positions must run from 0 to the
    // count less one without gaps, because they index this list directly.
    QList<std::pair<QVariantMap, QString>> targets(layer.fields.size());
    for (auto it = layer.fields.cbegin(); it != layer.fields.cend(); ++it) {
        QVariantMap definition = it.value().toMap();
        // take() removes the position from the copy as it reads it, because fieldPlan() numbers
        // the definitions again from their place in the list. The key serves as the source name,
        // which makes each field its own source.
        const int order = definition.take(QStringLiteral("templateOrder")).toInt();
        targets[order] = { definition, it.key() };
    }
    return fieldPlan(targets);
}

} // namespace

// The countries are written once and shared by the tests as input, while each test loads them into
// a SpatialDocument of its own. Changes that one test makes to a layer therefore do not show in
// the next.
class SourceFieldMigrationJobTest : public QObject
{
    Q_OBJECT

    tessary::spatial::test::SourceJobEnvironment environment;
    // Shared by the test functions, so each one needs file names of its own in it. The data-driven
    // test that reuses names between its rows makes a separate folder instead.
    TempFolder data;
    QString countriesFile;
    // What ogr2ogr reads from the countries file, kept as the reference for records that come back
    // from the cache. The entry for source row n is at n - 1.
    QList<QJsonObject> countries;

    QString loadCountries(SpatialDocument &document) { return loadSource(document, countriesFile); }

    // Loads one row as the map pick would, and answers its node id.
    static QString loadFeature(SpatialDocument &document, const QString &layerId, qint64 row)
    {
        // The spy exists before the request is made, so an answer cannot slip past it. If none
        // comes within a minute, value(0) is an empty argument list and the result an empty id,
        // which the caller's comparisons then reject.
        QSignalSpy ready(&document, &SpatialDocument::sourceFeatureReady);
        const QString request = document.requestSourceFeature(layerId, QString::number(row));
        [[maybe_unused]] const bool answered = QTest::qWaitFor([&] { return !ready.isEmpty(); }, 60000);
        return ready.value(0).value(1).toString();
    }

    // One page from offset 0 with room for 1000 records covers the largest layer here, which has
    // 99, so the answer is the whole layer in order. A timeout gives an empty list. Field values
    // are in each item's "values", keyed by field name.
    static QVariantList pageItems(SpatialDocument &document, const QString &layerId)
    {
        QSignalSpy ready(&document, &SpatialDocument::sourcePageReady);
        const QString request = document.requestSourcePage(layerId, 0, 1000);
        [[maybe_unused]] const bool answered = QTest::qWaitFor([&] { return !ready.isEmpty(); }, 60000);
        return ready.value(0).value(1).toMap().value(QStringLiteral("items")).toList();
    }

    static QVariantMap migrate(SpatialDocument &document, const QString &layerId, const AttributeFieldMigration &plan)
    {
        SpatialDocumentTestAccess access(document);
        QString error;
        const QVariant started = access.startSourceFieldMigration(layerId, plan, error);
        if (!error.isEmpty()) {
            qWarning("migration refused: %s", qPrintable(error));
            return {};
        }
        return waitForSourceJob(document, started.toMap().value(QStringLiteral("jobId")).toString());
    }

private slots:
    // The environment is isolated before any source work starts. The count is checked here because
    // the tests have 98 written into their expectations; when initTestCase fails, Qt Test runs
    // none of them.
    void initTestCase()
    {
        environment.isolate();
        countriesFile = data.filePath(QStringLiteral("countries.shp"));
        writeCountries(countriesFile);
        countries = ogrProperties(countriesFile);
        QCOMPARE(countries.size(), 98);
    }

    // Qt Test calls this after each test function and after each data row, so source work left
    // over from one case is settled before the next begins.
    void cleanup() { tessary::spatial::test::settleSourceWork(); }

    // Follows one migration through its whole course: the state just after the start, the refusal
    // of a second job, the single commit, and then the result in the layer, in the records of the
    // new cache and in the feature already held by the document.
    void schemaChangeRewritesEveryRecord()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadCountries(document);
        QVERIFY(!layerId.isEmpty());
        // Row 3 is loaded as a node before the job starts. Its attributes then live in the
        // document as well as in the cache, and the migration has to change both alike.
        const QString adopted = loadFeature(document, layerId, 3);
        QCOMPARE(adopted, layerId + QStringLiteral("/source/3"));
        // Names come from the "name" field.
        QVariantMap nameDefinition = document.lookupNode(layerId)->fields.value(reservedNameField).toMap();
        QVERIFY(!nameDefinition.isEmpty());
        // Written through the test access instead of a command, so that no job runs and the
        // migration below is the first change to the layer's source.
        nameDefinition.insert(nameSourceFieldKey, QStringLiteral("name"));
        access.node(layerId).fields.insert(reservedNameField, nameDefinition);
        const QString oldKey = document.lookupNode(layerId)->source->key;
        const qint64 oldGeneration = document.lookupNode(layerId)->edits->generation;

        // Rename "name", keep "continent", make "pop_est" text, drop the
        // others and add a field with a default.
        const AttributeFieldMigration plan = fieldPlan({ { nameFieldDefinition(), reservedNameField },
            { stringField(QStringLiteral("国家"), 80), QStringLiteral("name") },
            { stringField(QStringLiteral("continent"), 80), QStringLiteral("continent") },
            { stringField(QStringLiteral("人口"), 40), QStringLiteral("pop_est") },
            { stringField(QStringLiteral("备注"), 20, QStringLiteral("无")), QString() } });

        // Both spies are set up before the start so that they count from the first signal. The
        // revision is noted for the same reason: starting a job and refusing others must leave it
        // alone, and the commit must raise it by exactly one.
        QSignalSpy jobs(&document, &SpatialDocument::sourceJobChanged);
        QSignalSpy dataChanged(&document, &SpatialDocument::sourceDataChanged);
        const quint64 revision = document.revision();
        QString error;
        const QVariantMap started = access.startSourceFieldMigration(layerId, plan, error).toMap();
        QCOMPARE(error, QString());
        QCOMPARE(started.value(QStringLiteral("pending")), QVariant(true));
        const QString jobId = started.value(QStringLiteral("jobId")).toString();
        // The map is compared as a whole, so a missing, changed or additional key fails. At this
        // point no record has been reported yet, hence progress -1 and 0 processed, while the
        // total of 98 is already known.
        QCOMPARE(document.sourceJob(),
            (QVariantMap { { QStringLiteral("id"), jobId }, { QStringLiteral("kind"), QStringLiteral("fields") },
                { QStringLiteral("layerId"), layerId }, { QStringLiteral("busy"), true },
                { QStringLiteral("progress"), -1 }, { QStringLiteral("phase"), QStringLiteral("prepare") },
                { QStringLiteral("processed"), qint64(0) }, { QStringLiteral("total"), qint64(98) },
                { QStringLiteral("milliseconds"), qint64(0) }, { QStringLiteral("error"), QString() },
                { QStringLiteral("message"), QStringLiteral("正在校验并保存全部记录的字段…") } }));
        // One source job at a time, whatever its kind.
        QVERIFY(access.startSourceFieldMigration(layerId, plan, error).isNull());
        QCOMPARE(error, QStringLiteral("source_job_busy"));
        QCOMPARE(
            document
                .executeCommand(QStringLiteral("spatial.source.load"), { { QStringLiteral("path"), countriesFile } })
                .value(QStringLiteral("error"))
                .toString(),
            QStringLiteral("source_job_busy"));
        QCOMPARE(document.revision(), revision);

        const QVariantMap job = waitForSourceJob(document, jobId);
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(job.value(QStringLiteral("phase")).toString(), QStringLiteral("complete"));
        QCOMPARE(job.value(QStringLiteral("progress")).toInt(), 100);
        QCOMPARE(job.value(QStringLiteral("processed")).toLongLong(), qint64(98));
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("已保存字段修改"));
        QCOMPARE(job.value(QStringLiteral("errorDetails")).toMap(), QVariantMap());
        // Progress may be signalled any number of times, so the job signal has only a lower bound.
        // The data must be announced as changed exactly once, since views would otherwise reload
        // for a state that is not final.
        QCOMPARE(dataChanged.size(), 1);
        QVERIFY(jobs.size() >= 3);

        // One revision step for fields, source, edits and feature values; the
        // undo history is cleared.
        QCOMPARE(document.revision(), revision + 1);
        QCOMPARE(access.historyLabels(), QStringList());
        // Looked up again after the job, so that the checks read the node as the commit left it.
        const SpatialNode *layer = document.lookupNode(layerId);
        QVariantMap expectedFields = plan.definitions;
        QVariantMap expectedName = expectedFields.value(reservedNameField).toMap();
        // The name source follows its field's new name.
        expectedName.insert(nameSourceFieldKey, QStringLiteral("国家"));
        expectedFields.insert(reservedNameField, expectedName);
        QCOMPARE(layer->fields, expectedFields);
        // The attributes of a layer are the defaults for its fields. They are replaced as a whole,
        // so no default of a dropped field remains and "备注" holds the default from the plan.
        QCOMPARE(layer->attributes, plan.defaults);
        // The rewritten records are kept under a new key instead of the old one, and the edits
        // move on by one generation.
        QVERIFY(layer->source->key != oldKey);
        QCOMPARE(layer->edits->generation, oldGeneration + 1);

        // Every record, read back from the new cache, against the file.
        const QVariantList items = pageItems(document, layerId);
        QCOMPARE(items.size(), 98);
        for (int i = 0; i < items.size(); ++i) {
            const QVariantMap values = items.at(i).toMap().value(QStringLiteral("values")).toMap();
            QCOMPARE(values.value(QStringLiteral("国家")).toString(),
                countries.at(i).value(QStringLiteral("name")).toString());
            QCOMPARE(values.value(QStringLiteral("continent")).toString(),
                countries.at(i).value(QStringLiteral("continent")).toString());
            // The population is text now and a number in the file, and the two may be written
            // differently. Both sides go through a double and are printed without decimals, so the
            // amounts are compared and not their spelling.
            QCOMPARE(QString::number(values.value(QStringLiteral("人口")).toDouble(), 'f', 0),
                QString::number(countries.at(i).value(QStringLiteral("pop_est")).toDouble(), 'f', 0));
            // Dropped and renamed fields must be gone as keys. Comparing values would not show
            // this, because a missing key reads as an empty value too.
            QVERIFY(!values.contains(QStringLiteral("iso_a3")));
            QVERIFY(!values.contains(QStringLiteral("name")));
            // A new field starts empty in records that exist.
            QCOMPARE(values.value(QStringLiteral("备注")).toString(), QString());
        }

        // The feature the document holds migrated the same way.
        const SpatialNode *feature = document.lookupNode(adopted);
        // Comparing the key sets catches a leftover old field as well as a missing new one. The
        // record is source row 3, so its expected values are at index 2.
        QCOMPARE(QSet<QString>(feature->attributes.keyBegin(), feature->attributes.keyEnd()),
            (QSet<QString> { reservedNameField, QStringLiteral("国家"), QStringLiteral("continent"),
                QStringLiteral("人口"), QStringLiteral("备注") }));
        QCOMPARE(feature->attributes.value(QStringLiteral("国家")).toString(),
            countries.at(2).value(QStringLiteral("name")).toString());
        // The node's name has to agree with the name derived from the migrated attributes. The
        // document also lists the feature among its adopted ones, and that entry must carry the
        // same attributes as the node.
        QCOMPARE(feature->name, featureNameText(feature->attributes));
        QCOMPARE(access.adoptedFeatures().value(adopted).attributes, feature->attributes);
    }

    // Generated names are numbered by a record's place among those that still exist, not by its
    // row in the file. The layer therefore gets a gap and two additions before the names are made.
    void generatedNamesFollowTheRecordNumbers()
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadCountries(document);
        const QString fifth = loadFeature(document, layerId, 5);
        // Row 3 deleted and two features drawn into the layer.
        QStringList addedIds;
        // The layer refers to its edits through a shared pointer, so a copy is changed and put in
        // place once it is complete. Whatever else holds the old object does not see it change.
        auto edits = std::make_shared<SourceEdits>(*document.lookupNode(layerId)->edits);
        for (int i = 0; i < 2; ++i) {
            const QString id = access.addFeature(layerId, QStringLiteral("新面"), square(20 + i, 10));
            SpatialNode &node = access.node(id);
            // File rows count from 1, so a negated creation id cannot meet one of them, and it
            // differs between the two drawn features. It has to be set before the insert below,
            // which uses it as the key.
            node.sourceRow = -node.creationId;
            edits->changes.insert(node.sourceRow, node);
            addedIds.append(id);
        }
        edits->removed.insert(3);
        access.node(layerId).edits = edits;

        // The plan takes the fields as they are, so the names are the one thing the job is asked
        // to change. The job's messages differ accordingly from those of a field change.
        AttributeFieldMigration plan = currentPlan(*document.lookupNode(layerId));
        plan.generateNames = true;
        plan.geometryType = 5;
        QString error;
        const QVariantMap started = access.startSourceFieldMigration(layerId, plan, error).toMap();
        QCOMPARE(document.sourceJob().value(QStringLiteral("message")).toString(),
            QStringLiteral("正在更新全部要素的名称…"));
        QCOMPARE(document.sourceJob().value(QStringLiteral("total")).toLongLong(), qint64(98 - 1 + 2));
        const QVariantMap job = waitForSourceJob(document, started.value(QStringLiteral("jobId")).toString());
        QCOMPARE(job.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("已更新全部要素的名称"));

        // Row 5 is the fourth record once row 3 is gone; the drawn features
        // follow the 97 remaining rows, the later drawn one last.
        QCOMPARE(document.lookupNode(fifth)->name, QStringLiteral("面 4"));
        QCOMPARE(document.lookupNode(addedIds.at(0))->name, QStringLiteral("面 98"));
        QCOMPARE(document.lookupNode(addedIds.at(1))->name, QStringLiteral("面 99"));
        // Read back through the page, the records have to be numbered from 1 to 99 without a gap
        // or a repeat, which shows that file rows and drawn features share one count.
        const QVariantList items = pageItems(document, layerId);
        QCOMPARE(items.size(), 99);
        for (int i = 0; i < items.size(); ++i)
            QCOMPARE(items.at(i).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("面 %1").arg(i + 1));
    }

    // `failure` selects how the test interferes and `error` is what the job must answer. The two
    // conversion cases share one error text; what tells them apart is whether the unusable value
    // is in the file or just in the document's copy of a feature.
    void failuresLeaveTheLayerAsItWas_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("error");
        QTest::newRow("a record the file holds does not convert")
            << QStringLiteral("worker") << QStringLiteral("field_conversion_failed:1");
        QTest::newRow("a feature the document holds does not convert")
            << QStringLiteral("memory") << QStringLiteral("field_conversion_failed:1");
        QTest::newRow("the document changed meanwhile")
            << QStringLiteral("revision") << QStringLiteral("revision_conflict");
        QTest::newRow("the layer's source was replaced meanwhile")
            << QStringLiteral("source") << QStringLiteral("source_target_removed");
        QTest::newRow("cancelled") << QStringLiteral("cancel") << QStringLiteral("canceled");
    }
    void failuresLeaveTheLayerAsItWas()
    {
        QFETCH(QString, failure);
        QFETCH(QString, error);
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        const QString layerId = loadCountries(document);
        const QString adopted = loadFeature(document, layerId, 2);
        // A copy of the node, not a pointer to it, so it keeps the old fields and attributes. It
        // also holds on to the old source and edits, which makes the pointer comparisons at the
        // end meaningful.
        const SpatialNode before = *document.lookupNode(layerId);
        const QVariantMap adoptedBefore = document.lookupNode(adopted)->attributes;

        // "gdp_md_est" stays a whole number field, which every value the file
        // holds converts to; "name" becomes one only for the worker case,
        // which no name survives.
        const QString target
            = failure == QLatin1String("worker") ? QStringLiteral("name") : QStringLiteral("gdp_md_est");
        // Apart from the name field the plan keeps a single column and drops the rest. A commit
        // that wrongly went through would thus change the layer's fields plainly.
        const AttributeFieldMigration plan = fieldPlan({ { nameFieldDefinition(), reservedNameField },
            { QVariantMap { { QStringLiteral("name"), QStringLiteral("数值") },
                  { QStringLiteral("type"), QStringLiteral("Integer64") } },
                target } });
        // Text that is no whole number is put into the held feature and not into the file. The
        // records in the cache all convert, so the failure can come from the document's copy
        // alone.
        if (failure == QLatin1String("memory"))
            access.node(adopted).attributes.insert(QStringLiteral("gdp_md_est"), QStringLiteral("约一千万"));

        // The source thread pool is held from before the start until the gate is reset below. The
        // interference in between therefore always meets a job that is still pending, instead of
        // depending on which thread is faster.
        auto gate = std::make_unique<SpatialDocumentTestAccess::PoolGate>(sourceThreadPool());
        QString refused;
        const QVariantMap started = access.startSourceFieldMigration(layerId, plan, refused).toMap();
        const QString jobId = started.value(QStringLiteral("jobId")).toString();
        // Made for each case but put into the layer in just one. It is declared out here so that
        // the last checks can compare the layer's source pointer with it.
        auto replaced = std::make_shared<SpatialSource>(*before.source);
        if (failure == QLatin1String("revision")) {
            // A new group has nothing to do with the layer, yet it moves the document's revision.
            // The job compares the revision as a whole, so even an unrelated change makes it give
            // up.
            document.executeCommand(
                QStringLiteral("spatial.group.create"), { { QStringLiteral("name"), QStringLiteral("组") } });
        } else if (failure == QLatin1String("source")) {
            // The source differs from the old one in its key alone, and that is enough for the job
            // to find its target gone. Setting it through the test access leaves the revision as
            // it is, so the answer is not a revision conflict.
            replaced->key = QStringLiteral("another-key");
            access.node(layerId).source = replaced;
        } else if (failure == QLatin1String("cancel")) {
            // Cancelling is a request that is accepted at once, while the job itself is still
            // held. It therefore shows "cancelling" here and reaches "cancelled" after the gate
            // opens.
            QVERIFY(
                document.executeCommand(QStringLiteral("spatial.source.cancel"), { { QStringLiteral("jobId"), jobId } })
                    .value(QStringLiteral("ok"))
                    .toBool());
            QCOMPARE(document.sourceJob().value(QStringLiteral("phase")).toString(), QStringLiteral("cancelling"));
            QCOMPARE(document.sourceJob().value(QStringLiteral("message")).toString(), QStringLiteral("正在取消…"));
        }
        // By hand, with another id, the commit is refused before anything.
        QCOMPARE(document
                     .executeCommand(QStringLiteral("spatial.source.fields.attach"),
                         { { QStringLiteral("jobId"), QStringLiteral("another") } })
                     .value(QStringLiteral("error"))
                     .toString(),
            QStringLiteral("source_job_not_ready"));
        // From here on the job can run. Everything that was meant to happen in the meantime has to
        // stand above this line.
        gate.reset();

        const QVariantMap job = waitForSourceJob(document, jobId);
        QCOMPARE(job.value(QStringLiteral("error")).toString(), error);
        if (failure == QLatin1String("cancel")) {
            QCOMPARE(job.value(QStringLiteral("phase")).toString(), QStringLiteral("cancelled"));
            QCOMPARE(
                job.value(QStringLiteral("message")).toString(), QStringLiteral("保存已取消，原字段和数据保持不变"));
        } else {
            QCOMPARE(job.value(QStringLiteral("phase")).toString(), QStringLiteral("failed"));
            QCOMPARE(job.value(QStringLiteral("message")).toString(), QStringLiteral("字段保存失败：") + error);
        }
        if (failure == QLatin1String("worker")) {
            // The first record fails; the document names it by its feature id.
            const QVariantMap details = job.value(QStringLiteral("errorDetails")).toMap();
            // Source row 1 corresponds to the layer's first feature id, and the value is reported
            // as it stood before the conversion, here the name of the first country.
            QCOMPARE(details.value(QStringLiteral("sourceRow")).toLongLong(), qint64(1));
            QCOMPARE(details.value(QStringLiteral("recordId")).toLongLong(), before.sourceFirstId);
            QCOMPARE(details.value(QStringLiteral("value")).toString(),
                countries.at(0).value(QStringLiteral("name")).toString());
        }

        const SpatialNode *layer = document.lookupNode(layerId);
        QCOMPARE(layer->fields, before.fields);
        QCOMPARE(layer->attributes, before.attributes);
        // The pointers are compared and not the contents: a failed job must not even put an equal
        // copy in place of the edits. For the source, the case that replaced it expects the
        // replacement to stay and not to be set back.
        QCOMPARE(layer->edits.get(), before.edits.get());
        const SpatialSource *expectedSource = failure == QLatin1String("source") ? replaced.get() : before.source.get();
        QCOMPARE(layer->source.get(), expectedSource);
        // Left out for the "memory" case because the test itself changed that feature's attributes
        // after adoptedBefore was taken.
        if (failure != QLatin1String("memory"))
            QCOMPARE(document.lookupNode(adopted)->attributes, adoptedBefore);
    }

    // Each row gives the name source written in the plan, the current field that "国家" takes its
    // values from, and the name source expected afterwards. No document or job is involved, as the
    // rule sits in a function of its own.
    void layerDefinitionsFollowThePlan_data()
    {
        QTest::addColumn<QString>("planned");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");
        QTest::newRow("renamed with its field") << QString() << QStringLiteral("name") << QStringLiteral("国家");
        QTest::newRow("dropped with its field") << QString() << QStringLiteral("iso_a3") << QString();
        QTest::newRow("the plan names its own")
            << QStringLiteral("continent") << QStringLiteral("name") << QStringLiteral("continent");
    }
    void layerDefinitionsFollowThePlan()
    {
        QFETCH(QString, planned);
        QFETCH(QString, source);
        QFETCH(QString, expected);
        // The layer names its features from "name" now. If "国家" is filled from "name", the name
        // source becomes "国家"; if it is filled from "iso_a3", nothing continues "name" and the
        // source is empty. A source set in the plan, as "continent" is, wins over both.
        QVariantMap nameDefinition = nameFieldDefinition();
        if (!planned.isEmpty())
            nameDefinition.insert(nameSourceFieldKey, planned);
        const AttributeFieldMigration plan
            = fieldPlan({ { nameDefinition, reservedNameField }, { stringField(QStringLiteral("国家"), 80), source },
                { stringField(QStringLiteral("continent"), 80), QStringLiteral("continent") } });
        QVariantMap currentName = nameFieldDefinition();
        currentName.insert(nameSourceFieldKey, QStringLiteral("name"));
        QVariantMap fields { { reservedNameField, currentName },
            { QStringLiteral("name"), stringField(QStringLiteral("name"), 80) } };
        // An old default under the old name, so that the comparison below would show it if it were
        // kept or carried over to the renamed field.
        QVariantMap attributes { { QStringLiteral("name"), QStringLiteral("旧默认") } };
        // Both maps are changed in place. The definition of "国家" has to arrive exactly as planned,
        // including its position.
        applyFieldMigrationToLayer(fields, attributes, plan);
        QCOMPARE(fields.value(reservedNameField).toMap().value(nameSourceFieldKey).toString(), expected);
        QCOMPARE(fields.value(QStringLiteral("国家")), plan.definitions.value(QStringLiteral("国家")));
        QCOMPARE(attributes, plan.defaults);
    }

    // A DBF may name its fields with any bytes: a shapefile whose names hold
    // U+0001, a line break, ESC and DEL loads with those names on one line,
    // its values under them, and the field commands work on the layer.
    void controlCharactersInFieldNames()
    {
        const QString path = data.filePath(QStringLiteral("控制.shp"));
        const QStringList raw { QStringLiteral("a\u0001b"), QStringLiteral("c\nd"), QStringLiteral("e\u001bf"),
            QStringLiteral("g\u007fh"), QStringLiteral("ok"), QStringLiteral("A B"), QStringLiteral("\u0001") };
        QVERIFY(writePointShapefile(path, raw));
        // The names as GDAL reads them back: the fixture holds the bytes.
        QCOMPARE(gdalFieldNames(path), raw);

        SpatialDocument document;
        const QString layerId = loadSource(document, path);
        QVERIFY(!layerId.isEmpty());
        const auto fieldNames = [&] { return ownFieldNames(document, layerId); };
        // A cleaned name that another field has (regardless of case) and one
        // that is left empty get names of their own: no two fields share one.
        const QStringList cleaned { QStringLiteral("a b_2"), QStringLiteral("c d"), QStringLiteral("e f"),
            QStringLiteral("g h"), QStringLiteral("ok"), QStringLiteral("A B"), QStringLiteral("字段7") };
        // "a b" yields to "A B", which needed no cleaning, and becomes "a b_2". The last name has
        // nothing left and is called after its position, the seventh.
        QCOMPARE(fieldNames(), cleaned);
        QVariantMap values = pageItems(document, layerId).value(0).toMap().value(QStringLiteral("values")).toMap();
        for (int i = 0; i < cleaned.size(); ++i)
            QCOMPARE(values.value(cleaned.at(i)).toString(), QString::number(i));

        // The commands below address fields by their cleaned names. They run one after another,
        // each waiting for its job, because a second job is refused while one is running.
        const auto run = [&](const QString &command, const QVariantMap &arguments) {
            return runLayerJob(document, layerId, command, arguments);
        };
        QCOMPARE(run(QStringLiteral("spatial.attributes.field.save"),
                     { { QStringLiteral("name"), QStringLiteral("备注") },
                         { QStringLiteral("type"), QStringLiteral("String") } }),
            QString());
        // Giving "oldName" turns the save into a rename of that field; without it, as in the call
        // before, a field is added.
        QCOMPARE(run(QStringLiteral("spatial.attributes.field.save"),
                     { { QStringLiteral("name"), QStringLiteral("cd") },
                         { QStringLiteral("type"), QStringLiteral("String") }, { QStringLiteral("length"), 10 },
                         { QStringLiteral("oldName"), QStringLiteral("c d") } }),
            QString());
        QCOMPARE(run(QStringLiteral("spatial.attributes.field.remove"),
                     { { QStringLiteral("key"), QStringLiteral("attr:e f") } }),
            QString());
        // A renamed field keeps its place, a removed one leaves no gap and an added one goes to
        // the end.
        QCOMPARE(fieldNames(),
            (QStringList { QStringLiteral("a b_2"), QStringLiteral("cd"), QStringLiteral("g h"), QStringLiteral("ok"),
                QStringLiteral("A B"), QStringLiteral("字段7"), QStringLiteral("备注") }));
        // The values are read from the cache after three rewrites. "g h" stood behind the removed
        // column, so a mix-up of positions would show as a number other than 3.
        values = pageItems(document, layerId).value(0).toMap().value(QStringLiteral("values")).toMap();
        QCOMPARE(values.value(QStringLiteral("cd")).toString(), QStringLiteral("1"));
        QCOMPARE(values.value(QStringLiteral("g h")).toString(), QStringLiteral("3"));
    }

    // Writers that cut names to 10 bytes can name two fields alike, and DBF
    // and GeoJSON both allow names that differ only in case. Every column
    // keeps its own values, and the layer's field commands still run.
    void namesAlikeKeepTheirColumns()
    {
        const QString path = data.filePath(QStringLiteral("alike.shp"));
        // The file is made with six different names first, and the names are then overwritten in
        // the header. The values 0 to 5 stay in their columns, so they identify the fields
        // whatever these are called.
        QVERIFY(writePointShapefile(path,
            { QStringLiteral("f1"), QStringLiteral("f2"), QStringLiteral("f3"), QStringLiteral("f4"),
                QStringLiteral("f5"), QStringLiteral("f6") }));
        const QStringList raw { QStringLiteral("dup"), QStringLiteral("dup"), QStringLiteral("DUP"),
            QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("dup_2") };
        QVERIFY(renameDbfFields(data.filePath(QStringLiteral("alike.dbf")), raw));
        // Confirms that GDAL passes the equal names on as they are. The distinct names found after
        // loading are thus the loader's work.
        QCOMPARE(gdalFieldNames(path), raw);

        SpatialDocument document;
        const QString layerId = loadSource(document, path);
        QVERIFY(!layerId.isEmpty());
        // The first field of a name keeps it; the file's own "dup_2" keeps
        // its name too, so the numbering passes over it.
        const QStringList names { QStringLiteral("dup"), QStringLiteral("dup_3"), QStringLiteral("DUP_4"),
            QStringLiteral("a"), QStringLiteral("A_2"), QStringLiteral("dup_2") };
        // The second "dup" tries "dup_2", which the file itself uses, and becomes "dup_3". "DUP"
        // counts as the same name despite its case, finds 2 and 3 taken and becomes "DUP_4". "A"
        // follows "a" and becomes "A_2".
        QCOMPARE(ownFieldNames(document, layerId), names);
        const QVariantMap values
            = pageItems(document, layerId).value(0).toMap().value(QStringLiteral("values")).toMap();
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(values.value(names.at(i)).toString(), QString::number(i));

        QCOMPARE(runLayerJob(document, layerId, QStringLiteral("spatial.attributes.field.save"),
                     { { QStringLiteral("name"), QStringLiteral("备注") },
                         { QStringLiteral("type"), QStringLiteral("String") } }),
            QString());
        // Removing "dup" must take away the first column and leave the others that were once
        // called alike.
        QCOMPARE(runLayerJob(document, layerId, QStringLiteral("spatial.attributes.field.remove"),
                     { { QStringLiteral("key"), QStringLiteral("attr:dup") } }),
            QString());
        QCOMPARE(ownFieldNames(document, layerId),
            (QStringList { QStringLiteral("dup_3"), QStringLiteral("DUP_4"), QStringLiteral("a"), QStringLiteral("A_2"),
                QStringLiteral("dup_2"), QStringLiteral("备注") }));
        const QVariantMap after = pageItems(document, layerId).value(0).toMap().value(QStringLiteral("values")).toMap();
        // With the first column gone, the rest must still hold their original numbers, 1 for the
        // second column and 4 for the fifth, and not those of a neighbour.
        QCOMPARE(after.value(QStringLiteral("dup_3")).toString(), QStringLiteral("1"));
        QCOMPARE(after.value(QStringLiteral("A_2")).toString(), QStringLiteral("4"));
    }

    // A GeoJSON property "" and a DBF field named with blanks load under a
    // name of their own; through adding, removing and renaming fields, a
    // shapefile copy and a project saved and opened again, that column and
    // every other keep their values.
    void blankNamesKeepTheirColumns_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("blank");
        QTest::newRow("GeoJSON property \"\"") << QStringLiteral("blank.geojson") << QString();
        QTest::newRow("DBF name of blanks") << QStringLiteral("blank.shp") << QStringLiteral("   ");
    }
    void blankNamesKeepTheirColumns()
    {
        QFETCH(QString, file);
        QFETCH(QString, blank);
        // Each data row gets a fresh folder, since both write a project and a shapefile copy under
        // the same names.
        const TempFolder folder;
        const QString path = folder.filePath(file);
        if (file.endsWith(QLatin1String(".geojson"))) {
            folder.writeFile(file, kBlankPropertyGeoJson);
        } else {
            QVERIFY(writePointShapefile(path, { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
            // A single name is given, so the first field becomes blank while "b" and "c" stay as
            // created.
            QVERIFY(renameDbfFields(folder.filePath(QStringLiteral("blank.dbf")), { blank }));
        }
        // GDAL reads the blank name as the file has it.
        QCOMPARE(gdalFieldNames(path), (QStringList { blank, QStringLiteral("b"), QStringLiteral("c") }));

        const QString project = folder.filePath(QStringLiteral("blank.tessary"));
        // Held by a pointer so that the document can be destroyed before the project is opened
        // again. The reference below, and the lambdas that capture it, must not be used after
        // that.
        auto owner = std::make_unique<SpatialDocument>();
        SpatialDocument &document = *owner;
        // The project path is bound before anything is loaded; the save further down names no path
        // and relies on it.
        QVERIFY(test::bindNewProject(document, project));
        const QString layerId = loadSource(document, path);
        QVERIFY(!layerId.isEmpty());
        QCOMPARE(ownFieldNames(document, layerId),
            (QStringList { QStringLiteral("字段1"), QStringLiteral("b"), QStringLiteral("c") }));
        // Takes the document as a parameter, unlike the two lambdas that follow, because it also
        // reads from the reopened document after the first one is gone.
        const auto values = [](SpatialDocument &in, const QString &layer) {
            return pageItems(in, layer).value(0).toMap().value(QStringLiteral("values")).toMap();
        };
        QCOMPARE(values(document, layerId).value(QStringLiteral("字段1")).toString(), QStringLiteral("0"));

        const auto run = [&](const QString &command, const QVariantMap &arguments) {
            return runLayerJob(document, layerId, command, arguments);
        };
        const auto rename = [&](const QString &from, const QString &to) {
            return run(QStringLiteral("spatial.attributes.field.save"),
                { { QStringLiteral("name"), to }, { QStringLiteral("type"), QStringLiteral("String") },
                    { QStringLiteral("length"), 10 }, { QStringLiteral("oldName"), from } });
        };
        QCOMPARE(run(QStringLiteral("spatial.attributes.field.save"),
                     { { QStringLiteral("name"), QStringLiteral("备注") },
                         { QStringLiteral("type"), QStringLiteral("String") } }),
            QString());
        QCOMPARE(values(document, layerId).value(QStringLiteral("字段1")).toString(), QStringLiteral("0"));
        // "c" is renamed while "b" still stands before it, and "b" is removed afterwards. The
        // blank column is renamed last, so it has to come through the other rewrites under its
        // substitute name "字段1".
        QCOMPARE(rename(QStringLiteral("c"), QStringLiteral("cc")), QString());
        QCOMPARE(run(QStringLiteral("spatial.attributes.field.remove"), { { QStringLiteral("key"), QStringLiteral("attr:b") } }),
            QString());
        QCOMPARE(rename(QStringLiteral("字段1"), QStringLiteral("首列")), QString());
        const QStringList names { QStringLiteral("首列"), QStringLiteral("cc"), QStringLiteral("备注") };
        QCOMPARE(ownFieldNames(document, layerId), names);
        QVariantMap after = values(document, layerId);
        // "cc" was the third column and is the second now; its value must still be 2.
        QCOMPARE(after.value(QStringLiteral("首列")).toString(), QStringLiteral("0"));
        QCOMPARE(after.value(QStringLiteral("cc")).toString(), QStringLiteral("2"));

        // A shapefile copy holds the columns as ogrinfo reads them.
        const QString copy = folder.filePath(QStringLiteral("copy.shp"));
        const QVariantMap exported = document.executeCommand(QStringLiteral("spatial.source.export"),
            { { QStringLiteral("layerId"), layerId }, { QStringLiteral("destination"), copy } });
        QVERIFY2(exported.value(QStringLiteral("ok")).toBool(), qPrintable(test::errorOf(exported)));
        // The command's answer says just that the export has started. The files are complete once
        // the job has ended without an error, so they are not read before.
        QCOMPARE(waitForSourceJob(document, jobIdOf(exported))
                     .value(QStringLiteral("error"))
                     .toString(),
            QString());
        const QList<QJsonObject> copied = ogrProperties(copy);
        QCOMPARE(copied.size(), 1);
        QCOMPARE(copied.first().value(QStringLiteral("首列")).toString(), QStringLiteral("0"));
        QCOMPARE(copied.first().value(QStringLiteral("cc")).toString(), QStringLiteral("2"));

        // Saved and opened again.
        QVERIFY(test::run(document, QStringLiteral("spatial.project.save")).value(QStringLiteral("ok")).toBool());
        // Saving goes on after the command has answered. Waiting for "dirty" to clear as well as
        // "busy" makes sure that the changes were stored, not merely that nothing is running.
        QVERIFY(QTest::qWaitFor([&] {
            return !test::stateOf(document, "busy").toBool() && !test::stateOf(document, "dirty").toBool();
        }, 60000));
        QCOMPARE(test::stateOf(document, "error").toString(), QString());
        // The first document is gone before the second one opens the project, so what is read
        // below comes from storage and not from an object that is still alive.
        owner.reset();
        SpatialDocument reopened;
        QVERIFY(test::run(reopened, QStringLiteral("spatial.project.open"), { { QStringLiteral("path"), project } })
                    .value(QStringLiteral("ok"))
                    .toBool());
        QVERIFY(test::waitIdle(reopened));
        QCOMPARE(test::stateOf(reopened, "error").toString(), QString());
        // The layer has to come back under the same id, which the reads below use.
        QVERIFY(reopened.lookupNode(layerId));
        QCOMPARE(ownFieldNames(reopened, layerId), names);
        after = values(reopened, layerId);
        QCOMPARE(after.value(QStringLiteral("首列")).toString(), QStringLiteral("0"));
        QCOMPARE(after.value(QStringLiteral("cc")).toString(), QStringLiteral("2"));
    }
};

// Supplies main() with an application object, which gives the waits above an event loop. The moc
// output is included below because a Q_OBJECT class declared in a .cpp file needs its meta-object
// code in the same translation unit.
QTEST_MAIN(SourceFieldMigrationJobTest)
#include "tst_sourcefieldmigrationjob.moc"
