/*
 * Checks the catalogue of coordinate systems: its order, the content of its entries, the lookup by
 * id and the conversion of projected points back to degrees. Sample names are compared with what
 * the projinfo program prints, so they follow the installed PROJ data. The catalogue belongs to a
 * thread, and a lookup may come before or after the listing; new threads are started to test both
 * orders, because earlier slots have already used it on the main thread.
 */
#include "maps/crs/crscatalogue.h"
#include "programrunner.h"
#include "testsupport.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QThread>
#include <cmath>
#include <limits>

using namespace tessary::spatial;

namespace {

// The index must be within the list, since at() does not tolerate one outside it.
QVariantMap entryAt(const QVariantList &catalogue, int index)
{
    return catalogue.at(index).toMap();
}

// The PROJ name of a CRS as projinfo prints it in its WKT.
QString projinfoName(const QString &id)
{
    // The -q option leaves out projinfo's headings, so that the output starts with the WKT itself.
    // The anchored pattern below depends on that.
    const auto run = tessary::test::runProgram(
        QStringLiteral("projinfo"), { id, QStringLiteral("-o"), QStringLiteral("WKT2:2019"), QStringLiteral("-q") });
    // Takes the first quoted string after the opening keyword: GEOGCRS["WGS 84", … gives WGS 84.
    // With no output there is no match, and the result is an empty string that the caller checks
    // for.
    static const QRegularExpression first(QStringLiteral("^\\w+\\[\"([^\"]*)\""));
    return first.match(QString::fromUtf8(run.standardOutput)).captured(1);
}

} // namespace

// The slots read the catalogue without changing it, so they do not depend on each other's order.
class TestCrsCatalogue : public QObject
{
    Q_OBJECT
private slots:
    void orderAndFamilies()
    {
        const QVariantList catalogue = crsCatalogue();
        // 5 common systems, 64 CGCS2000, 64 Xian 1980, 42 + 22 Beijing 1954 and 120 UTM entries
        // make 317. The positions checked below are the borders between these runs.
        QCOMPARE(catalogue.size(), 317);

        QStringList ids;
        for (const QVariant &entry : catalogue)
            ids.append(entry.toMap().value(QStringLiteral("id")).toString());
        // The order is part of the contract: the common systems come first, in this sequence and
        // not by number.
        QCOMPARE(ids.mid(0, 5),
            (QStringList { QStringLiteral("EPSG:4326"), QStringLiteral("EPSG:3857"), QStringLiteral("EPSG:4490"),
                QStringLiteral("EPSG:4610"), QStringLiteral("EPSG:4214") }));
        // EPSG:4491 to EPSG:4554 are 64 consecutive codes, which fill positions 5 to 68.
        QCOMPARE(ids.at(5), QStringLiteral("EPSG:4491"));
        QCOMPARE(ids.at(68), QStringLiteral("EPSG:4554"));
        QCOMPARE(ids.at(69), QStringLiteral("EPSG:2327"));
        QCOMPARE(ids.at(133), QStringLiteral("EPSG:2401"));
        // After the 42 three-degree Beijing zones, the two 6-degree runs interleave.
        QCOMPARE(ids.mid(175, 4),
            (QStringList { QStringLiteral("EPSG:21413"), QStringLiteral("EPSG:21453"), QStringLiteral("EPSG:21414"),
                QStringLiteral("EPSG:21454") }));
        // Eleven pairs starting at 175 end at 196, with zone 23 of the second run.
        QCOMPARE(ids.at(196), QStringLiteral("EPSG:21463"));
        // UTM alternates north and south for a zone, so 60 zones take positions 197 to 316.
        QCOMPARE(ids.mid(197, 2), (QStringList { QStringLiteral("EPSG:32601"), QStringLiteral("EPSG:32701") }));
        QCOMPARE(ids.mid(315, 2), (QStringList { QStringLiteral("EPSG:32660"), QStringLiteral("EPSG:32760") }));
        // A set drops duplicates, so an unchanged size proves that the ids are unique.
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 317);

        // Takes first or last positions of the groups, where an entry assigned to the wrong family
        // would show.
        const QList<QPair<int, QString>> families {
            { 0, QStringLiteral("常用") },
            { 4, QStringLiteral("常用") },
            { 5, QStringLiteral("CGCS2000 高斯投影") },
            { 69, QStringLiteral("西安 1980 高斯投影") },
            { 133, QStringLiteral("北京 1954 高斯投影") },
            { 196, QStringLiteral("北京 1954 高斯投影") },
            { 315, QStringLiteral("WGS 84 / UTM 北半球") },
            { 316, QStringLiteral("WGS 84 / UTM 南半球") },
        };
        for (const auto &[index, family] : families)
            QCOMPARE(entryAt(catalogue, index).value(QStringLiteral("family")).toString(), family);
    }

    void entries_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("geographic");
        QTest::addColumn<QString>("baseCrs");
        QTest::addColumn<QVariantMap>("parameters");

        // A geographic system is its own base and has no projection parameters.
        QTest::newRow("WGS 84") << "EPSG:4326"
                                << "WGS 84 经纬度" << true << "EPSG:4326" << QVariantMap();
        // Web Mercator has its parameters listed although all three are zero; an empty map is
        // reserved for geographic systems.
        QTest::newRow("Web Mercator") << "EPSG:3857"
                                      << "Web Mercator（伪墨卡托）" << false << "EPSG:4326"
                                      << QVariantMap { { QStringLiteral("centralMeridian"), 0.0 },
                                             { QStringLiteral("falseEasting"), 0.0 },
                                             { QStringLiteral("falseNorthing"), 0.0 } };
        QTest::newRow("CGCS2000") << "EPSG:4490"
                                  << "CGCS2000 国家大地坐标系" << true << "EPSG:4490" << QVariantMap();
        QTest::newRow("Xian 1980") << "EPSG:4610"
                                   << "西安 1980" << true << "EPSG:4610" << QVariantMap();
        QTest::newRow("Beijing 1954") << "EPSG:4214"
                                      << "北京 1954" << true << "EPSG:4214" << QVariantMap();
        // The zone number is part of the easting: 25 × 1000000 + 500000 = 25500000. For 3-degree
        // zones the central meridian is 25 × 3 = 75.
        QTest::newRow("CGCS2000 zone 25")
            << "EPSG:4513"
            << "CGCS2000 / 3° 高斯-克吕格 带号 25" << false << "EPSG:4490"
            << QVariantMap { { QStringLiteral("centralMeridian"), 75.0 },
                   { QStringLiteral("falseEasting"), 25500000.0 }, { QStringLiteral("falseNorthing"), 0.0 } };
        // The variant named by its central meridian has no zone prefix, so the false easting is
        // plain 500000.
        QTest::newRow("CGCS2000 CM 114E")
            << "EPSG:4547"
            << "CGCS2000 / 3° 高斯-克吕格 中央经线 114E" << false << "EPSG:4490"
            << QVariantMap { { QStringLiteral("centralMeridian"), 114.0 }, { QStringLiteral("falseEasting"), 500000.0 },
                   { QStringLiteral("falseNorthing"), 0.0 } };
        QTest::newRow("Xian 1980 CM 135E")
            << "EPSG:2390"
            << "西安 1980 / 3° 高斯-克吕格 中央经线 135E" << false << "EPSG:4610"
            << QVariantMap { { QStringLiteral("centralMeridian"), 135.0 }, { QStringLiteral("falseEasting"), 500000.0 },
                   { QStringLiteral("falseNorthing"), 0.0 } };
        // Zone 13 of the 6-degree system is centred on 13 × 6 - 3 = 75, the same meridian as
        // 3-degree zone 25. The prefix in the easting tells them apart.
        QTest::newRow("Beijing 1954 zone 13")
            << "EPSG:21413"
            << "北京 1954 / 高斯-克吕格 带号 13" << false << "EPSG:4214"
            << QVariantMap { { QStringLiteral("centralMeridian"), 75.0 },
                   { QStringLiteral("falseEasting"), 13500000.0 }, { QStringLiteral("falseNorthing"), 0.0 } };
        // Zone 50 is centred on 50 × 6 - 183 = 117. Southern zones add 10000000 m to the northing,
        // so that values south of the equator stay positive.
        QTest::newRow("UTM 50S") << "EPSG:32750"
                                 << "WGS 84 / UTM 带号 50S" << false << "EPSG:4326"
                                 << QVariantMap { { QStringLiteral("centralMeridian"), 117.0 },
                                        { QStringLiteral("falseEasting"), 500000.0 },
                                        { QStringLiteral("falseNorthing"), 10000000.0 } };
    }

    void entries()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(bool, geographic);
        QFETCH(QString, baseCrs);
        QFETCH(QVariantMap, parameters);

        const QVariantMap entry = crsDefinition(id);
        // Guards the shape of an entry: a field added to or dropped from the catalogue has to be
        // reflected here.
        QCOMPARE(entry.size(), 14);
        QCOMPARE(entry.value(QStringLiteral("id")).toString(), id);
        QCOMPARE(entry.value(QStringLiteral("name")).toString(), name);
        // The label is derived from name and id, so it needs no column of its own.
        QCOMPARE(entry.value(QStringLiteral("label")).toString(), name + QStringLiteral(" · ") + id);
        QCOMPARE(entry.value(QStringLiteral("geographic")).toBool(), geographic);
        QCOMPARE(
            entry.value(QStringLiteral("unit")).toString(), geographic ? QStringLiteral("°") : QStringLiteral("m"));
        QCOMPARE(entry.value(QStringLiteral("baseCrs")).toString(), baseCrs);
        QCOMPARE(entry.value(QStringLiteral("parameters")).toMap(), parameters);
        QVERIFY(!entry.value(QStringLiteral("area")).toString().isEmpty());
        QVERIFY(!entry.value(QStringLiteral("datum")).toString().isEmpty());
        // The bounds must span a real box, west to east and south to north. Area checks and the
        // centring of a preview rely on it.
        QVERIFY(entry.value(QStringLiteral("west")).toDouble() < entry.value(QStringLiteral("east")).toDouble());
        QVERIFY(entry.value(QStringLiteral("south")).toDouble() < entry.value(QStringLiteral("north")).toDouble());
    }

    // Names, areas and datums are PROJ's: compare with projinfo for a sample of
    // every family, with the replacements of the display name applied.
    void namesFollowProjinfo()
    {
        for (const QString &id :
            { QStringLiteral("EPSG:4610"), QStringLiteral("EPSG:4491"), QStringLiteral("EPSG:2327"),
                QStringLiteral("EPSG:2442"), QStringLiteral("EPSG:21463"), QStringLiteral("EPSG:32601") }) {
            QString expected = projinfoName(id);
            // An empty name means projinfo gave nothing usable; stopping here reports the id
            // instead of a confusing name mismatch.
            QVERIFY2(!expected.isEmpty(), qPrintable(id));
            // The same substitutions as in the display names, applied to PROJ's English name. "WGS
            // 84 / UTM zone 1N", for instance, changes only in the word "zone".
            expected.replace(QStringLiteral("Xian 1980"), QStringLiteral("西安 1980"))
                .replace(QStringLiteral("Beijing 1954"), QStringLiteral("北京 1954"))
                .replace(QStringLiteral("Gauss-Kruger"), QStringLiteral("高斯-克吕格"))
                .replace(QStringLiteral("3-degree"), QStringLiteral("3°"))
                .replace(QStringLiteral("zone"), QStringLiteral("带号"))
                .replace(QStringLiteral("CM"), QStringLiteral("中央经线"));
            QCOMPARE(crsDefinition(id).value(QStringLiteral("name")).toString(), expected);
        }
        const QVariantMap xian = crsDefinition(QStringLiteral("EPSG:2390"));
        QCOMPARE(xian.value(QStringLiteral("datum")).toString(), QStringLiteral("Xian 1980"));
        // The western bound is the 135° meridian less 1.5°, but the eastern one stops at 134.77
        // instead of 136.5. The area is thus PROJ's area of use, not one computed from the zone
        // width.
        QCOMPARE(xian.value(QStringLiteral("west")).toDouble(), 133.5);
        QCOMPARE(xian.value(QStringLiteral("south")).toDouble(), 45.85);
        QCOMPARE(xian.value(QStringLiteral("east")).toDouble(), 134.77);
        QCOMPARE(xian.value(QStringLiteral("north")).toDouble(), 48.4);
        // WGS 84 has a datum ensemble rather than one datum.
        QCOMPARE(crsDefinition(QStringLiteral("EPSG:32650")).value(QStringLiteral("datum")).toString(),
            QStringLiteral("World Geodetic System 1984 ensemble"));
    }

    void unknownIds_data()
    {
        // Lookup takes the exact id. Differences in case, a missing authority, padding and WKT
        // text are not repaired, even where PROJ itself would understand them.
        QTest::addColumn<QString>("id");
        QTest::newRow("lower case") << "epsg:4326";
        QTest::newRow("outside the families") << "EPSG:4327";
        QTest::newRow("empty") << "";
        QTest::newRow("no authority") << "4326";
        QTest::newRow("padded") << " EPSG:4326";
        QTest::newRow("WKT") << "GEOGCRS[\"WGS 84\"]";
    }

    void unknownIds()
    {
        QFETCH(QString, id);
        QVERIFY(crsDefinition(id).isEmpty());
        // A failed lookup must not leave an entry behind in the catalogue.
        QCOMPARE(crsCatalogue().size(), 317);
    }

    void baseGeographic()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const QVariantMap wgs84 = crsDefinition(QStringLiteral("EPSG:4326"));
        // A geographic entry hands the point back untouched, even out of range; checking the range
        // is left to the caller.
        QCOMPARE(toBaseGeographic(wgs84, { 200, -95 }), QPointF(200, -95));
        const QPointF nanPoint = toBaseGeographic(wgs84, { nan, 1 });
        // NaN stays in the axis it came in and does not spread to the other one.
        QVERIFY(std::isnan(nanPoint.x()));
        QCOMPARE(nanPoint.y(), 1.0);

        // The CGCS2000 zone goes back to CGCS2000 degrees exactly (same datum).
        const QVariantMap zone = crsDefinition(QStringLiteral("EPSG:4547"));
        // Easting 500000 is the false easting, so the point lies on the central meridian and the
        // longitude must be 114.
        TESSARY_COMPARE_POINT(toBaseGeographic(zone, { 500000, 3320113.3978 }), QPointF(114.0, 30.0), 1e-9);
        const QVariantMap mercator = crsDefinition(QStringLiteral("EPSG:3857"));
        // The input is rounded to the millimetre, about 1e-8 degrees, which sets the tolerance.
        TESSARY_COMPARE_POINT(
            toBaseGeographic(mercator, { 13224410.416, 3771228.544 }), QPointF(118.7969, 32.0603), 1e-8);
        // Failure is signalled by NaN and not by an exception or a zero point, so callers have to
        // test for it. An empty definition, as returned for an unknown id, ends the same way.
        QVERIFY(std::isnan(toBaseGeographic(mercator, { nan, 0 }).x()));
        QVERIFY(std::isnan(toBaseGeographic(QVariantMap(), { 1, 1 }).x()));
        // A northing far beyond the earth folds back to a latitude near the
        // equator in the inverse projection; that is no answer.
        const QVariantMap utm = crsDefinition(QStringLiteral("EPSG:32650"));
        QVERIFY(std::isnan(toBaseGeographic(utm, { 500000, 1e9 }).x()));
        // An easting below 500000 lies west of the zone's central meridian, as the expected
        // longitude of 118.77778 does for this zone at 120°.
        TESSARY_COMPARE_POINT(toBaseGeographic(crsDefinition(QStringLiteral("EPSG:4549")), { 384582.111, 3549344.390 }),
            QPointF(118.77778, 32.06167), 1e-7);
    }

    void singleDefinitionsBeforeTheCatalogue()
    {
        // A thread that looks up a definition before it lists the catalogue
        // reads that entry alone: it must be the catalogue's entry, and a
        // key the catalogue does not hold must stay unknown.
        const QStringList ids { QStringLiteral("EPSG:4326"), QStringLiteral("EPSG:3857"), QStringLiteral("EPSG:4547"),
            QStringLiteral("EPSG:2327"), QStringLiteral("EPSG:21413"), QStringLiteral("EPSG:21453"),
            QStringLiteral("EPSG:32650"), QStringLiteral("EPSG:32760") };
        // Reading the number after the colon with Qt's integer conversion would accept a leading
        // zero, a plus sign or a space and arrive at 4326. The text as a whole has to match
        // instead.
        const QStringList unknown { QStringLiteral("EPSG:04326"), QStringLiteral("EPSG:+4326"),
            QStringLiteral("EPSG: 4326"), QStringLiteral("EPSG:4326 "), QStringLiteral("EPSG:4327"),
            QStringLiteral("EPSG:"), QStringLiteral("EPSG:x"), QStringLiteral("epsg:4326") };
        QList<QVariantMap> single;
        QList<QVariantMap> unknownAnswers;
        QHash<QString, QVariantMap> listed;
        // A new thread has no catalogue yet, which is the state this test needs; on the main
        // thread an earlier slot has probably listed it. The order of the steps inside the lambda
        // matters for the same reason.
        std::unique_ptr<QThread> thread(QThread::create([&] {
            for (const QString &id : unknown)
                unknownAnswers.append(crsDefinition(id));
            for (const QString &id : ids)
                single.append(crsDefinition(id));
            // This is the first listing on the thread. Lookups above it had to manage without the
            // full catalogue, and those below it can use it.
            for (const QVariant &entry : crsCatalogue())
                listed.insert(entry.toMap().value(QStringLiteral("id")).toString(), entry.toMap());
            // Answered from the catalogue now, as before.
            for (const QString &id : unknown)
                unknownAnswers.append(crsDefinition(id));
        }));
        thread->start();
        QVERIFY(thread->wait(120000));
        // Keyed by id, so 317 also means that no id was repeated.
        QCOMPARE(listed.size(), 317);
        for (qsizetype i = 0; i < ids.size(); ++i) {
            QVERIFY2(!single.at(i).isEmpty(), qPrintable(ids.at(i)));
            // Compares complete entries, so the separate read may not differ from the listing even
            // in one field.
            QCOMPARE(single.at(i), listed.value(ids.at(i)));
        }
        // The list holds two rounds of the same unknown ids, before and after the listing. The
        // remainder maps an answer back to its id: with 8 ids, answer 9 belongs to id 1.
        for (qsizetype i = 0; i < unknownAnswers.size(); ++i)
            QVERIFY2(unknownAnswers.at(i).isEmpty(), qPrintable(unknown.at(i % unknown.size())));
    }

    void perThreadCatalogues()
    {
        // The main thread looks up its entry first, so the second thread starts while another
        // catalogue already exists.
        const QVariantMap here = crsDefinition(QStringLiteral("EPSG:4547"));
        QVariantMap there;
        int thereSize = 0;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            there = crsDefinition(QStringLiteral("EPSG:4547"));
            thereSize = crsCatalogue().size();
        }));
        thread->start();
        QVERIFY(thread->wait(120000));
        QCOMPARE(thereSize, 317);
        // Separate catalogues must still agree in content, as entries may be passed between
        // threads and compared.
        QCOMPARE(there, here);
    }
};

QTEST_GUILESS_MAIN(TestCrsCatalogue)
#include "tst_crscatalogue.moc"
