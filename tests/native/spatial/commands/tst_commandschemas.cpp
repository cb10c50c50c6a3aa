/*
 * Checks the JSON schemas that the command catalog publishes, partly with an outside validator and
 * partly by reading them in C++. The setup step writes the catalog and a table of sample payloads
 * to one file, runs a Python script on it once and keeps the parsed answer. The schema check and
 * the data-driven payload check then only read that stored answer, so they depend on the setup
 * having succeeded. The remaining tests need no Python result: they look up single nodes of the
 * published schemas and compare bounds, lists and alternatives with literal values.
 */
#include "spatial/commands/commandcatalog.h"
#include "spatial/commands/commanddefinition.h"
#include "spatial/commands/commandschemas.h"
#include "testsupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tessary::spatial;

namespace {

// Checks every input schema against the JSON-Schema draft 7 meta-schema and
// validates each sample payload against its command's input schema. Reads
// {"catalog": [...], "samples": [{"name", "command", "payload"}]} from the
// file named by argv[1]; prints {"schemaErrors": {command: message},
// "checked": n, "samples": {name: {"valid": bool, "message": text,
// "keywords": [the keywords of every error]}}}.
const char *const validatorScript = R"(
import json, sys
from jsonschema import Draft7Validator
from jsonschema.exceptions import SchemaError
with open(sys.argv[1], encoding="utf-8") as f:
    data = json.load(f)
schemas = {}
errors = {}
for entry in data["catalog"]:
    schema = entry["inputSchema"]
    try:
        Draft7Validator.check_schema(schema)
    except SchemaError as e:
        errors[entry["name"]] = e.message
    schemas[entry["name"]] = schema
samples = {}
for sample in data["samples"]:
    found = sorted(Draft7Validator(schemas[sample["command"]]).iter_errors(sample["payload"]), key=str)
    samples[sample["name"]] = {"valid": not found, "message": found[0].message if found else "",
                               "keywords": sorted({e.validator for e in found})}
print(json.dumps({"schemaErrors": errors, "checked": len(schemas), "samples": samples}))
)";

// One payload with its expected verdict. The same row is used twice: initTestCase sends it to the
// validator, and samplePayloads_data turns it into a test row that looks up the verdict.
struct Sample
{
    // Serves as the test row label and as the key of the verdict in the validator's answer. It has
    // to be unique: with two equal names the later verdict would overwrite the earlier one in the
    // script's dictionary, and both rows would be judged by it.
    const char *name;
    // Must be a name from the catalog. The script indexes its schemas with it, so an unknown name
    // raises KeyError, ends the script with a non-zero exit code and fails the whole setup instead
    // of one row.
    const char *command;
    // Has to parse as an object; initTestCase stops at an array, a scalar or a syntax error.
    const char *payload; // JSON
    // The JSON-Schema keyword that refuses the payload; null when it is valid.
    const char *refusedBy;
};

// A full label settings record at its defaults.
#define LABELS                                                                                                         \
    R"({"anchor": 4, "bold": false, "color": "#ffffff", "direction": "horizontal", "enabled": false,)"                 \
    R"( "field": "attr:KVR_NAME", "font": "Microsoft YaHei", "italic": false, "layout": "single",)"                    \
    R"( "offsetX": 0, "offsetY": 0, "opacity": 100, "outline": true, "outlineColor": "#000000",)"                      \
    R"( "outlineOpacity": 100, "outlineWidth": 2, "position": "center", "regions": ["[attr:KVR_NAME]", "", "", ""],)"  \
    R"( "rotation": 0, "scaleEnabled": false, "scaleMax": 50000, "scaleMin": 500, "size": 14, "source": "field",)"     \
    R"( "strike": false, "underline": false})"

// A connection with just host, database and user. It is spliced into a payload by joining adjacent
// string literals, so the text before it has to end right after the member's colon and the text
// after it has to close the outer object.
#define POSTGRES R"({"host": "db", "database": "gis", "user": "reader"})"

// A refused payload may break one kind of rule only, because samplePayloads compares the complete
// set of reported keywords. Bounds are therefore probed just past the limit with the rest of the
// payload kept valid: 101 for an inspect limit of 100, or 4294967297 for a maximum of 2^32. Where
// an alternative fails, the keyword is oneOf, since the validator keeps the failures of the single
// branches inside that error and the script does not read them.
const Sample samples[] = {
    { "no arguments: empty payload", "spatial.project.restore", "{}", nullptr },
    { "no arguments: any member is unknown", "spatial.project.restore", R"({"path": "a.tessary"})",
        "additionalProperties" },
    { "optional arguments may be left out", "spatial.project.create", "{}", nullptr },
    { "required member missing", "spatial.project.open", "{}", "required" },
    { "required member present", "spatial.project.open", R"({"path": "/tmp/a.tessary"})", nullptr },
    { "unknown member beside the required one", "spatial.project.open", R"({"path": "a", "mode": "r"})",
        "additionalProperties" },
    { "wrong top-level type", "spatial.project.open", R"({"path": 5})", "type" },
    { "inspect a path", "spatial.source.inspect", R"({"path": "/data/a.shp", "limit": 100})", nullptr },
    { "inspect a database", "spatial.source.inspect", R"({"postgres": )" POSTGRES "}", nullptr },
    { "inspect needs path or database", "spatial.source.inspect", R"({"limit": 5})", "oneOf" },
    { "inspect refuses path and database together", "spatial.source.inspect",
        R"({"path": "/data/a.shp", "postgres": )" POSTGRES "}", "oneOf" },
    { "inspect limit above 100", "spatial.source.inspect", R"({"path": "a", "limit": 101})", "maximum" },
    { "database without user", "spatial.source.load", R"({"postgres": {"host": "db", "database": "gis"}})",
        "required" },
    { "database with an unknown member", "spatial.source.load",
        R"({"postgres": {"host": "db", "database": "gis", "user": "u", "schema": "public"}})", "additionalProperties" },
    { "database port out of range", "spatial.source.load",
        R"({"postgres": {"host": "db", "database": "gis", "user": "u", "port": 70000}})", "maximum" },
    { "load with chosen layers", "spatial.source.load",
        R"({"path": "/data/a.gdb", "layers": [{"layer": "roads", "name": "道路"}]})", nullptr },
    { "load layer entry without layer", "spatial.source.load", R"({"path": "a.gdb", "layers": [{"name": "x"}]})",
        "required" },
    { "load with empty layer list", "spatial.source.load", R"({"path": "a.gdb", "layers": []})", "minItems" },
    { "excel column -1 allowed", "spatial.source.excel.preview", R"({"path": "a.xlsx", "mapping": {"xColumn": -1}})",
        nullptr },
    { "excel column 256 refused", "spatial.source.excel.preview",
        R"({"path": "a.xlsx", "mapping": {"nameColumn": 256}})", "maximum" },
    { "reproject to a conversion format", "spatial.source.reproject",
        R"({"path": "a.shp", "destination": "b.gpkg", "format": "gpkg", "targetCrs": "EPSG:4326"})", nullptr },
    { "reproject refuses the SQL script format", "spatial.source.reproject",
        R"({"path": "a.shp", "destination": "b.sql", "format": "sql", "targetCrs": "EPSG:4326"})", "enum" },
    { "feature export to SQL", "spatial.feature.export",
        R"({"id": "feature-1", "destination": "a.sql", "format": "sql"})", nullptr },
    { "feature export without format", "spatial.feature.export", R"({"id": "feature-1", "destination": "a.shp"})",
        nullptr },
    { "attribute export options strict", "spatial.attributes.export",
        R"({"layerId": "layer-1", "destination": "a.csv", "format": "csv", "options": {"columns": ["id"]}})",
        "additionalProperties" },
    { "attribute update item", "spatial.attributes.update",
        R"({"layerId": "layer-1", "updates": [{"id": "feature-2", "key": "attr:KVR_NAME", "value": null}]})", nullptr },
    { "attribute update item with a row number", "spatial.attributes.update",
        R"({"layerId": "layer-1", "updates": [{"id": "feature-2", "key": "attr:A", "value": 1, "row": 3}]})",
        "additionalProperties" },
    { "attribute update item with empty id", "spatial.attributes.update",
        R"({"layerId": "layer-1", "updates": [{"id": "", "key": "attr:A", "value": 1}]})", "minLength" },
    { "attribute update without items", "spatial.attributes.update", R"({"layerId": "layer-1", "updates": []})",
        "minItems" },
    { "assign takes any value", "spatial.attributes.assign",
        R"({"layerId": "layer-1", "key": "attr:A", "value": {"nested": [1, 2]}})", nullptr },
    { "fill refuses an object value", "spatial.attributes.fill",
        R"({"layerId": "layer-1", "key": "attr:A", "value": {"nested": 1}})", "type" },
    { "fill range starts at 1", "spatial.attributes.fillRange",
        R"({"layerId": "l", "key": "k", "start": 0, "end": 3, "value": 1})", "minimum" },
    { "random generator needs its type", "spatial.attributes.randomize",
        R"({"layerId": "l", "key": "k", "generator": {"min": 1}})", "required" },
    { "random generator decimals above 15", "spatial.attributes.randomize",
        R"({"layerId": "l", "key": "k", "generator": {"type": "double", "decimals": 16}})", "maximum" },
    { "field change may name its old field", "spatial.attributes.fields.apply",
        R"({"layerId": "l", "fieldDefinitions": [{"name": "B", "type": "String", "oldName": "A"}]})", nullptr },
    { "new layer fields may not name an old field", "spatial.layer.create",
        R"({"groupId": "g", "name": "n", "type": "point", "fieldDefinitions": [{"name": "B", "type": "String", "oldName": "A"}]})",
        "additionalProperties" },
    { "layer type outside the three kinds", "spatial.layer.create", R"({"groupId": "g", "name": "n", "type": "text"})",
        "enum" },
    { "layer update needs its fields", "spatial.layer.update",
        R"({"layerId": "l", "groupId": "g", "name": "n", "type": "line"})", "required" },
    { "template mapping mode", "spatial.attributes.template.replace",
        R"({"layerId": "l", "templateId": "t", "mappings": [{"target": "A", "mode": "copy"}]})", "enum" },
    { "feature on a sector", "spatial.feature.create",
        R"({"layerId": "l", "tool": "sector", "coordinates": [[0, 0], [1, 0], [0, 1]], "shapeOptions": {"clockwise": false}})",
        nullptr },
    { "feature with an unknown tool", "spatial.feature.create",
        R"({"layerId": "l", "tool": "hexagon", "coordinates": [[0, 0]]})", "enum" },
    { "curve weights below 0.001", "spatial.feature.create",
        R"({"layerId": "l", "tool": "nurbs", "coordinates": [], "curveOptions": {"weights": [0.0005, 1]}})",
        "minimum" },
    { "curve with 134 knots", "spatial.feature.updateCurve",
        R"({"id": "f", "coordinates": [], "curveOptions": {"knots": [)"
        "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
        "0,0,0,0,"
        "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
        "0,0,0,0,"
        "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"
        R"(]}})",
        nullptr },
    { "batch item with an extra member", "spatial.feature.batchCreate",
        R"({"items": [{"layerId": "l", "tool": "point", "coordinates": [1, 2], "name": "x"}]})",
        "additionalProperties" },
    { "batch text longer than 200", "spatial.feature.batchCreate",
        R"({"items": [{"layerId": "l", "tool": "text", "coordinates": [1, 2], "text": ")"
        "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
        "xxxxxx"
        "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
        R"("}]})",
        "maxLength" },
    { "translate needs one id", "spatial.feature.translate", R"({"ids": [], "dx": 1, "dy": 2, "crs": "EPSG:3857"})",
        "minItems" },
    { "region ring of three points", "spatial.selection.region", R"({"ring": [[0, 0], [1, 0], [1, 1]]})", nullptr },
    { "region ring of two points", "spatial.selection.region", R"({"ring": [[0, 0], [1, 0]]})", "minItems" },
    { "region point with three numbers", "spatial.selection.region", R"({"ring": [[0, 0, 0], [1, 0], [1, 1]]})",
        "maxItems" },
    { "region pixels at 2^32", "spatial.selection.region",
        R"({"ring": [[0, 0], [1, 0], [1, 1]], "pixelsPerWorld": 4294967296})", nullptr },
    { "region pixels above 2^32", "spatial.selection.region",
        R"({"ring": [[0, 0], [1, 0], [1, 1]], "pixelsPerWorld": 4294967297})", "maximum" },
    { "threshold 0", "spatial.display.setThreshold", R"({"threshold": 0})", "minimum" },
    { "threshold at the int limit", "spatial.display.setThreshold", R"({"threshold": 2147483647})", nullptr },
    { "paste takes no required member", "spatial.selection.paste", "{}", nullptr },
    { "paste mapping without source layer", "spatial.selection.paste",
        R"({"mappings": [{"source": "a", "target": "b"}]})", "required" },
    { "label settings complete", "spatial.layer.labels", R"({"layerId": "l", "settings": )" LABELS "}", nullptr },
    { "label settings incomplete", "spatial.layer.labels", R"({"layerId": "l", "settings": {"enabled": true}})",
        "required" },
    { "batch labels item without settings", "spatial.feature.batchLabels", R"({"items": [{"id": "f"}]})", "required" },
    { "style patch of one colour", "spatial.node.style",
        R"({"id": "n", "inherit": false, "style": {"fill": "#ff0000"}})", nullptr },
    { "style patch colour by name", "spatial.node.style", R"({"id": "n", "inherit": false, "style": {"fill": "red"}})",
        "pattern" },
    { "style patch with an unknown member", "spatial.layer.style",
        R"({"layerId": "l", "style": {"fill": "#ff0000", "glow": 3}})", "additionalProperties" },
    { "features style count at 2^53 - 1", "spatial.features.style",
        R"({"layerId": "l", "scope": "all", "expectedCount": 9007199254740991})", nullptr },
    { "features style count above 2^53 - 1", "spatial.features.style",
        R"({"layerId": "l", "scope": "all", "expectedCount": 9007199254740992})", "maximum" },
    { "random colours seed at 2^32 - 1", "spatial.layer.randomizeColors", R"({"layerId": "l", "seed": 4294967295})",
        nullptr },
    { "random colours seed at 2^32", "spatial.layer.randomizeColors", R"({"layerId": "l", "seed": 4294967296})",
        "maximum" },
    { "symbol without style", "spatial.symbol.save",
        R"({"entry": {"name": "a", "groupId": "g", "geometry": "point", "tags": [], "source": {"kind": "basic"}}})",
        "required" },
    { "symbol pack of version 2", "spatial.symbol.import", R"({"pack": {"version": 2, "groups": [], "symbols": []}})",
        "const" },
    { "business attach of 33 tables", "spatial.business.attach",
        R"({"layerId": "l", "tableIds": ["1","2","3","4","5","6","7","8","9","10","11","12","13","14","15","16","17",)"
        R"("18","19","20","21","22","23","24","25","26","27","28","29","30","31","32","33"]})",
        "maxItems" },
    { "records ensure with unknown conflict mode", "spatial.business.records.ensure",
        R"({"layerId": "l", "tableId": "t", "featureIds": ["f"], "matchFields": ["A"], "onConflict": "merge", "records": [{"values": {}}]})",
        "enum" },
    { "business table field types", "spatial.business.table.save",
        R"({"name": "t", "categoryId": "c", "fieldDefinitions": [{"name": "A", "label": "甲", "type": "Text"}]})",
        "enum" },
    { "coordinate display format", "spatial.coordinates.setDisplay", R"({"crs": "EPSG:4326", "format": "dms"})",
        nullptr },
};

// Goes through commandCatalogEntry instead of reading the definition, so the tests see the schema
// in its published form, including parts that are added only on publishing, such as the oneOf
// checked in pathOrConnection.
QVariantMap inputSchemaOf(const QString &name)
{
    // A null result stands for an unknown command and becomes an empty map below. A misspelt name
    // thus shows up as a failed comparison in the calling test, not as a crash.
    const CommandDefinition *definition = findCommandDefinition(name);
    return definition ? commandCatalogEntry(*definition).value(u"inputSchema"_s).toMap() : QVariantMap();
}

// Follows a slash-separated path of map keys down from the root of a command's input schema. For
// example, properties/mapping/properties/xColumn takes four steps, and a final items step enters
// the element schema of an array.
QVariantMap propertyOf(const QString &command, const QString &path)
{
    QVariantMap node = inputSchemaOf(command);
    // A step that is missing or is not a map yields an empty map, and the steps after it stay
    // empty. A wrong path therefore ends in an empty node, whose values are invalid variants.
    for (const QString &step : path.split(u'/'))
        node = node.value(step).toMap();
    return node;
}

} // namespace

// Qt Test runs initTestCase before the other slots and skips them if it fails, so the tests that
// read m_result never see a half-finished validator run. A slot ending in _data supplies the rows
// for the slot of the same name without that ending.
class TestCommandSchemas : public QObject
{
    Q_OBJECT
private slots:
    // Sends the catalog and the samples through the validator in a single process, which avoids
    // starting Python once per sample. Any failure here means that the validator gave no usable
    // answer; refused samples and bad schemas are not failures at this stage but are reported by
    // the later tests.
    void initTestCase()
    {
        // The fixed path wins over PATH. A python3 from PATH, such as that of a virtual
        // environment, is used only if the fixed one does not exist, so the jsonschema module has
        // to be installed for whichever interpreter is picked.
        QString python = u"/usr/bin/python3"_s;
        if (!QFile::exists(python))
            python = QStandardPaths::findExecutable(u"python3"_s);
        // This proves only that an interpreter was found. If the module is missing, the import
        // fails in the script and the traceback appears through the exit code check below.
        QVERIFY2(!python.isEmpty(), "python3 with the jsonschema module is needed");

        QJsonArray sampleList;
        for (const Sample &sample : samples) {
            QJsonParseError error;
            const QJsonDocument payload = QJsonDocument::fromJson(sample.payload, &error);
            // Without this check a typing error in a payload would go unnoticed: a failed parse
            // gives an empty object, which is itself a valid payload for commands such as
            // spatial.project.create. The object test is needed too, because object() on an array
            // also returns an empty object.
            QVERIFY2(error.error == QJsonParseError::NoError && payload.isObject(), sample.name);
            // The name is decoded as UTF-8 here and again in samplePayloads_data. Both must decode
            // it alike, or the lookup by name would miss the verdict.
            sampleList.append(QJsonObject { { u"name"_s, QString::fromUtf8(sample.name) },
                { u"command"_s, QString::fromLatin1(sample.command) }, { u"payload"_s, payload.object() } });
        }
        // The complete catalog goes in, not only the commands that have samples, so a schema
        // without any sample is still held against the meta-schema.
        const QJsonObject input { { u"catalog"_s, QJsonArray::fromVariantList(commandCatalog()) },
            { u"samples"_s, sampleList } };
        const QString inputPath = m_folder.writeFile(u"validate.json"_s, QJsonDocument(input).toJson());

        QProcess process;
        // The arguments are passed as a list without a shell, so the quotes and line breaks of the
        // script need no escaping. With -c, Python puts "-c" into argv[0], which makes the input
        // path argv[1], where the script expects it.
        process.start(python, { u"-c"_s, QString::fromUtf8(validatorScript), inputPath });
        // Allows two minutes for the whole run. A process that could not be started also ends up
        // here, with the reason in errorString().
        QVERIFY2(process.waitForFinished(120000), qPrintable(process.errorString()));
        // The exit code means something only after a normal exit, hence both conditions. The
        // script catches schema errors itself, so a non-zero code comes from an uncaught
        // exception, whose traceback on standard error becomes the failure text.
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            process.readAllStandardError().constData());
        QJsonParseError error;
        // Standard output has to hold nothing but the JSON document: an extra print in the script
        // would break the parse and fail the comparison below.
        m_result = QJsonDocument::fromJson(process.readAllStandardOutput(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
    }

    void everyInputSchemaIsDraft7()
    {
        // Counts distinct command names, including those whose schema is faulty, because the
        // script stores a schema even after check_schema refuses it. The number guards against an
        // empty or shortened catalog passing unnoticed, and it has to be changed whenever a
        // command is added or removed.
        QCOMPARE(m_result.value(u"checked"_s).toInt(), 109);
        const QJsonObject errors = m_result.value(u"schemaErrors"_s).toObject();
        // On failure the printed object maps the name of each faulty command to the validator's
        // message, so one run shows them together.
        QVERIFY2(errors.isEmpty(), QJsonDocument(errors).toJson().constData());
    }

    void samplePayloads_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refusedBy");
        // A null refusedBy turns into a null QString, for which isEmpty() is true. That is how
        // samplePayloads recognises a payload that must be accepted.
        for (const Sample &sample : samples)
            QTest::newRow(sample.name) << QString::fromUtf8(sample.name) << QString::fromLatin1(sample.refusedBy);
    }

    // Judges one sample from the stored answer in two stages: first whether it was accepted or
    // refused as expected, then, for a refusal, by which keyword.
    void samplePayloads()
    {
        QFETCH(QString, name);
        QFETCH(QString, refusedBy);
        const QJsonObject outcome = m_result.value(u"samples"_s).toObject().value(name).toObject();
        // An absent verdict reads as an empty object, whose valid member would count as false.
        // Without this check it would look like a refusal with an empty message.
        QVERIFY2(!outcome.isEmpty(), "sample not validated");
        // Holds the first error only, in the order of the errors' text. It helps to read a
        // failure, while the verdict itself rests on the keywords.
        const QString message = u"validator says: "_s + outcome.value(u"message"_s).toString();
        QVERIFY2(outcome.value(u"valid"_s).toBool() == refusedBy.isEmpty(), qPrintable(message));
        // Refused, and for the expected reason rather than another one.
        if (!refusedBy.isEmpty()) {
            const QJsonArray keywords = outcome.value(u"keywords"_s).toArray();
            // Compares the entire set, so a second, unintended violation fails the row as well.
            // Repeated errors of one kind do no harm, as the script removes duplicates: the label
            // settings with only enabled lack many members, yet yield just ["required"].
            QVERIFY2(keywords == QJsonArray { refusedBy }, qPrintable(message));
        }
    }

    void argumentsOfCommandsWithoutArguments_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : { "spatial.project.restore", "spatial.project.save", "spatial.project.activate",
                 "spatial.project.cancel", "spatial.selection.copy", "spatial.selection.cut",
                 "spatial.selection.delete", "spatial.selection.region.cancel", "spatial.tree.collapseAll",
                 "spatial.history.undo", "spatial.history.redo", "spatial.feature.translate.cancel" })
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    // Requires properties and required to be present and empty. The contains() checks matter
    // because value() on a missing key converts to an empty map or list too, so the emptiness
    // checks alone would also pass for a schema that leaves the keys out.
    void argumentsOfCommandsWithoutArguments()
    {
        QFETCH(QString, name);
        const QVariantMap schema = inputSchemaOf(name);
        QVERIFY(schema.contains(u"properties"_s));
        QVERIFY(schema.value(u"properties"_s).toMap().isEmpty());
        QVERIFY(schema.contains(u"required"_s));
        QVERIFY(schema.value(u"required"_s).toStringList().isEmpty());
    }

    // Expects the two source commands to publish a choice between path and postgres. Since oneOf
    // wants exactly one match, a payload with neither member matches no branch and one with both
    // matches two, and both are refused.
    void pathOrConnection()
    {
        // The list comparison below depends on order, so the path branch has to stay first.
        const QVariantList expected { QVariantMap { { u"required"_s, QStringList { u"path"_s } } },
            QVariantMap { { u"required"_s, QStringList { u"postgres"_s } } } };
        for (const QString &name : { u"spatial.source.inspect"_s, u"spatial.source.load"_s }) {
            const QVariantMap schema = inputSchemaOf(name);
            // Neither member may be required at the top level; otherwise one branch of the choice
            // could never be met alone.
            QVERIFY(schema.value(u"required"_s).toStringList().isEmpty());
            QCOMPARE(schema.value(u"oneOf"_s).toList(), expected);
        }
        // The definition itself stays without the alternative: only the
        // published schema carries it.
        QVERIFY(!findCommandDefinition(u"spatial.source.inspect"_s)->properties.contains(u"oneOf"_s));
    }

    // Bounds that do not fit an int are doubles, all others stay ints, so the
    // published numbers keep their exact values.
    void numericBounds_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        // The column holds a QVariant so that a row fixes the number's type along with its value:
        // 4294967296.0 expects a double, 1000 an int.
        QTest::addColumn<QVariant>("expected");
        // This is 2^53 - 1, far above the largest int, 2147483647.
        QTest::newRow("feature count") << u"spatial.features.style"_s << u"properties/expectedCount"_s << u"maximum"_s
                                       << QVariant(9007199254740991.0);
        QTest::newRow("colour seed") << u"spatial.layer.randomizeColors"_s << u"properties/seed"_s << u"maximum"_s
                                     << QVariant(4294967295.0);
        QTest::newRow("pixels per world") << u"spatial.selection.region"_s << u"properties/pixelsPerWorld"_s
                                          << u"maximum"_s << QVariant(4294967296.0);
        QTest::newRow("curve weight") << u"spatial.feature.create"_s
                                      << u"properties/curveOptions/properties/weights/items"_s << u"minimum"_s
                                      << QVariant(0.001);
        // Same node as the row above, but a different type: 0.001 needs a double, while 1000 fits
        // an int and stays one.
        QTest::newRow("curve weight top")
            << u"spatial.feature.create"_s << u"properties/curveOptions/properties/weights/items"_s << u"maximum"_s
            << QVariant(1000);
        // The largest value an int can hold, and so the edge case at which a bound still has to be
        // an int.
        QTest::newRow("threshold top") << u"spatial.display.setThreshold"_s << u"properties/threshold"_s << u"maximum"_s
                                       << QVariant(2147483647);
        QTest::newRow("threshold default")
            << u"spatial.display.setThreshold"_s << u"properties/threshold"_s << u"default"_s << QVariant(100000);
        QTest::newRow("excel column") << u"spatial.source.excel.preview"_s << u"properties/mapping/properties/xColumn"_s
                                      << u"minimum"_s << QVariant(-1);
        QTest::newRow("weights count") << u"spatial.feature.updateCurve"_s
                                       << u"properties/curveOptions/properties/weights"_s << u"maxItems"_s
                                       << QVariant(128);
        QTest::newRow("knots count") << u"spatial.feature.updateCurve"_s
                                     << u"properties/curveOptions/properties/knots"_s << u"minItems"_s << QVariant(4);
        QTest::newRow("database port default")
            << u"spatial.source.inspect"_s << u"properties/postgres/properties/port"_s << u"default"_s
            << QVariant(5432);
    }

    void numericBounds()
    {
        QFETCH(QString, command);
        QFETCH(QString, path);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        const QVariantMap node = propertyOf(command, path);
        const QVariant actual = node.value(key);
        // The types are compared first because QVariant regards an int and a double of equal value
        // as equal, so the value check alone would accept 1000.0 for 1000. A missing bound gives
        // an invalid variant and fails here as well.
        QCOMPARE(actual.typeId(), expected.typeId());
        QCOMPARE(actual, expected);
    }

    // The lists are compared element by element, so a changed order fails just like a missing or
    // additional entry.
    void sharedListsKeepTheirOrder()
    {
        QCOMPARE(drawingToolNames(),
            QStringList({ u"point"_s, u"text"_s, u"line"_s, u"curve"_s, u"polygon"_s, u"corner-line"_s, u"bezier"_s,
                u"nurbs"_s, u"pin-blue"_s, u"pin-red"_s, u"droplet-blue"_s, u"droplet-red"_s, u"square"_s,
                u"rectangle"_s, u"rectangle-3point"_s, u"regular-polygon"_s, u"circle"_s, u"ellipse"_s, u"sector"_s }));
        // Ties the enum to the shared function instead of a literal list: a new conversion format
        // passes as long as both change together. The export enum below is spelled out and also
        // contains sql, which the samples show to be refused for reprojecting.
        QCOMPARE(propertyOf(u"spatial.source.reproject"_s, u"properties/format"_s).value(u"enum"_s).toStringList(),
            conversionFormatIds());
        QCOMPARE(propertyOf(u"spatial.feature.export"_s, u"properties/format"_s).value(u"enum"_s).toStringList(),
            QStringList(
                { u"csv"_s, u"shp"_s, u"gpkg"_s, u"geojson"_s, u"kml"_s, u"kmz"_s, u"dxf"_s, u"fgb"_s, u"sql"_s }));
        // The style patch is the symbol style with nothing required.
        const QVariantMap patch = styleSchema();
        // Passes both for an empty list and for no required key at all.
        QVERIFY(patch.value(u"required"_s).toStringList().isEmpty());
        QCOMPARE(patch.value(u"additionalProperties"_s), QVariant(false));
        // keys() returns the keys of the map in sorted order, not in the order of declaration, so
        // a new style member has to be inserted here at its alphabetical place.
        QCOMPARE(patch.value(u"properties"_s).toMap().keys(),
            QStringList({ u"fill"_s, u"fillOpacity"_s, u"offsetX"_s, u"offsetY"_s, u"opacity"_s, u"outlineStyle"_s,
                u"rotation"_s, u"size"_s, u"spacing"_s, u"stroke"_s, u"strokeOpacity"_s, u"width"_s }));
    }

private:
    // Holds validate.json, which the Python process opens by path while initTestCase waits for it.
    tessary::test::TempFolder m_folder;
    // The validator's parsed answer with the members schemaErrors, checked and samples. It is
    // written once in initTestCase and only read afterwards, so the rows can run singly or in any
    // order.
    QJsonObject m_result;
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include has to follow
// the class because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestCommandSchemas)
#include "tst_commandschemas.moc"
