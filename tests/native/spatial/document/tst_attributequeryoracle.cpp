// The attribute query of a layer held in the document against GDAL's own
// SQL over the same rows: the Natural Earth countries, written as GeoJSON by
// ogr2ogr, drawn into the document through the command road and given their
// attributes there, then queried with the conditions, sorts and unique values
// that ogrinfo answers for the shapefile. Conditions with errors answer the
// positioned Chinese messages.

#include "documentfixture.h"
#include "programrunner.h"
#include "testsupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace tessary::spatial;

namespace {

// Keeps Antarctica out of both sides. The clause goes into the ogr2ogr export and into each
// ogrinfo query whose own condition could still let that continent through, so changing it here
// changes both together.
const QString kWhere = QStringLiteral("continent <> 'Antarctica'");

QString shapefile()
{
    return tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_lowres"));
}

// The values of `column` in the rows ogrinfo prints for `sql`.
QStringList ogrColumn(const QString &sql, const QString &column, bool sqlite = false)
{
    // Opens the shapefile read-only and leaves out ogrinfo's summary lines, so that the output is
    // little more than the printed rows.
    QStringList arguments { QStringLiteral("-ro"), QStringLiteral("-q") };
    // Without this switch ogrinfo uses OGR's own SQL dialect, which knows ILIKE. The SQLite
    // dialect is needed for COLLATE NOCASE.
    if (sqlite)
        arguments << QStringLiteral("-dialect") << QStringLiteral("SQLite");
    arguments << QStringLiteral("-sql") << sql << shapefile();
    QString error;
    const QString text = QString::fromUtf8(tessary::test::toolOutput(QStringLiteral("ogrinfo"), arguments, &error));
    // A failing tool only warns here and the values found so far are still returned, so callers
    // have to check that the list is not empty or is long enough before trusting a comparison.
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    QStringList values;
    // Matches one field line of a printed row: for the column name, "  name (String) = China"
    // yields "China". The multiline option lets the anchors match at each line of the text, and
    // escaping the column keeps its characters literal in the pattern.
    const QRegularExpression line(QStringLiteral("^  %1 \\((?:String|Real|Integer|Integer64)\\) = (.*)$")
                                      .arg(QRegularExpression::escape(column)),
        QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(text); it.hasNext();)
        values.append(it.next().captured(1));
    return values;
}

// Reads the display text under `key` from each returned item, in answer order. An item without
// that cell gives an empty string rather than being skipped, so a missing value shows up as a
// difference instead of shifting the list.
QStringList cellsOf(const QVariantMap &answer, const QString &key)
{
    QStringList values;
    for (const QVariant &item : answer.value(QStringLiteral("items")).toList())
        values.append(item.toMap().value(QStringLiteral("displayCells")).toMap().value(key).toString());
    return values;
}

} // namespace

// The document is filled once in initTestCase, which Qt Test runs before the other slots; those
// only query it. A test that changed the document would alter the expected results of the tests
// after it.
class AttributeQueryOracleTest : public QObject
{
    Q_OBJECT

    SpatialDocument document;
    QString layerId;
    // The number of exported features, which each successful query in the comparison test must
    // report as its total, whatever its condition.
    int count = 0;

    // The default limit has to stay above the number of matching rows, since the comparison test
    // sets all returned items against the full ogrinfo list. A smaller limit shortens the items
    // but must leave the "filtered" count whole.
    QVariantMap query(const QVariantMap &options, int limit = 1000) const
    {
        return document.queryAttributes(layerId, options, 0, limit);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(shapefile()), qPrintable(shapefile()));
        tessary::test::TempFolder folder;
        const QString json = folder.filePath(QStringLiteral("countries.geojson"));
        QString error;
        // The countries are areas while the layer holds points, so ST_PointOnSurface reduces each
        // one to a point within it. That function belongs to the SQLite dialect with spatial
        // support, not to OGR's own SQL.
        tessary::test::toolOutput(QStringLiteral("ogr2ogr"),
            { QStringLiteral("-f"), QStringLiteral("GeoJSON"), json, shapefile(), QStringLiteral("-dialect"),
                QStringLiteral("SQLite"), QStringLiteral("-sql"),
                QStringLiteral("SELECT name, continent, pop_est, iso_a3, ST_PointOnSurface(geometry) AS geometry "
                               "FROM naturalearth_lowres WHERE %1")
                    .arg(kWhere) },
            &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QFile file(json);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonArray features = QJsonDocument::fromJson(file.readAll()).object().value(u"features").toArray();
        // Stops at a truncated or unreadable export, which would parse to an empty or short array
        // and leave the later comparisons with little to compare.
        QVERIFY(features.size() > 150);
        count = int(features.size());

        const QString groupId = document.createGroup(QStringLiteral("世界"));
        layerId = document.createLayer(groupId, QStringLiteral("国家"), QStringLiteral("point"));
        QVERIFY(!layerId.isEmpty());
        QVariantList items;
        for (const QJsonValue &feature : features) {
            // GeoJSON gives a point as [x, y], while the command takes a list of positions, so
            // [10, 50] is passed on as [[10, 50]].
            const QJsonArray point = feature[u"geometry"][u"coordinates"].toArray();
            items.append(QVariantMap { { QStringLiteral("layerId"), layerId }, { QStringLiteral("tool"), QStringLiteral("point") },
                { QStringLiteral("coordinates"),
                    QVariantList { QVariantList { point.at(0).toDouble(), point.at(1).toDouble() } } } });
        }
        const QVariantMap created
            = document.executeCommand(QStringLiteral("spatial.feature.batchCreate"), { { QStringLiteral("items"), items } });
        QVERIFY2(created.value(QStringLiteral("ok")).toBool(), qPrintable(created.value(QStringLiteral("error")).toString()));
        // Attributes are assigned by index below, so the layer's children must come in the order
        // of the created items. The unsorted query cases rely on the same order to agree with
        // ogrinfo's row order.
        const QStringList ids = document.lookupNode(layerId)->children;
        QCOMPARE(ids.size(), count);
        for (int i = 0; i < count; ++i) {
            const QJsonObject properties = features.at(i)[u"properties"].toObject();
            for (auto it = properties.begin(); it != properties.end(); ++it) {
                // The plain property name becomes the attribute key; queries then write it as
                // [pop_est] in a condition and as attr:pop_est in a field option. The JSON value
                // keeps its type through toVariant, so pop_est stays a number and compares as one.
                const QVariantMap set = document.executeCommand(QStringLiteral("spatial.feature.setAttribute"),
                    { { QStringLiteral("id"), ids.at(i) }, { QStringLiteral("key"), it.key() },
                        { QStringLiteral("value"), it.value().toVariant() } });
                QVERIFY2(set.value(QStringLiteral("ok")).toBool(), qPrintable(set.value(QStringLiteral("error")).toString()));
            }
        }
    }

    void sameRowsAndOrderAsOgrSql_data()
    {
        QTest::addColumn<QVariantMap>("options");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("sqlite");
        QTest::newRow("a condition, sorted by a number descending")
            << QVariantMap { { u"expression"_qs, u"[pop_est] > 100000000"_qs }, { u"sortField"_qs, u"attr:pop_est"_qs },
                   { u"descending"_qs, true } }
            << u"SELECT name FROM naturalearth_lowres WHERE pop_est > 100000000 ORDER BY pop_est DESC"_qs << false;
        // Names are expected to sort without regard to case, hence NOCASE and the SQLite dialect
        // for this row only.
        QTest::newRow("text equality and a range, sorted by name")
            << QVariantMap { { u"expression"_qs, u"[continent] = 'Africa' AND [pop_est] >= 10000000"_qs },
                   { u"sortField"_qs, u"attr:name"_qs } }
            << u"SELECT name FROM naturalearth_lowres WHERE continent = 'Africa' AND pop_est >= 10000000 "
               "ORDER BY name COLLATE NOCASE"_qs
            << true;
        // No sort is given, so both sides must keep the stored order. The parentheses matter: AND
        // binds tighter than OR, and without them the Antarctica clause would apply to the iso_a3
        // test alone. The percent sign in 'S%' is followed by a quote, not a digit, so arg()
        // leaves it alone.
        QTest::newRow("LIKE (case-sensitive on both sides) and OR in child order")
            << QVariantMap { { u"expression"_qs, u"[name] LIKE 'S%' OR [iso_a3] = 'CHN'"_qs } }
            << u"SELECT name FROM naturalearth_lowres WHERE (name LIKE 'S%' OR iso_a3 = 'CHN') AND %1"_qs.arg(kWhere)
            << false;
        QTest::newRow("the table's operator: contains, ignoring case")
            << QVariantMap { { u"field"_qs, u"attr:name"_qs }, { u"operator"_qs, u"contains"_qs },
                   { u"value"_qs, u"LAND"_qs } }
            << u"SELECT name FROM naturalearth_lowres WHERE name ILIKE '%land%' AND %1"_qs.arg(kWhere) << false;
        // The value arrives as text but must be compared as a number. As text, "1000000" would
        // come before "300000" and wrongly match.
        QTest::newRow("the table's operator: less on a number")
            << QVariantMap { { u"field"_qs, u"attr:pop_est"_qs }, { u"operator"_qs, u"less"_qs },
                   { u"value"_qs, u"300000"_qs }, { u"sortField"_qs, u"attr:pop_est"_qs } }
            << u"SELECT name FROM naturalearth_lowres WHERE pop_est < 300000 AND %1 ORDER BY pop_est"_qs.arg(kWhere)
            << false;
    }
    void sameRowsAndOrderAsOgrSql()
    {
        QFETCH(QVariantMap, options);
        QFETCH(QString, sql);
        QFETCH(bool, sqlite);
        const QStringList expected = ogrColumn(sql, QStringLiteral("name"), sqlite);
        // An empty expectation would make a failed ogrinfo run agree with a query that finds
        // nothing.
        QVERIFY(!expected.isEmpty());
        const QVariantMap answer = query(options);
        QVERIFY2(answer.value(u"ok"_qs).toBool(), qPrintable(answer.value(u"error"_qs).toString()));
        QCOMPARE(answer.value(u"total"_qs).toInt(), count);
        QCOMPARE(answer.value(u"filtered"_qs).toInt(), int(expected.size()));
        QCOMPARE(cellsOf(answer, u"attr:name"_qs), expected);
    }

    void uniqueValuesAsOgrDistinct()
    {
        const QStringList continents = ogrColumn(
            u"SELECT DISTINCT continent FROM naturalearth_lowres WHERE %1 ORDER BY continent"_qs.arg(kWhere),
            u"continent"_qs);
        QVERIFY(continents.size() >= 6);
        const QVariantMap answer = query({ { u"uniqueField"_qs, u"attr:continent"_qs } });
        QStringList texts;
        QStringList literals;
        // Each value carries its text for display and a literal ready to stand in a condition,
        // which is why the loop below can append the literal without adding quotes.
        for (const QVariant &value : answer.value(u"values"_qs).toList()) {
            texts.append(value.toMap().value(u"text"_qs).toString());
            literals.append(value.toMap().value(u"literal"_qs).toString());
        }
        QCOMPARE(texts, continents);
        QCOMPARE(answer.value(u"truncated"_qs).toBool(), false);
        // Each literal written back into a condition finds its rows again.
        for (qsizetype i = 0; i < literals.size(); ++i) {
            // One item is enough here, because "filtered" counts the matching rows beyond the
            // limit.
            const int rows = query({ { u"expression"_qs, u"[continent] = "_qs + literals.at(i) } }, 1)
                                 .value(u"filtered"_qs)
                                 .toInt();
            // The continent is put between single quotes as it is, so this works only for names
            // without an apostrophe.
            const QStringList names = ogrColumn(
                u"SELECT name FROM naturalearth_lowres WHERE continent = '%1'"_qs.arg(continents.at(i)), u"name"_qs);
            QCOMPARE(rows, int(names.size()));
        }

        // Names holding "an", over the Asian countries only.
        const QStringList names = ogrColumn(
            u"SELECT DISTINCT name FROM naturalearth_lowres WHERE continent = 'Asia' AND name ILIKE '%an%' ORDER BY name"_qs,
            u"name"_qs);
        // The search text is upper case against ILIKE '%an%', so it must ignore case, and the
        // condition must narrow the rows before the distinct names are collected.
        const QVariantMap asian = query({ { u"uniqueField"_qs, u"attr:name"_qs }, { u"uniqueSearch"_qs, u"AN"_qs },
            { u"expression"_qs, u"[continent] = 'Asia'"_qs } });
        QStringList found;
        for (const QVariant &value : asian.value(u"values"_qs).toList())
            found.append(value.toMap().value(u"text"_qs).toString());
        QCOMPARE(found, names);
    }

    void conditionErrorsArePositioned_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("message");
        // Positions count from 1. The text "[pop_est] >" has 11 characters, so an operand missing
        // at the end is reported at 12, one past the last.
        QTest::newRow("operand missing at the end") << u"[pop_est] >"_qs << u"第 12 个字符：需要 [字段]、字符串或数值"_qs;
        // The position is that of the token after the field: "[人口]" takes characters 1 to 4, the
        // space is 5 and the equals sign is 6.
        QTest::newRow("an unknown field") << u"[人口] = 1"_qs << u"第 6 个字符：未知字段：人口"_qs;
        QTest::newRow("a bare field") << u"[name]"_qs << u"第 7 个字符：需要比较运算符"_qs;
        // The brackets and name take 1 to 6, the equals sign is 8 and 'China' takes 10 to 16, so
        // the second string begins at 18.
        QTest::newRow("extra content") << u"[name] = 'China' 'x'"_qs << u"第 18 个字符：存在多余内容"_qs;
        // This message carries no position; it states the general rule on brackets and quotes.
        QTest::newRow("a name without brackets") << u"name = 'China'"_qs << u"字段必须使用方括号，文本必须使用单引号"_qs;
    }
    void conditionErrorsArePositioned()
    {
        QFETCH(QString, expression);
        QFETCH(QString, message);
        const QVariantMap answer = query({ { u"expression"_qs, expression } });
        QCOMPARE(answer.value(u"ok"_qs).toBool(), false);
        QCOMPARE(answer.value(u"error"_qs).toString(), message);
        // A refused condition must still return the layer's fields. They are then handed to the
        // separate validation call, which has to give the very same message as the query.
        QVERIFY(!answer.value(u"fields"_qs).toList().isEmpty());
        const QVariantMap checked
            = document.validateAttributeCondition(expression, answer.value(u"fields"_qs).toList(), true);
        QCOMPARE(checked.value(u"error"_qs).toString(), message);
    }
};

// Runs with a QCoreApplication only, so nothing in these tests may depend on a GUI application.
QTEST_GUILESS_MAIN(AttributeQueryOracleTest)
#include "tst_attributequeryoracle.moc"
