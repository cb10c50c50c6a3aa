// The export commands of the document's source jobs: the refusals of the
// attribute and feature exports in their order, the snapshot each one takes
// on the document's thread, the job map from its start to its finished
// handler's message, the commit phase of the formats that publish by rename,
// a project replaced while an export runs, and real exports of a loaded
// Natural Earth layer and of a layer drawn through the commands, read back
// with ogrinfo. The shapefile copy of a source layer has its own tests in
// tst_sourcepreview.cpp; the busy slot and the job id are checked here.

#include "documentfixture.h"
#include "nonregularfiles.h"
#include "sourcejobfixture.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/document/attributequery_p.h"
#include "spatial/document/exportsnapshotpreparation.h"
#include "spatial/export/attributeexportsnapshot.h"
#include "spatial/export/exportformats.h"
#include "spatial/query/sourcefields.h"
#include "spatial/query/spatialcondition.h"
#include "spatial/source/sourcethreadpool.h"
#include "testsupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <thread>

using namespace tessary::spatial;
using tessary::test::EnvOverride;
using tessary::test::TempFolder;
using PoolGate = SpatialDocumentTestAccess::PoolGate;

namespace {

// A missing error entry reads as an empty string, so an empty result stands for a command that was
// accepted.
QString errorOf(const QVariantMap &answer)
{
    return answer.value(u"error"_qs).toString();
}

// Gives the job id only when the answer is marked as pending. A refusal has no such value and
// gives an empty string, so one emptiness check covers both. The layer copy answers with a plain
// string, which also reads as empty here, and its tests take the id directly.
QString pendingJob(const QVariantMap &answer)
{
    const QVariantMap value = answer.value(u"value"_qs).toMap();
    return value.value(u"pending"_qs).toBool() ? value.value(u"jobId"_qs).toString() : QString();
}

QString ogrinfo(const QStringList &arguments)
{
    return QString::fromUtf8(test::runTool(u"ogrinfo"_qs, arguments));
}

// Asks for the summary and takes the first count in it. Without a count line the result is -1,
// which keeps an unreadable answer apart from a layer that has 0 features.
qint64 ogrCount(const QString &path)
{
    const QRegularExpressionMatch match
        = QRegularExpression(u"Feature Count: (\\d+)"_qs).match(ogrinfo({ u"-ro"_qs, u"-so"_qs, u"-al"_qs, path }));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// Every value of `field` in the features ogrinfo lists, in its order.
QStringList ogrValues(const QString &output, const QString &field)
{
    // For the line "  name (String) = Fiji" the pattern captures "Fiji". The field name is
    // escaped, and the space and bracket required after it keep a longer name with the same
    // beginning out. The multiline option lets the anchors match at each line of the output.
    QStringList values;
    const QRegularExpression line(u"^\\s+"_qs + QRegularExpression::escape(field) + u" \\([^)]*\\) = (.*)$"_qs,
        QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(output); it.hasNext();)
        values.append(it.next().captured(1).trimmed());
    return values;
}

// The records of a file in the CSV dialect of the exports: a byte order
// mark, every field quoted, CR LF after every record.
QList<QStringList> readCsv(const QString &path)
{
    // Reads the whole file and walks it once with a single flag for being inside quotes. A file
    // that cannot be opened, or that lacks the byte order mark, gives no records, so the callers'
    // comparisons fail on it.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return {};
    // Leaves out the three bytes of the mark, which would otherwise stick to the first header and
    // hide the ID column from a search by name.
    const QString text = QString::fromUtf8(bytes.mid(3));
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // Inside quotes a doubled quote stands for one. The ending """ of a field is read as a
            // pair, which adds one quote, and then a single quote, which closes the field. The
            // pair has to be tested first, or the field would close too early.
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            // std::exchange hands over the finished field and leaves an empty one for the next, so
            // two commas in a row give an empty field between them.
            record.append(std::exchange(field, QString()));
        } else if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            // Only a CR LF outside quotes ends a record; inside quotes it belongs to the field.
            // The last field has no comma after it and is added here.
            record.append(std::exchange(field, QString()));
            records.append(std::exchange(record, QStringList()));
            ++i;
        } else {
            field += c;
        }
    }
    // Text after the last CR LF is not returned, so a writer that left the final record
    // unterminated would come out one record short.
    return records;
}

// Row 0 is the header, so the values start at row 1. With an unknown column the index is -1 and
// each record gives an empty string; with no records at all the list is empty. Either way a
// comparison with real values fails.
QStringList column(const QList<QStringList> &records, const QString &name)
{
    const qsizetype index = records.value(0).indexOf(name);
    QStringList values;
    for (qsizetype row = 1; row < records.size(); ++row)
        values.append(records.at(row).value(index));
    return values;
}

} // namespace

// Tests work on one of two kinds of document: a Fixture with drawn layers that needs no loading,
// or a real layer loaded from the GeoJSON written in initTestCase. Exports start through
// executeCommand, run on sourceThreadPool and end in a handler on the document's thread. Where the
// steps between matter, a PoolGate holds the worker and the test writes its progress into the
// shared control, or calls the finished handler itself.
class SourceExportTest : public QObject
{
    Q_OBJECT

    QTemporaryDir settings;
    // Shared by all tests of the class, so each needs file names of its own. The refusals look for
    // leftovers matching a.*, and a file of that pattern from another test would make them fail.
    TempFolder data;
    // Declared before the override, so it is destroyed after it: the environment variable stops
    // pointing at the folder before the folder goes.
    TempFolder cacheRoot;
    // Created in initTestCase and kept as a member, so that the setting holds for the whole run
    // and not just for the function that makes it.
    std::unique_ptr<EnvOverride> cacheOverride;

    QString file(const QString &name) const { return data.filePath(name); }

    // A group with a drawn point layer (two points and one feature without
    // vertices) and a layer without geometry type holding one feature.
    struct Fixture
    {
        // The order of the two members matters: access is initialised from document, so document
        // has to be constructed first.
        SpatialDocument document;
        SpatialDocumentTestAccess access { document };
        QHash<QString, QString> ids;

        Fixture()
        {
            // The short names are the ones that argument texts refer to with a dollar sign. The
            // last number of addLayer is the geometry type: 1 for the point layer, 0 for the layer
            // without geometry.
            ids.insert(u"group"_qs, access.addGroup(u"组"_qs));
            ids.insert(u"drawn"_qs, access.addLayer(ids.value(u"group"_qs), u"手绘"_qs, 1));
            ids.insert(u"table"_qs, access.addLayer(ids.value(u"group"_qs), u"表"_qs, 0));
            ids.insert(u"p1"_qs, access.addFeature(ids.value(u"drawn"_qs), u"一"_qs, { { 118.8, 32.1 } }));
            ids.insert(u"p2"_qs, access.addFeature(ids.value(u"drawn"_qs), u"二"_qs, { { 116.4, 39.9 } }));
            ids.insert(u"bare"_qs, access.addFeature(ids.value(u"drawn"_qs), u"空"_qs, {}));
            ids.insert(u"row"_qs, access.addFeature(ids.value(u"table"_qs), u"行"_qs, {}));
            // The third feature gets no value for n, so a sort by this field meets a missing value
            // too. The node stores the plain name, while queries address the field as attr:n.
            access.node(ids.value(u"p1"_qs)).attributes.insert(u"n"_qs, 1);
            access.node(ids.value(u"p2"_qs)).attributes.insert(u"n"_qs, 2);
        }

        // Argument texts of the form "$key" become the fixture's ids.
        QVariantMap resolve(QVariantMap arguments, const QString &folder) const
        {
            // Data rows are built before a fixture exists, so they cannot hold real ids. "$p1"
            // becomes the id of that feature, and an unknown "$x" becomes "x". A destination
            // "@a.csv" becomes a path in the folder; one without the sign stays as it is, which
            // the rows with a relative path rely on. The map was passed by value, so the row's own
            // data does not change.
            for (auto it = arguments.begin(); it != arguments.end(); ++it) {
                const QString text = it.value().toString();
                // The type is checked as well as the text, so an option map or a number is passed
                // on unchanged.
                if (it.value().typeId() == QMetaType::QString && text.startsWith(u'$'))
                    it.value() = ids.value(text.mid(1), text.mid(1));
                if (it.key() == u"destination"_qs && text.startsWith(u"@"_qs))
                    it.value() = folder + u'/' + text.mid(1);
            }
            return arguments;
        }
    };

private slots:
    void initTestCase()
    {
        // Settings and cache folder are redirected before any document is created, so neither the
        // user's settings nor an existing cache has a part in the results.
        tessary::spatial::test::isolateSettings(settings);
        cacheOverride = std::make_unique<EnvOverride>("TESSARY_SOURCE_CACHE", cacheRoot.path().toUtf8());
        // UTF-8 GeoJSON, so that the layer's Chinese default names survive a
        // shapefile written from it, with the populations as integers: as
        // reals with 15 decimals the larger ones do not fit a DBF column,
        // and the shapefile writer refuses them.
        test::runTool(u"ogr2ogr"_qs,
            { u"-f"_qs, u"GeoJSON"_qs, u"-nln"_qs, u"countries"_qs, file(u"countries.geojson"_qs),
                tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_lowres")), u"-sql"_qs,
                u"SELECT CAST(pop_est AS bigint) AS pop_est, continent, name, iso_a3 FROM naturalearth_lowres "
                "WHERE continent IN ('Africa', 'Asia')"_qs });
    }

    // Calls the method by name through the meta-object, which works only while it is invokable.
    // The comparison of ids is sensitive to order, so a reordered table fails as well as a changed
    // one.
    void exportFormatsOfTheDocument()
    {
        SpatialDocument document;
        // QML reaches it by name; it reads no document state.
        QVariantList formats;
        QVERIFY(QMetaObject::invokeMethod(&document, "vectorExportFormats", Q_RETURN_ARG(QVariantList, formats)));
        QCOMPARE(formats, exportFormatTable());
        QStringList ids;
        for (const QVariant &format : formats)
            ids.append(format.toMap().value(u"id"_qs).toString());
        QCOMPARE(ids,
            (QStringList { u"csv"_qs, u"shp"_qs, u"gpkg"_qs, u"geojson"_qs, u"kml"_qs, u"kmz"_qs, u"dxf"_qs, u"fgb"_qs,
                u"sql"_qs }));
    }

    // Rows that break two rules at once fix the order of the checks: destination first, then
    // format and suffix, then the layer or feature, then its geometry. The option rows follow with
    // everything else valid.
    void refusals_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("error");
        const QString layers = u"spatial.attributes.export"_qs;
        const QString feature = u"spatial.feature.export"_qs;
        // An invalid QVariant leaves the format key out altogether, which is how a row says that
        // no format was given.
        const auto layerExport
            = [](const char *layer, const char *destination, const QVariant &format, const QVariantMap &options = {}) {
                  QVariantMap arguments { { u"layerId"_qs, QLatin1String(layer) },
                      { u"destination"_qs, QLatin1String(destination) }, { u"options"_qs, options } };
                  if (format.isValid())
                      arguments.insert(u"format"_qs, format);
                  return arguments;
              };
        const auto featureExport = [](const char *id, const char *destination, const QVariant &format) {
            QVariantMap arguments { { u"id"_qs, QLatin1String(id) },
                { u"destination"_qs, QLatin1String(destination) } };
            if (format.isValid())
                arguments.insert(u"format"_qs, format);
            return arguments;
        };
        // Without the @ sign the path stays relative, and that is refused although layer and
        // format are fine.
        QTest::newRow("relative destination")
            << layers << layerExport("$drawn", "a.csv", u"csv"_qs) << u"local_file_required"_qs;
        QTest::newRow("relative destination before an unknown feature")
            << feature << featureExport("nothing", "a.shp", {}) << u"local_file_required"_qs;
        QTest::newRow("layer export without a format")
            << layers << layerExport("$drawn", "@a.csv", {}) << u"invalid_export_format"_qs;
        QTest::newRow("format ids are case-sensitive")
            << layers << layerExport("$drawn", "@a.csv", u"CSV"_qs) << u"invalid_export_format"_qs;
        QTest::newRow("suffix of another format")
            << layers << layerExport("$drawn", "@a.shp", u"gpkg"_qs) << u"invalid_export_format"_qs;
        // The missing format is taken as shp, so the suffix csv does not fit. A layer export has
        // no such default and refuses a missing format outright.
        QTest::newRow("feature export defaults to shp")
            << feature << featureExport("$p1", "@a.csv", {}) << u"invalid_export_format"_qs;
        // The id is unknown as well, and still the format is what gets reported.
        QTest::newRow("format checked before the feature")
            << feature << featureExport("nothing", "@a.gpkg", u"shp"_qs) << u"invalid_export_format"_qs;
        QTest::newRow("unknown layer") << layers << layerExport("nothing", "@a.csv", u"csv"_qs)
                                       << u"layer_not_found"_qs;
        // The id exists but belongs to a group, and it gets the same answer as an unknown id. The
        // two rows after it do the same with a feature and a layer in each other's place.
        QTest::newRow("a group") << layers << layerExport("$group", "@a.csv", u"csv"_qs) << u"layer_not_found"_qs;
        QTest::newRow("a feature as the layer")
            << layers << layerExport("$p1", "@a.csv", u"csv"_qs) << u"layer_not_found"_qs;
        QTest::newRow("a layer as the feature")
            << feature << featureExport("$drawn", "@a.shp", {}) << u"feature_not_found"_qs;
        QTest::newRow("unknown feature") << feature << featureExport("nothing", "@a.shp", {})
                                         << u"feature_not_found"_qs;
        // A single feature needs vertices even for CSV. A whole layer without geometry may go to
        // CSV, as a row of startMaps shows.
        QTest::newRow("feature without vertices, as CSV")
            << feature << featureExport("$bare", "@a.csv", u"csv"_qs) << u"shp_geometry_required"_qs;
        QTest::newRow("feature without vertices, as shp")
            << feature << featureExport("$bare", "@a.shp", {}) << u"shp_geometry_required"_qs;
        QTest::newRow("feature of a layer without geometry type")
            << feature << featureExport("$row", "@a.shp", u"shp"_qs) << u"shp_geometry_required"_qs;
        // CSV is missing from this list because it is the one format that takes a layer without
        // geometry type.
        for (const char *format : { "shp", "gpkg", "geojson", "kml", "kmz", "dxf", "fgb", "sql" }) {
            // The temporary byte array lives to the end of the full expression, and layerExport
            // copies the name into a QString before that, so no pointer to it is left over.
            QTest::addRow("layer without geometry type as %s", format)
                << layers << layerExport("$table", QByteArray("@a.").append(format).constData(), QLatin1String(format))
                << u"shp_geometry_required"_qs;
        }
        // Keeps layer, destination and format valid, so that the options are the only possible
        // reason for a refusal.
        const auto withOptions
            = [&](const QVariantMap &options) { return layerExport("$drawn", "@a.csv", u"csv"_qs, options); };
        QTest::newRow("option of the pages only: uniqueField")
            << layers << withOptions({ { u"uniqueField"_qs, u"attr:n"_qs } })
            << u"invalid_export_query_option:uniqueField"_qs;
        QTest::newRow("option of the pages only: columns")
            << layers << withOptions({ { u"columns"_qs, QStringList { u"id"_qs } } })
            << u"invalid_export_query_option:columns"_qs;
        QTest::newRow("boolean given as text") << layers << withOptions({ { u"descending"_qs, u"true"_qs } })
                                               << u"invalid_export_query_option:descending"_qs;
        QTest::newRow("text given as a number")
            << layers << withOptions({ { u"search"_qs, 5 } }) << u"invalid_export_query_option:search"_qs;
        QTest::newRow("value as a list") << layers << withOptions({ { u"value"_qs, QVariantList { 1 } } })
                                         << u"invalid_export_query_option:value"_qs;
        // The type of the value is checked, not its size: the number is harmless, but an unsigned
        // integer is not among the accepted types.
        QTest::newRow("value as an unsigned integer")
            << layers << withOptions({ { u"value"_qs, 5u } }) << u"invalid_export_query_option:value"_qs;
        // All three options are bad. QVariantMap keeps its keys sorted, so descending comes before
        // value and zzz, and it is the one named.
        QTest::newRow("the first bad option in key order")
            << layers << withOptions({ { u"zzz"_qs, 1 }, { u"descending"_qs, 1 }, { u"value"_qs, QVariantMap() } })
            << u"invalid_export_query_option:descending"_qs;
        // The options have the right types here, so the refusal comes from the query itself: the
        // field lacks the attr: prefix.
        QTest::newRow("the query's own refusal")
            << layers << withOptions({ { u"field"_qs, u"n"_qs } }) << u"invalid_query_field_or_operator"_qs;
        // The expected text is taken from the condition compiler, which keeps its wording out of
        // the table. The comparison in refusals() is looser for texts that begin with 第.
        QTest::newRow("a condition that does not compile")
            << layers << withOptions({ { u"expression"_qs, u"[n] ="_qs } })
            << compileCondition(u"[n] ="_qs, {}, true).error;
    }
    // Runs one refused command against a document with a known revision and an idle earlier job,
    // and checks that all that comes out of it is the error code: no value, no new job, no new
    // revision and no file.
    void refusals()
    {
        QFETCH(QString, command);
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, error);
        Fixture fixture;
        fixture.access.setRevision(5);
        // The slot is marked idle, otherwise the busy refusal would come before the rule the row
        // is about.
        fixture.access.sourceState().job = { { u"id"_qs, u"earlier"_qs }, { u"busy"_qs, false } };
        const QVariantMap before = fixture.document.sourceJob();
        QString code;
        const QVariant value = fixture.access.applyCommand(command, fixture.resolve(arguments, data.path()), code);
        // A compiler message that starts with 第 is compared by that first character alone, so the
        // rest of its wording is free to differ. All other errors must match in full.
        if (error.startsWith(u"第"_qs))
            QVERIFY2(code.startsWith(u"第"_qs), qPrintable(code));
        else
            QCOMPARE(code, error);
        QVERIFY(!value.isValid());
        QCOMPARE(fixture.document.sourceJob(), before);
        QCOMPARE(fixture.document.revision(), 5u);
        // The destinations of the refusal rows are called a with some suffix, so this also finds a
        // file that was created and then given up.
        QVERIFY(QDir(data.path()).entryList({ u"a.*"_qs }).isEmpty());
    }

    // Fills the slot by hand, with no worker behind it, and tries the three export commands with
    // arguments that would fail on their own. Any code other than source_job_busy would mean that
    // another check ran first.
    void busySlotRefusesEveryExport()
    {
        Fixture fixture;
        fixture.access.sourceState().job
            = { { u"id"_qs, u"running"_qs }, { u"busy"_qs, true }, { u"kind"_qs, u"load"_qs }, { u"progress"_qs, 40 } };
        const QVariantMap running = fixture.document.sourceJob();
        // The busy slot is the first check: nothing else about the
        // arguments is looked at.
        const QList<std::pair<QString, QVariantMap>> commands {
            { u"spatial.source.export"_qs, { { u"layerId"_qs, u"nothing"_qs }, { u"destination"_qs, u"x.shp"_qs } } },
            { u"spatial.attributes.export"_qs, { { u"layerId"_qs, u"nothing"_qs } } },
            { u"spatial.feature.export"_qs, { { u"id"_qs, u"nothing"_qs } } },
        };
        // The error variable is new for each command, so a code left by the one before cannot
        // satisfy the check. The running job's map has to survive each attempt unchanged.
        for (const auto &[name, arguments] : commands) {
            QString code;
            fixture.access.applyCommand(name, arguments, code);
            QCOMPARE(code, u"source_job_busy"_qs);
            QCOMPARE(fixture.document.sourceJob(), running);
        }
    }

    // The last column tells whether the format announces an atomic publication: true for the
    // GeoPackage and the restore script, false for CSV and shapefile.
    void startMaps_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("atomicPublish");
        QTest::newRow("layer as CSV") << u"spatial.attributes.export"_qs
                                      << QVariantMap { { u"layerId"_qs, u"$drawn"_qs },
                                             { u"destination"_qs, u"@s.csv"_qs }, { u"format"_qs, u"csv"_qs },
                                             { u"options"_qs, QVariantMap() } }
                                      << u"csv"_qs << false;
        QTest::newRow("layer as shapefile")
            << u"spatial.attributes.export"_qs
            << QVariantMap { { u"layerId"_qs, u"$drawn"_qs }, { u"destination"_qs, u"@s.shp"_qs },
                   { u"format"_qs, u"shp"_qs }, { u"options"_qs, QVariantMap() } }
            << u"shp"_qs << false;
        QTest::newRow("layer as GeoPackage")
            << u"spatial.attributes.export"_qs
            << QVariantMap { { u"layerId"_qs, u"$drawn"_qs }, { u"destination"_qs, u"@s.gpkg"_qs },
                   { u"format"_qs, u"gpkg"_qs }, { u"options"_qs, QVariantMap { { u"selectedOnly"_qs, true } } } }
            << u"gpkg"_qs << true;
        // The same layer is refused for the other formats, because CSV alone needs no geometry.
        QTest::newRow("layer without geometry type as CSV")
            << u"spatial.attributes.export"_qs
            << QVariantMap { { u"layerId"_qs, u"$table"_qs }, { u"destination"_qs, u"@t.csv"_qs },
                   { u"format"_qs, u"csv"_qs }, { u"options"_qs, QVariantMap() } }
            << u"csv"_qs << false;
        // The format is left out and has to show up in the job as shp. The capitals in the suffix
        // are accepted, unlike capitals in a format id.
        QTest::newRow("feature without a format, suffix in capitals")
            << u"spatial.feature.export"_qs
            << QVariantMap { { u"id"_qs, u"$p1"_qs }, { u"destination"_qs, u"@F.SHP"_qs } } << u"shp"_qs << false;
        QTest::newRow("feature as CSV in capitals")
            << u"spatial.feature.export"_qs
            << QVariantMap { { u"id"_qs, u"$p1"_qs }, { u"destination"_qs, u"@F.CSV"_qs }, { u"format"_qs, u"csv"_qs } }
            << u"csv"_qs << false;
        QTest::newRow("feature as restore script")
            << u"spatial.feature.export"_qs
            << QVariantMap { { u"id"_qs, u"$p2"_qs }, { u"destination"_qs, u"@f.sql"_qs }, { u"format"_qs, u"sql"_qs } }
            << u"sql"_qs << true;
    }
    // Starts an export with the worker held back, reads the job map as the dialogs would first see
    // it, then cancels before any work is done.
    void startMaps()
    {
        QFETCH(QString, command);
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, format);
        QFETCH(bool, atomicPublish);
        Fixture fixture;
        fixture.access.setRevision(9);
        const QVariantMap resolved = fixture.resolve(arguments, data.path());
        const bool single = command == u"spatial.feature.export"_qs;

        // Closed before the command, so the map below shows the values of the start and no
        // progress from a worker.
        PoolGate gate(sourceThreadPool());
        QSignalSpy changes(&fixture.document, &SpatialDocument::sourceJobChanged);
        const QVariantMap answer = fixture.document.executeCommand(command, resolved);
        const QString jobId = pendingJob(answer);
        // The answer and the document must both still be at revision 9, so an export cannot
        // disturb undo or other jobs that compare revisions.
        QVERIFY2(!jobId.isEmpty(), qPrintable(errorOf(answer)));
        // Starting writes no document state.
        QCOMPARE(answer.value(u"revision"_qs).toULongLong(), 9u);
        QCOMPARE(fixture.document.revision(), 9u);
        QCOMPARE(changes.size(), 1);

        const QVariantMap job = fixture.document.sourceJob();
        QCOMPARE(job.value(u"id"_qs).toString(), jobId);
        QCOMPARE(job.value(u"kind"_qs).toString(), u"export"_qs);
        QCOMPARE(job.value(u"attributeExport"_qs), QVariant(true));
        QCOMPARE(job.value(u"atomicPublish"_qs), QVariant(atomicPublish));
        QCOMPARE(job.value(u"busy"_qs), QVariant(true));
        // An attribute or feature export starts at -1, whereas the copy of a source layer starts
        // at 0; the count of processed records starts at 0 all the same.
        QCOMPARE(job.value(u"progress"_qs).toInt(), -1);
        QCOMPARE(job.value(u"processed"_qs).toLongLong(), 0);
        QCOMPARE(job.value(u"destination"_qs).toString(), resolved.value(u"destination"_qs).toString());
        QCOMPARE(job.value(u"format"_qs).toString(), format);
        QCOMPARE(job.value(u"revision"_qs).toULongLong(), 9u);
        // A layer export carries the key without a value. Looking for the key by itself keeps that
        // apart from a map in which it is missing.
        QVERIFY(job.contains(u"featureId"_qs));
        if (single) {
            QCOMPARE(job.value(u"featureId"_qs).toString(), resolved.value(u"id"_qs).toString());
            // The command named just the feature, so the layer id in the map has to come from the
            // feature's parent.
            QCOMPARE(job.value(u"layerId"_qs).toString(),
                fixture.document.lookupNode(resolved.value(u"id"_qs).toString())->parentId);
            QCOMPARE(job.value(u"message"_qs).toString(), u"正在导出当前要素…"_qs);
        } else {
            QVERIFY(!job.value(u"featureId"_qs).isValid());
            QCOMPARE(job.value(u"layerId"_qs).toString(), resolved.value(u"layerId"_qs).toString());
            QCOMPARE(job.value(u"message"_qs).toString(), u"正在导出全部匹配要素…"_qs);
        }
        QCOMPARE(
            fixture.document.executeCommand(command, resolved).value(u"error"_qs).toString(), u"source_job_busy"_qs);

        // Cancelled before the worker starts: nothing is written and the
        // message carries the code.
        QVERIFY(fixture.document.executeCommand(u"spatial.source.cancel"_qs, { { u"jobId"_qs, jobId } })
                    .value(u"ok"_qs)
                    .toBool());
        // The gate is still closed, so nothing but the cancel can have touched the control. For an
        // atomic format it takes the claim away from the worker; for the others the phase stays at
        // running and the canceled flag does the work.
        QCOMPARE(fixture.access.sourceJobControl()->phase.load(),
            atomicPublish ? SourceTaskControl::PhaseCancelClaimed : SourceTaskControl::PhaseRunning);
        gate.open();
        const QVariantMap ended = test::waitForSourceJob(fixture.document, jobId);
        QCOMPARE(ended.value(u"error"_qs).toString(), u"canceled"_qs);
        QCOMPARE(ended.value(u"message"_qs).toString(), u"导出失败：canceled"_qs);
        // Checked after the job has ended, when the worker has had its chance to write.
        QVERIFY(!QFile::exists(resolved.value(u"destination"_qs).toString()));
    }

    // Runs the same steps for GeoPackage and CSV. The real worker waits behind the gate while the
    // test writes into the control what a worker would write, and the document's ticks carry it
    // into the job map.
    void commitPhaseOnlyForRenamingFormats()
    {
        for (const bool atomic : { true, false }) {
            Fixture fixture;
            const QString format = atomic ? u"gpkg"_qs : u"csv"_qs;
            PoolGate gate(sourceThreadPool());
            const QString jobId = pendingJob(fixture.document.executeCommand(u"spatial.attributes.export"_qs,
                { { u"layerId"_qs, fixture.ids.value(u"drawn"_qs) }, { u"destination"_qs, file(u"phase."_qs + format) },
                    { u"format"_qs, format }, { u"options"_qs, QVariantMap() } }));
            QVERIFY(!jobId.isEmpty());
            // A shared pointer of the test's own, so the control can be written and read without
            // regard to what the document does with its copy.
            const std::shared_ptr<SourceTaskControl> control = fixture.access.sourceJobControl();
            // Count and progress go in before the phase. A tick may fall between the stores, so
            // the checks wait for the count first and for the phase after it.
            control->progress.store(30);
            control->processed.store(7);
            control->phase.store(SourceTaskControl::PhasePublishClaimed);
            // Runs the event loop until a tick has copied the count. This shows that ticks arrive
            // at all, without which the missing phase of the CSV job would prove nothing.
            QTRY_COMPARE(fixture.document.sourceJob().value(u"processed"_qs).toLongLong(), 7);
            // The phase, stored last, shows at a later tick than the count;
            // a CSV job is given the same time to show none.
            if (atomic)
                QTRY_COMPARE(fixture.document.sourceJob().value(u"phase"_qs).toString(), u"commit"_qs);
            else
                QTest::qWait(150);
            const QVariantMap job = fixture.document.sourceJob();
            QCOMPARE(job.value(u"progress"_qs).toInt(), 30);
            const QString cancel
                = errorOf(fixture.document.executeCommand(u"spatial.source.cancel"_qs, { { u"jobId"_qs, jobId } }));
            if (atomic) {
                QCOMPARE(job.value(u"phase"_qs).toString(), u"commit"_qs);
                QCOMPARE(cancel, u"source_job_committing"_qs);
                QVERIFY(!control->canceled.load());
            } else {
                // A CSV writer has no publication a cancel could lose to.
                QVERIFY(!job.contains(u"phase"_qs));
                // The claim in the control has no effect on a CSV job: the cancel is accepted and
                // sets the flag.
                QCOMPARE(cancel, QString());
                QVERIFY(control->canceled.load());
            }
            // In the GeoPackage pass the cancel was refused, so the flag is set here to make the
            // worker stop when the gate opens. In the CSV pass it is set already.
            control->canceled.store(true);
            gate.open();
            test::waitForSourceJob(fixture.document, jobId);
        }
    }

    // Rows hold a writer's result map and the exact message made from it. Destination and slot are
    // the same for all and come from the test.
    void finishedMessages_data()
    {
        QTest::addColumn<QVariantMap>("result");
        QTest::addColumn<QString>("message");
        // The warnings follow on a line of their own, joined by ； and closed by 。 after the last
        // one. The count is a qint64 here and an int in the next row, and both have to print
        // alike.
        QTest::newRow("twelve features and two warnings")
            << QVariantMap { { u"ok"_qs, true }, { u"count"_qs, qint64(12) },
                   { u"warnings"_qs, QStringList { u"字段名已截断"_qs, u"坐标为近似转换"_qs } } }
            << u"已导出 12 个要素：/data/出口.gpkg\n字段名已截断；坐标为近似转换。"_qs;
        QTest::newRow("no warnings") << QVariantMap { { u"ok"_qs, true }, { u"count"_qs, 3 },
            { u"warnings"_qs, QStringList() } }
                                     << u"已导出 3 个要素：/data/出口.gpkg"_qs;
        // A result without a count reads as 0 and still produces a complete sentence.
        QTest::newRow("no count") << QVariantMap { { u"ok"_qs, true } } << u"已导出 0 个要素：/data/出口.gpkg"_qs;
        // Fields the format named otherwise, each beside its new name, ahead
        // of the path: a status line too narrow for a long path still shows
        // them. A field that kept its name is not listed.
        QTest::newRow("renamed fields") << QVariantMap {
            { u"ok"_qs, true }, { u"count"_qs, 3 },
            { u"fieldNames"_qs,
                QVariantList { QVariantMap { { u"key"_qs, u"attr:监测站名称"_qs }, { u"name"_qs, u"监测站名称"_qs },
                                   { u"exportName"_qs, u"监测站"_qs } },
                    QVariantMap {
                        { u"key"_qs, u"attr:id"_qs }, { u"name"_qs, u"id"_qs }, { u"exportName"_qs, u"id"_qs } },
                    QVariantMap { { u"key"_qs, u"attr:监测站所在地区名称"_qs },
                        { u"name"_qs, u"监测站所在地区名称"_qs }, { u"exportName"_qs, u"监测_1"_qs } } } },
            { u"warnings"_qs, QStringList { u"坐标为近似转换"_qs } }
        } << u"已导出 3 个要素（字段已改名：监测站名称 → 监测站，监测站所在地区名称 → 监测_1）：/data/出口.gpkg\n坐标为近似转换。"_qs;
        // A failure prefers the writer's message to its error code, and the warnings of a failed
        // export stay out of the text. The row after it has no message and falls back to the code.
        QTest::newRow("failure with a message")
            << QVariantMap { { u"ok"_qs, false }, { u"error"_qs, u"conversion_write"_qs },
                   { u"message"_qs, u"写入失败。"_qs }, { u"warnings"_qs, QStringList { u"不显示"_qs } } }
            << u"导出失败：写入失败。"_qs;
        QTest::newRow("failure without a message")
            << QVariantMap { { u"ok"_qs, false }, { u"error"_qs, u"export_target_exists"_qs } }
            << u"导出失败：export_target_exists"_qs;
        QTest::newRow("cancelled") << QVariantMap { { u"ok"_qs, false }, { u"error"_qs, u"canceled"_qs } }
                                   << u"导出失败：canceled"_qs;
    }
    // Calls the finished handler directly on a job made by hand, so that no pool or file takes
    // part. What the handler needs is a busy job with a destination and a control in the slot.
    void finishedMessages()
    {
        QFETCH(QVariantMap, result);
        QFETCH(QString, message);
        Fixture fixture;
        SpatialDocument::SourceState &state = fixture.access.sourceState();
        state.job = { { u"id"_qs, u"j"_qs }, { u"busy"_qs, true }, { u"kind"_qs, u"export"_qs },
            { u"destination"_qs, u"/data/出口.gpkg"_qs }, { u"revision"_qs, quint64(7) } };
        // Holds the last figures a worker would have left. The handler has to copy them into the
        // map for failed results as well, so the same 100 and 12 are expected in all rows.
        auto control = std::make_shared<SourceTaskControl>();
        control->progress.store(100);
        control->processed.store(12);
        state.jobControls.insert(SpatialDocument::SourceState::SourceJobSlot, control);
        QSignalSpy changes(&fixture.document, &SpatialDocument::sourceJobChanged);
        fixture.access.finishAttributeExport(result);
        // The map is filled in completely and announced once, so a listener does not see a half
        // finished job.
        QCOMPARE(changes.size(), 1);
        const QVariantMap job = fixture.document.sourceJob();
        QCOMPARE(job.value(u"message"_qs).toString(), message);
        QCOMPARE(job.value(u"busy"_qs), QVariant(false));
        QCOMPARE(job.value(u"progress"_qs).toInt(), 100);
        QCOMPARE(job.value(u"processed"_qs).toLongLong(), 12);
        // A missing count gives 0 on both sides. The count comes from the result, while processed
        // comes from the control.
        QCOMPARE(job.value(u"count"_qs).toLongLong(), result.value(u"count"_qs).toLongLong());
        QCOMPARE(job.value(u"error"_qs).toString(), result.value(u"error"_qs).toString());
        QCOMPARE(job.value(u"revision"_qs).toULongLong(), 7u);
    }

    // Checks which entries of a result reach the job map. The result carries two extra ones,
    // revision 99 and layers, to show that the handler picks keys and does not merge the maps.
    void finishedKeysTakenFromTheWriter()
    {
        Fixture fixture;
        SpatialDocument::SourceState &state = fixture.access.sourceState();
        state.job = { { u"id"_qs, u"j"_qs }, { u"busy"_qs, true }, { u"revision"_qs, quint64(7) },
            { u"destination"_qs, u"/data/x.sql"_qs } };
        state.jobControls.insert(SpatialDocument::SourceState::SourceJobSlot, std::make_shared<SourceTaskControl>());
        const QVariantList fieldNames { QVariantMap { { u"key"_qs, u"id"_qs }, { u"exportName"_qs, u"id_1"_qs } } };
        fixture.access.finishAttributeExport({ { u"ok"_qs, true }, { u"count"_qs, 2 }, { u"fieldNames"_qs, fieldNames },
            { u"files"_qs, QStringList { u"/data/x.sql"_qs } }, { u"targetCrs"_qs, u"EPSG:4490"_qs },
            { u"approximate"_qs, true }, { u"tableName"_qs, u"x"_qs }, { u"revision"_qs, quint64(99) },
            { u"layers"_qs, 1 } });
        const QVariantMap job = fixture.document.sourceJob();
        QCOMPARE(job.value(u"fieldNames"_qs).toList(), fieldNames);
        QCOMPARE(job.value(u"files"_qs).toStringList(), QStringList { u"/data/x.sql"_qs });
        QCOMPARE(job.value(u"targetCrs"_qs).toString(), u"EPSG:4490"_qs);
        QCOMPARE(job.value(u"approximate"_qs), QVariant(true));
        QCOMPARE(job.value(u"tableName"_qs).toString(), u"x"_qs);
        // Keys the writer did not give are present without a value; keys the
        // dialogs do not read are not taken over.
        for (const QString &key :
            { u"warnings"_qs, u"skippedEmpty"_qs, u"schema"_qs, u"geometryColumn"_qs, u"fidColumn"_qs }) {
            // Presence and value are checked apart: a reader finds the key in the map, but nothing
            // in it.
            QVERIFY2(job.contains(key), qPrintable(key));
            QVERIFY2(!job.value(key).isValid(), qPrintable(key));
        }
        QVERIFY(!job.contains(u"layers"_qs));
        // The revision stays the one of the start. The 99 of the result must not replace it.
        QCOMPARE(job.value(u"revision"_qs).toULongLong(), 7u);
        QCOMPARE(job.value(u"error"_qs).toString(), QString());

        // Ends the same job map a second time, now with a failure. The entries of the earlier
        // success must not remain, or a failed export would still show its field names and count.
        fixture.access.finishAttributeExport({ { u"ok"_qs, false }, { u"error"_qs, u"x"_qs } });
        QVERIFY(!fixture.document.sourceJob().value(u"fieldNames"_qs).isValid());
        QCOMPARE(fixture.document.sourceJob().value(u"count"_qs).toLongLong(), 0);
    }

    // Replaces the source state while an export waits in the pool. Whatever the old worker still
    // reports must stay away from the new state, whose slot has to be usable.
    void projectReplacedDuringAnExport()
    {
        Fixture fixture;
        const QString destination = file(u"replaced.csv"_qs);
        PoolGate gate(sourceThreadPool());
        const QString jobId = pendingJob(fixture.document.executeCommand(u"spatial.attributes.export"_qs,
            { { u"layerId"_qs, fixture.ids.value(u"drawn"_qs) }, { u"destination"_qs, destination },
                { u"format"_qs, u"csv"_qs }, { u"options"_qs, QVariantMap() } }));
        QVERIFY(!jobId.isEmpty());
        // Taken before the state is replaced, since sourceJobControl() would not lead back to the
        // old job afterwards. The test needs it to write progress for a job the document has
        // dropped.
        const std::shared_ptr<SourceTaskControl> control = fixture.access.sourceJobControl();
        fixture.access.cancelSourceWork();
        // Attached after the replacement, so that it counts only what the old job still causes.
        QSignalSpy changes(&fixture.document, &SpatialDocument::sourceJobChanged);
        control->processed.store(1);
        gate.open();
        // Waits for the workers themselves, because the document no longer has a job to wait for.
        // The pause that follows lets posted handlers and timer ticks reach the document.
        sourceThreadPool()->waitForDone(30000);
        // Ticks and the finished handler find the state replaced.
        QTest::qWait(350);
        QCOMPARE(changes.size(), 0);
        QVERIFY(fixture.document.sourceJob().isEmpty());
        // The new state's slot is free for the next job.
        QVERIFY(!pendingJob(fixture.document.executeCommand(u"spatial.attributes.export"_qs,
                                { { u"layerId"_qs, fixture.ids.value(u"drawn"_qs) }, { u"destination"_qs, destination },
                                    { u"format"_qs, u"csv"_qs }, { u"options"_qs, QVariantMap() } }))
                     .isEmpty());
        // The second export runs to its end before the fixture goes away, so no worker is left
        // with a job of a destroyed document.
        test::waitForSourceJob(fixture.document, fixture.document.sourceJob().value(u"id"_qs).toString());
    }

    // Checks what is collected on the document's thread for three kinds of layer: a drawn layer
    // gives its finished list of nodes, a source-backed layer gives what the worker needs to run
    // the query itself, and a raster layer is refused.
    void layerSnapshots()
    {
        Fixture fixture;
        fixture.access.setRevision(41);
        const QString drawn = fixture.ids.value(u"drawn"_qs);
        AttributeExportSnapshot snapshot;
        QString error;
        const QVariantMap options { { u"sortField"_qs, u"attr:n"_qs }, { u"descending"_qs, true } };
        QVERIFY(prepareAttributeExport(fixture.document, drawn, options, snapshot, error));
        QCOMPARE(error, QString());
        // Descending by n gives 2, then 1, and the feature without a value comes last. The query
        // has already run at this point, so the worker receives the rows in their final order.
        QCOMPARE(test::nodeNames(snapshot.nodes), (QStringList { u"二"_qs, u"一"_qs, u"空"_qs }));
        QCOMPARE(snapshot.fields, prepare(fixture.document, drawn, options).fields);
        QCOMPARE(snapshot.options, options);
        QCOMPARE(snapshot.name, u"手绘"_qs);
        QCOMPARE(snapshot.geometryType, 1);
        QCOMPARE(snapshot.revision, 41u);
        // No source means that the nodes are the whole data. The first feature id then is 1, while
        // a source-backed layer passes on its own sourceFirstId.
        QVERIFY(!snapshot.source);
        QVERIFY(!snapshot.singleFeature);
        QCOMPARE(snapshot.firstFeatureId, 1);

        // A source-backed layer hands the query to the worker: its source,
        // a copy of its edits, and the source rows of its selected features.
        const QString sourced = fixture.access.addSourceLayer(fixture.ids.value(u"group"_qs), u"源"_qs, 1, [] {
            // The function is called on the spot and returns a pointer to const. It copies the
            // source of the helper first, because the fields have to be set before the source
            // becomes read-only.
            auto source = std::make_shared<SpatialSource>(*test::vectorSource(10));
            source->fields = { QVariantMap { { u"name"_qs, u"KVR_NAME"_qs }, { u"type"_qs, u"String"_qs } },
                QVariantMap { { u"name"_qs, u"pop"_qs }, { u"type"_qs, u"Integer64"_qs } } };
            return std::shared_ptr<const SpatialSource>(source);
        }());
        // One removed row and a generation of 3 are enough to recognise the copy in the snapshot.
        auto edits = std::make_shared<SourceEdits>();
        edits->removed = { 4 };
        edits->generation = 3;
        fixture.access.node(sourced).edits = edits;
        const QString row3 = fixture.access.addSourceFeature(sourced, 3, { { 1.0, 1.0 } });
        const QString row6 = fixture.access.addSourceFeature(sourced, 6, { { 2.0, 2.0 } });
        fixture.access.addSourceFeature(sourced, 8, { { 3.0, 3.0 } });
        // The selection mixes rows 6 and 3 with a feature of another layer, and row 8 is left
        // unselected. Only 3 and 6 may arrive as selected rows.
        fixture.access.selectFeatures({ row6, fixture.ids.value(u"p1"_qs), row3 });
        AttributeExportSnapshot cached;
        QVERIFY(prepareAttributeExport(fixture.document, sourced, { { u"selectedOnly"_qs, true } }, cached, error));
        QCOMPARE(cached.source, fixture.document.lookupNode(sourced)->source);
        // The snapshot holds the edits by value. The worker reads its own copy while the
        // document's thread goes on editing.
        QCOMPARE(cached.edits.removed, edits->removed);
        QCOMPARE(cached.edits.generation, 3);
        QCOMPARE(cached.selectedRows, (QSet<qint64> { 3, 6 }));
        QCOMPARE(cached.firstFeatureId, fixture.document.lookupNode(sourced)->sourceFirstId);
        QCOMPARE(cached.fields, sourceFieldDescriptors(*cached.source));
        // No nodes are listed although three rows have one: the worker takes the rows from the
        // source and the edits.
        QVERIFY(cached.nodes.isEmpty());
        QCOMPARE(cached.options.value(u"selectedOnly"_qs), QVariant(true));

        // A raster layer has no rows.
        const QString raster = fixture.access.addSourceLayer(fixture.ids.value(u"group"_qs), u"影像"_qs, 0, [] {
            auto source = std::make_shared<SpatialSource>(*test::vectorSource(0));
            source->raster = { { u"width"_qs, 10 } };
            return std::shared_ptr<const SpatialSource>(source);
        }());
        AttributeExportSnapshot none;
        // Emptied so that the code checked below can only come from this call.
        error.clear();
        QVERIFY(!prepareAttributeExport(fixture.document, raster, {}, none, error));
        QCOMPARE(error, u"raster_has_no_attributes"_qs);
    }

    // Follows how the fields of a single exported feature are put together from three places: the
    // source's fields, the layer's definitions and the values on the feature. It also checks that
    // both prepare functions refuse a foreign thread.
    void featureSnapshots()
    {
        Fixture fixture;
        const QString layerId = fixture.access.addSourceLayer(fixture.ids.value(u"group"_qs), u"源"_qs, 1, [] {
            auto source = std::make_shared<SpatialSource>(*test::vectorSource(10));
            source->fields = { QVariantMap { { u"name"_qs, u"b"_qs }, { u"type"_qs, u"Integer64"_qs } },
                QVariantMap { { u"name"_qs, u"z"_qs }, { u"type"_qs, u"String"_qs }, { u"length"_qs, 10 } } };
            return std::shared_ptr<const SpatialSource>(source);
        }());
        SpatialNode &layer = fixture.access.node(layerId);
        // The field b is declared as Double here and as Integer64 in the source, and the feature
        // holds the text x in it. The layer's definition has to win over both.
        layer.fields = { { u"b"_qs, QVariantMap { { u"type"_qs, u"Double"_qs } } },
            { u"c"_qs, QVariantMap { { u"type"_qs, u"Date"_qs } } } };
        // A source row without vertices of its own: the worker reads them.
        const QString id = fixture.access.addSourceFeature(layerId, 2, {});
        fixture.access.node(id).attributes.insert({ { u"a"_qs, 1.5 }, { u"b"_qs, u"x"_qs } });
        fixture.access.setRevision(12);

        AttributeExportSnapshot snapshot;
        QString error;
        // The drawn feature without vertices is refused in the rows above. This one is accepted
        // because it has a source row from which they can be read, so the source goes into the
        // snapshot along with the node.
        QVERIFY2(prepareFeatureExport(fixture.document, id, snapshot, error), qPrintable(error));
        QVERIFY(snapshot.singleFeature);
        QCOMPARE(snapshot.nodes.size(), 1);
        QCOMPARE(snapshot.nodes.first().id, id);
        QCOMPARE(snapshot.source, fixture.document.lookupNode(layerId)->source);
        QCOMPARE(snapshot.name, u"源"_qs);
        QCOMPARE(snapshot.revision, 12u);
        QCOMPARE(snapshot.fields.first().toMap(),
            (QVariantMap { { u"key"_qs, u"id"_qs }, { u"name"_qs, u"ID"_qs }, { u"type"_qs, u"Integer64"_qs } }));
        QStringList keys;
        QStringList types;
        // Skips the id, which stands in front and has no attr: prefix. The others have to carry a
        // key made of the prefix and their name.
        for (const QVariant &entry : snapshot.fields.mid(1)) {
            const QVariantMap field = entry.toMap();
            QCOMPARE(field.value(u"key"_qs).toString(), u"attr:"_qs + field.value(u"name"_qs).toString());
            keys.append(field.value(u"name"_qs).toString());
            types.append(field.value(u"type"_qs).toString());
        }
        // Sorted by name, with capitals ahead of small letters. The source gives b and z, the
        // layer adds c and the feature adds a, whose type Double follows from its value 1.5.
        QCOMPARE(keys, (QStringList { u"KVR_NAME"_qs, u"a"_qs, u"b"_qs, u"c"_qs, u"z"_qs }));
        QCOMPARE(types, (QStringList { u"String"_qs, u"Double"_qs, u"Double"_qs, u"Date"_qs, u"String"_qs }));
        // The length 10 is declared in the source alone and must survive the merge.
        QCOMPARE(snapshot.fields.last().toMap().value(u"length"_qs).toInt(), 10);

        // Off the document's thread nothing is read.
        QString offThread;
        // The thread is joined at once, so the captured references stay valid and its result can
        // be read without a lock.
        std::thread([&] {
            AttributeExportSnapshot ignored;
            prepareFeatureExport(fixture.document, id, ignored, offThread);
        }).join();
        QCOMPARE(offThread, u"wrong_thread"_qs);
        QString offThreadLayer;
        std::thread([&] {
            AttributeExportSnapshot ignored;
            prepareAttributeExport(fixture.document, layerId, {}, ignored, offThreadLayer);
        }).join();
        QCOMPARE(offThreadLayer, u"wrong_thread"_qs);
    }

    // The copy command answers with the job id itself, where the other exports answer with a map
    // marked as pending. Code that reads the two answers has to tell them apart.
    void sourceLayerCopyAnswersItsJobId()
    {
        SpatialDocument document;
        const QString layerId = test::loadSource(document, file(u"countries.geojson"_qs));
        QVERIFY(!layerId.isEmpty());
        const QString destination = file(u"copy.shp"_qs);
        const QVariantMap answer = document.executeCommand(
            u"spatial.source.export"_qs, { { u"layerId"_qs, layerId }, { u"destination"_qs, destination } });
        QCOMPARE(answer.value(u"value"_qs).typeId(), QMetaType::QString);
        const QString jobId = answer.value(u"value"_qs).toString();
        QCOMPARE(document.sourceJob().value(u"id"_qs).toString(), jobId);
        QCOMPARE(document.sourceJob().value(u"progress"_qs).toInt(), 0);
        const QVariantMap job = test::waitForSourceJob(document, jobId);
        QCOMPARE(job.value(u"error"_qs).toString(), QString());
        QCOMPARE(job.value(u"message"_qs).toString(), u"已另存为："_qs + destination);
        QCOMPARE(ogrCount(destination), ogrCount(file(u"countries.geojson"_qs)));
    }

    // 另存为 SHP says which fields kept their numbers with fewer
    // significant digits, as the layer export does, and refuses an integer
    // that would come back changed.
    void sourceLayerCopyTellsNumbersItChanged()
    {
        const QString path = file(u"tiny.geojson"_qs);
        QFile json(path);
        QVERIFY(json.open(QIODevice::WriteOnly));
        json.write(R"({"type":"FeatureCollection","features":[
            {"type":"Feature","properties":{"code":1,"r":1.5e-20},"geometry":{"type":"Point","coordinates":[118.8,32.1]}},
            {"type":"Feature","properties":{"code":2,"r":0.25},"geometry":{"type":"Point","coordinates":[118.9,32.2]}}]})");
        // Closed before the load, so that all bytes have left the file's buffer when the importer
        // opens the path.
        json.close();
        SpatialDocument document;
        const QString layerId = test::loadSource(document, path);
        QVERIFY(!layerId.isEmpty());
        const QString destination = file(u"tiny.shp"_qs);
        const QVariantMap answer = document.executeCommand(
            u"spatial.source.export"_qs, { { u"layerId"_qs, layerId }, { u"destination"_qs, destination } });
        const QVariantMap job = test::waitForSourceJob(document, answer.value(u"value"_qs).toString());
        QCOMPARE(job.value(u"error"_qs).toString(), QString());
        // The value 1.5e-20 has its first digit far beyond 15 decimals, so the column stores 0.
        // The 0.25 of the other feature fits, which is why the message counts one value and shows
        // it as the first.
        QCOMPARE(job.value(u"message"_qs).toString(),
            u"已另存为："_qs + destination
                + u"\n字段“r”的 1 个数值超出 SHP 数值字段可保存的有效位数，写入时已舍入（首个 1.5e-20 写为 "
                  "0），GeoPackage 可保留原值。"_qs);
        QCOMPARE(ogrCount(destination), 2);
    }

    // Runs three exports of one loaded layer one after another: a filtered and sorted CSV, the
    // whole layer as a shapefile, and a single row. Each waits for the slot to be free again and
    // is compared with what GDAL's tools read from the input.
    void realSourceLayerExports()
    {
        SpatialDocument document;
        const QString countries = file(u"countries.geojson"_qs);
        const QString layerId = test::loadSource(document, countries);
        QVERIFY(!layerId.isEmpty());

        // The query runs over the cache: Asia by population, largest first,
        // as GDAL's own SQL orders the same file.
        const QString csv = file(u"亚洲.csv"_qs);
        // The value is written in small letters while the file says Asia, so the equals operator
        // has to ignore case to find any record. The query for ogrinfo uses the file's spelling.
        const QVariantMap options { { u"field"_qs, u"attr:continent"_qs }, { u"operator"_qs, u"equals"_qs },
            { u"value"_qs, u"asia"_qs }, { u"sortField"_qs, u"attr:pop_est"_qs }, { u"descending"_qs, true } };
        QVariantMap job = test::waitForSourceJob(document,
            pendingJob(document.executeCommand(u"spatial.attributes.export"_qs,
                { { u"layerId"_qs, layerId }, { u"destination"_qs, csv }, { u"format"_qs, u"csv"_qs },
                    { u"options"_qs, options } })));
        QVERIFY2(job.value(u"error"_qs).toString().isEmpty(), qPrintable(job.value(u"error"_qs).toString()));
        const QStringList expected = ogrValues(ogrinfo({ u"-ro"_qs, u"-q"_qs, u"-sql"_qs,
                                                   u"SELECT name FROM countries WHERE continent = 'Asia' ORDER BY "
                                                   "pop_est DESC"_qs,
                                                   countries }),
            u"name"_qs);
        // Fixes the number the comparison rests on. Two empty lists would be equal as well and
        // prove nothing.
        QCOMPARE(expected.size(), 47);
        const QList<QStringList> records = readCsv(csv);
        QCOMPARE(records.value(0).value(0), u"ID"_qs);
        QCOMPARE(column(records, u"name"_qs), expected);
        QCOMPARE(job.value(u"count"_qs).toLongLong(), expected.size());
        QCOMPARE(job.value(u"message"_qs).toString(), u"已导出 %1 个要素：%2"_qs.arg(expected.size()).arg(csv));
        // Progress, processed and count have to agree at the end: 100 percent, with one processed
        // record for each of the 47 that matched.
        QCOMPARE(job.value(u"progress"_qs).toInt(), 100);
        QCOMPARE(job.value(u"processed"_qs).toLongLong(), expected.size());

        // The whole layer as a shapefile, in source order.
        const QString shp = file(u"全部.shp"_qs);
        job = test::waitForSourceJob(document,
            pendingJob(document.executeCommand(u"spatial.attributes.export"_qs,
                { { u"layerId"_qs, layerId }, { u"destination"_qs, shp }, { u"format"_qs, u"shp"_qs },
                    { u"options"_qs, QVariantMap() } })));
        QVERIFY2(job.value(u"error"_qs).toString().isEmpty(), qPrintable(job.value(u"error"_qs).toString()));
        QCOMPARE(ogrCount(shp), 98);
        QCOMPARE(job.value(u"count"_qs).toLongLong(), 98);
        const QString written = ogrinfo({ u"-ro"_qs, u"-al"_qs, u"-q"_qs, shp });
        // Compares the names in sequence, so a lost, doubled or moved record shows even when the
        // number is right.
        QCOMPARE(ogrValues(written, u"name"_qs),
            ogrValues(ogrinfo({ u"-ro"_qs, u"-al"_qs, u"-q"_qs, countries }), u"name"_qs));
        QVERIFY(written.contains(u"MULTIPOLYGON"_qs) || written.contains(u"POLYGON"_qs));

        // A source row taken into the document without vertices of its own:
        // the worker reads its outline from the cache.
        SpatialDocumentTestAccess access(document);
        // Source rows count from 1 and the feature ids of the GeoJSON layer from 0, so row 1 here
        // is the feature read with -fid 0 below.
        const QString rowId = access.addSourceFeature(layerId, 1, {});
        const QString single = file(u"单国.shp"_qs);
        job = test::waitForSourceJob(document,
            pendingJob(document.executeCommand(
                u"spatial.feature.export"_qs, { { u"id"_qs, rowId }, { u"destination"_qs, single } })));
        QVERIFY2(job.value(u"error"_qs).toString().isEmpty(), qPrintable(job.value(u"error"_qs).toString()));
        QCOMPARE(job.value(u"layerId"_qs).toString(), layerId);
        QCOMPARE(ogrCount(single), 1);
        const QString first = ogrinfo({ u"-ro"_qs, u"-al"_qs, u"-q"_qs, u"-fid"_qs, u"0"_qs, countries });
        const QString copied = ogrinfo({ u"-ro"_qs, u"-al"_qs, u"-q"_qs, single });
        // The optional third bracket lets one pattern find the first vertex in both POLYGON ((x y
        // and MULTIPOLYGON (((x y, since a shapefile may come back as either.
        const QRegularExpression ring(u"POLYGON \\(\\(\\(?([-0-9.]+ [-0-9.]+)"_qs);
        QVERIFY2(ring.match(copied).hasMatch(), qPrintable(copied));
        const QStringList got = ring.match(copied).captured(1).split(u' ');
        const QStringList want = ring.match(first).captured(1).split(u' ');
        // Makes sure the input gave a pair. A failed match would split into a single empty text,
        // and both sides would then read as 0 and agree.
        QCOMPARE(want.size(), 2);
        // The two drivers print coordinates with different numbers of digits, so they are compared
        // as numbers with a small tolerance.
        QVERIFY(qAbs(got.value(0).toDouble() - want.value(0).toDouble()) < 1e-6);
        QVERIFY(qAbs(got.value(1).toDouble() - want.value(1).toDouble()) < 1e-6);
    }

    // No export format writes over a named pipe, a device node or a link to
    // a pipe, for a layer or for one feature: the CSV writer, which replaces
    // an existing file, refuses one that is not a regular file; the others
    // never replace anything. Either way the non-regular file stays.
    void specialDestinationsStay_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("kind");
        // Takes the formats from the table of the program, so a format added there is tested here
        // without a change. Each is combined with every kind of file the helper offers.
        for (const QVariant &row : exportFormatTable()) {
            const QString format = row.toMap().value(u"id"_qs).toString();
            for (const QString &kind : tessary::test::nonRegularFileKinds()) {
                QTest::addRow("layer as %s over %s", qPrintable(format), qPrintable(kind))
                    << u"spatial.attributes.export"_qs << format << kind;
            }
        }
        for (const QString &kind : tessary::test::nonRegularFileKinds())
            QTest::addRow("feature as csv over %s", qPrintable(kind))
                << u"spatial.feature.export"_qs << u"csv"_qs << kind;
    }
    // Puts a non-regular file where the export wants to write, runs the export and expects an
    // error of some kind, with the file still of the same kind at the end.
    void specialDestinationsStay()
    {
        QFETCH(QString, command);
        QFETCH(QString, format);
        QFETCH(QString, kind);
        Fixture fixture;
        // A folder for this row alone, so that a pipe or link cannot be in the way of another row
        // or of the files in the shared folder.
        TempFolder out;
        const QString destination = out.filePath(u"exp."_qs + exportFormat(format).value(u"suffix"_qs).toString());
        // Making some kinds may need rights that the test does not have. The row is then skipped,
        // since without the file it would check nothing.
        if (!tessary::test::makeNonRegularFile(destination, kind))
            QSKIP("the system refuses to make this non-regular file");
        QVariantMap arguments { { u"destination"_qs, destination }, { u"format"_qs, format } };
        if (command == u"spatial.feature.export"_qs) {
            arguments.insert(u"id"_qs, fixture.ids.value(u"p1"_qs));
        } else {
            arguments.insert(u"layerId"_qs, fixture.ids.value(u"drawn"_qs));
            arguments.insert(u"options"_qs, QVariantMap());
        }
        const QVariantMap answer = fixture.document.executeCommand(command, arguments);
        QString error = errorOf(answer);
        // The refusal may come from the command itself or later from the worker. If the start was
        // accepted, the error of the finished job takes the place of the answer's.
        if (answer.value(u"ok"_qs).toBool())
            error = test::waitForSourceJob(fixture.document, pendingJob(answer)).value(u"error"_qs).toString();
        QVERIFY2(!error.isEmpty(), "the export reported success");
        // The exact code is fixed for CSV alone; for the other formats it is enough that they fail
        // and leave the file in place.
        if (format == u"csv"_qs)
            QCOMPARE(error, invalidExportDestination());
        QVERIFY(tessary::test::isNonRegularFile(destination, kind));
    }

    // Builds a layer through the commands alone, as a user would, and exports it in three ways.
    // The three wells are made in an order that differs from their order by code, so creation
    // order and sorted order cannot be confused.
    void drawnLayerExports()
    {
        SpatialDocument document;
        const QString groupId = document.executeCommand(u"spatial.group.create"_qs, { { u"name"_qs, u"组"_qs } })
                                    .value(u"value"_qs)
                                    .toString();
        const QVariantMap created = document.executeCommand(u"spatial.layer.create"_qs,
            { { u"groupId"_qs, groupId }, { u"name"_qs, u"井"_qs }, { u"type"_qs, u"point"_qs },
                { u"fieldDefinitions"_qs,
                    QVariantList { QVariantMap { { u"name"_qs, u"code"_qs }, { u"type"_qs, u"Integer64"_qs } },
                        QVariantMap { { u"name"_qs, u"note"_qs }, { u"type"_qs, u"String"_qs } } } } });
        QVERIFY2(created.value(u"ok"_qs).toBool(), qPrintable(errorOf(created)));
        const QString layerId = created.value(u"value"_qs).toString();
        QStringList ids;
        // The notes cover the hard cases of the CSV writer: a text that begins like a formula, one
        // with a comma and quotes, and none at all.
        const QList<std::tuple<double, double, int, QString>> wells { { 118.8, 32.1, 20, u"=1+1"_qs },
            { 116.4, 39.9, 5, u"井, \"北\""_qs }, { 121.5, 31.2, 12, QString() } };
        for (const auto &[x, y, code, note] : wells) {
            const QVariantMap feature = document.executeCommand(u"spatial.feature.create"_qs,
                { { u"layerId"_qs, layerId }, { u"tool"_qs, u"point"_qs },
                    { u"coordinates"_qs, QVariantList { QVariantList { x, y } } } });
            QVERIFY2(feature.value(u"ok"_qs).toBool(), qPrintable(errorOf(feature)));
            ids.append(feature.value(u"value"_qs).toString());
            QVERIFY(document
                        .executeCommand(u"spatial.feature.setAttribute"_qs,
                            { { u"id"_qs, ids.last() }, { u"key"_qs, u"code"_qs }, { u"value"_qs, code } })
                        .value(u"ok"_qs)
                        .toBool());
            // The empty note is not written, so the feature has no value for the field and the
            // export has to turn that into an empty one.
            if (!note.isEmpty()) {
                QVERIFY(document
                            .executeCommand(u"spatial.feature.setAttribute"_qs,
                                { { u"id"_qs, ids.last() }, { u"key"_qs, u"note"_qs }, { u"value"_qs, note } })
                            .value(u"ok"_qs)
                            .toBool());
            }
        }
        // Read after all edits, so that the comparison below shows whether the export itself
        // changed the document.
        const quint64 revision = document.revision();

        const QString csv = file(u"井.csv"_qs);
        QVariantMap job = test::waitForSourceJob(document,
            pendingJob(document.executeCommand(u"spatial.attributes.export"_qs,
                { { u"layerId"_qs, layerId }, { u"destination"_qs, csv }, { u"format"_qs, u"csv"_qs },
                    { u"options"_qs,
                        QVariantMap { { u"sortField"_qs, u"attr:code"_qs }, { u"descending"_qs, true } } } })));
        QVERIFY2(job.value(u"error"_qs).toString().isEmpty(), qPrintable(job.value(u"error"_qs).toString()));
        QCOMPARE(document.revision(), revision);
        const QList<QStringList> records = readCsv(csv);
        // Sorted from the highest code down, which puts the wells in the order first, third,
        // second. The note and ID columns must follow the same order, so that a record keeps its
        // values together.
        QCOMPARE(column(records, u"code"_qs), (QStringList { u"20"_qs, u"12"_qs, u"5"_qs }));
        // The formula text comes back with an apostrophe in front, which keeps a spreadsheet from
        // evaluating it. Comma and quotes survive because the writer quotes the field and doubles
        // the quotes.
        QCOMPARE(column(records, u"note"_qs), (QStringList { u"'=1+1"_qs, QString(), u"井, \"北\""_qs }));
        // The ID column holds the number a feature received at its creation, not its position in
        // the export, so it can be traced back to the node after sorting.
        QCOMPARE(column(records, u"ID"_qs),
            (QStringList { QString::number(document.lookupNode(ids.at(0))->creationId),
                QString::number(document.lookupNode(ids.at(2))->creationId),
                QString::number(document.lookupNode(ids.at(1))->creationId) }));

        // One feature as a shapefile, named in capitals.
        const QString single = file(u"单井.SHP"_qs);
        job = test::waitForSourceJob(document,
            pendingJob(document.executeCommand(
                u"spatial.feature.export"_qs, { { u"id"_qs, ids.at(1) }, { u"destination"_qs, single } })));
        QVERIFY2(job.value(u"error"_qs).toString().isEmpty(), qPrintable(job.value(u"error"_qs).toString()));
        QCOMPARE(job.value(u"layerId"_qs).toString(), layerId);
        QCOMPARE(job.value(u"count"_qs).toLongLong(), 1);
        // The group's members take the lower-case suffixes of the format.
        QVERIFY(!QFile::exists(single));
        const QString one = ogrinfo({ u"-ro"_qs, u"-al"_qs, u"-q"_qs, file(u"单井.shp"_qs) });
        // The second well has the code 5, so this also shows that the command took the feature it
        // was given and not the first of the layer.
        QCOMPARE(ogrValues(one, u"code"_qs), QStringList { u"5"_qs });
        QVERIFY2(one.contains(u"POINT (116.4 39.9)"_qs), qPrintable(one));

        // The whole layer as a shapefile, in the query's default order.
        const QString all = file(u"井.shp"_qs);
        job = test::waitForSourceJob(document,
            pendingJob(document.executeCommand(u"spatial.attributes.export"_qs,
                { { u"layerId"_qs, layerId }, { u"destination"_qs, all }, { u"format"_qs, u"shp"_qs },
                    { u"options"_qs, QVariantMap() } })));
        QVERIFY2(job.value(u"error"_qs).toString().isEmpty(), qPrintable(job.value(u"error"_qs).toString()));
        // Without a sort field the records keep the order in which they were created: 20, 5, 12.
        QCOMPARE(ogrValues(ogrinfo({ u"-ro"_qs, u"-al"_qs, u"-q"_qs, all }), u"code"_qs),
            (QStringList { u"20"_qs, u"5"_qs, u"12"_qs }));
    }
};

// Creates main with an application object, whose event loop the waits for jobs and ticks depend
// on. The include that follows supplies the meta-object code of the class above.
QTEST_MAIN(SourceExportTest)
#include "tst_sourceexport.moc"
