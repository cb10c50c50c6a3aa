/*
 * Compares the built-in symbol groups, basic symbols, default geometry styles and SVG point
 * markers with literal expected values, then exercises the migration that adds those markers to a
 * library. The catalogue tests read the builder functions directly and pass their results through
 * normalizeSymbol, which must hand them back unchanged. The migration tests build a hash of
 * resource lists, run migrateSymbolCatalog on it in place and compare the lists by id, order and
 * size. Expected values are spelled out here, so a deliberate change to the catalogue has to be
 * made in these tables too.
 */
#include "spatial/symbols/builtinsymbols.h"
#include "spatial/symbols/symbolmodel.h"
#include "spatial/symbols/symbolsources.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <QTest>
#include <QXmlStreamReader>
#include <thread>
#include <vector>

using namespace tessary::spatial;

namespace {

// Keeps one string per entry in list order, so comparing the result checks order and count
// together. An entry without an id contributes an empty string instead of being skipped, which
// makes such a comparison fail.
QStringList idsOf(const QVariantList &entries)
{
    QStringList ids;
    for (const QVariant &entry : entries)
        ids.append(entry.toMap().value(QStringLiteral("id")).toString());
    return ids;
}

// The first match wins when ids repeat, and an unknown id gives an empty map. Callers compare the
// result with a non-empty map, so a missing entry shows up as a failed comparison.
QVariantMap entryById(const QVariantList &entries, const QString &id)
{
    for (const QVariant &entry : entries) {
        if (entry.toMap().value(QStringLiteral("id")).toString() == id)
            return entry.toMap();
    }
    return {};
}

QVariantMap styleOf(const QVariantMap &symbol)
{
    return symbol.value(QStringLiteral("style")).toMap();
}

// The resource lists of a new document, before the migration.
QHash<QString, QVariantList> seededResources()
{
    // These two entries are flat: color, width and size sit at the top level, with no geometry,
    // source or style map. Mixing them with the built-in symbols makes the migration handle a list
    // whose entries differ in form. They come first because newLibrary expects them ahead of the
    // built-in ids.
    QVariantList symbols {
        QVariantMap { { QStringLiteral("id"), QStringLiteral("symbol-blue") },
            { QStringLiteral("name"), QStringLiteral("蓝色标记") },
            { QStringLiteral("color"), QStringLiteral("#3478ed") }, { QStringLiteral("width"), 2 },
            { QStringLiteral("size"), 5 } },
        QVariantMap { { QStringLiteral("id"), QStringLiteral("symbol-green") },
            { QStringLiteral("name"), QStringLiteral("绿色边界") },
            { QStringLiteral("color"), QStringLiteral("#139e86") }, { QStringLiteral("width"), 2 },
            { QStringLiteral("size"), 5 } },
    };
    symbols.append(builtinSymbols());
    // There is no entry for the migration record here, so the migration counts as not yet run.
    return { { QStringLiteral("symbols"), symbols }, { QStringLiteral("symbolGroups"), builtinSymbolGroups() } };
}

// Gives unique ids s0, s1 and so on, none of which equals a marker id such as p-pin-red. The
// migration therefore has to add all four markers, which the size arithmetic in migrationLimits
// depends on.
QVariantList numberedSymbols(int count)
{
    QVariantList symbols;
    for (int i = 0; i < count; ++i) {
        QVariantMap symbol = blankSymbol(QStringLiteral("point"), QStringLiteral("general"));
        symbol.insert(QStringLiteral("id"), QStringLiteral("s%1").arg(i));
        symbols.append(symbol);
    }
    return symbols;
}

// The ids g0, g1 and so on never equal "general", so a migration of these lists must add that
// group itself.
QVariantList numberedGroups(int count)
{
    QVariantList groups;
    for (int i = 0; i < count; ++i)
        groups.append(QVariantMap { { QStringLiteral("id"), QStringLiteral("g%1").arg(i) },
            { QStringLiteral("name"), QStringLiteral("分组%1").arg(i) } });
    return groups;
}

// Key of the resource list that records finished migrations. The list holds one map per migration,
// with its name under "id".
const QString kMigrations = QStringLiteral("symbolCatalogMigrations");

} // namespace

// Qt Test finds the tests through the private slots and calls them in declaration order. A slot
// ending in _data fills the table for the slot of the same name, which then runs once per row.
class TestBuiltinSymbols : public QObject
{
    Q_OBJECT
private slots:
    // Has to stay the first slot. The later tests call the same builder functions, and once one of
    // them had run, the tables would already exist and the threads here would no longer race to
    // create them.
    void concurrentFirstUse();
    void groups();
    void symbols_data();
    void symbols();
    void symbolsAreNormal();
    void defaultStyles_data();
    void defaultStyles();
    void markers_data();
    void markers();
    void markerResources_data();
    void markerResources();
    void newLibrary();
    void migrationKeepsExistingMarker();
    void migrationLimits_data();
    void migrationLimits();
    void migrationRunsOnce();
};

void TestBuiltinSymbols::concurrentFirstUse()
{
    // Worker threads may be the first to reach the one-time tables; every
    // thread must see the same complete tables.
    std::vector<QVariantMap> markers(8);
    std::vector<QVariantMap> styles(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value because the loop changes i while earlier threads may
        // still be running. The vectors are captured by reference and outlive the threads, which
        // are joined below.
        threads.emplace_back([i, &markers, &styles] {
            markers[i] = builtinMarker(QStringLiteral("droplet-red"));
            styles[i] = defaultGeometryStyle(QStringLiteral("polygon"));
        });
    }
    // All joins come before the first check. A failing QVERIFY or QCOMPARE returns from the
    // function, and destroying a std::thread that is still joinable would terminate the whole test
    // program.
    for (std::thread &thread : threads)
        thread.join();
    // Without these two checks the comparisons below would also pass if every thread had received
    // an empty map.
    QVERIFY(!markers.front().isEmpty());
    QVERIFY(!styles.front().isEmpty());
    for (int i = 1; i < 8; ++i) {
        QCOMPARE(markers[i], markers.front());
        QCOMPARE(styles[i], styles.front());
    }
}

void TestBuiltinSymbols::groups()
{
    const QVariantList groups = builtinSymbolGroups();
    QCOMPARE(groups.size(), 6);
    const QStringList names { QStringLiteral("基础符号"), QStringLiteral("测绘采集"), QStringLiteral("城市设施"),
        QStringLiteral("水利水系"), QStringLiteral("土地利用"), QStringLiteral("我的符号") };
    // Group order is part of the contract, not just membership. This comparison also fixes the
    // position that the names list above is matched against.
    QCOMPARE(idsOf(groups),
        (QStringList { QStringLiteral("general"), QStringLiteral("survey"), QStringLiteral("city"),
            QStringLiteral("water"), QStringLiteral("land"), QStringLiteral("custom") }));
    for (int i = 0; i < groups.size(); ++i) {
        // Exactly two keys means a group carries id and name and nothing else.
        QCOMPARE(groups.at(i).toMap().size(), 2);
        QCOMPARE(groups.at(i).toMap().value(QStringLiteral("name")).toString(), names.at(i));
    }
}

void TestBuiltinSymbols::symbols_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("geometry");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("fill");
    QTest::addColumn<QString>("stroke");
    QTest::addColumn<double>("width");
    QTest::addColumn<QStringList>("tags");
    // Counts rows so that each one knows its position in builtinSymbols(). The order of the row
    // calls below is therefore the expected catalogue order: p-circle gets 0, p-triangle 2 and
    // a-building 14. Inserting a row shifts the index of those after it.
    int i = 0;
    const auto row
        = [&i](const char *id, const char16_t *name, const char *geometry, const char *group, const char *shape,
              const char *fill, const char *stroke, double width, const char16_t *tag1, const char16_t *tag2) {
              // The id serves as the row name and has no column of its own; symbols() reads it
              // back through currentDataTag().
              QTest::newRow(id) << i++ << QString::fromUtf16(name) << QString::fromLatin1(geometry)
                                << QString::fromLatin1(group) << QString::fromLatin1(shape) << QString::fromLatin1(fill)
                                << QString::fromLatin1(stroke) << width
                                << QStringList { QString::fromUtf16(tag1), QString::fromUtf16(tag2) };
          };
    row("p-circle", u"圆形标记", "point", "general", "circle", "#777dff", "#ffffff", 2.0, u"基础", u"标记");
    row("p-square", u"方形标记", "point", "general", "square", "#e3a15c", "#ffffff", 2.0, u"基础", u"标记");
    row("p-triangle", u"测量控制点", "point", "survey", "triangle", "#ffffff", "#6971cc", 2.0, u"测绘", u"控制点");
    row("p-diamond", u"高程控制点", "point", "survey", "diamond", "#a798d2", "#ffffff", 2.0, u"测绘", u"高程");
    row("p-pin", u"公共设施", "point", "city", "pin", "#788de0", "#ffffff", 1.5, u"城市", u"设施");
    row("p-water", u"水质监测站", "point", "water", "circle", "#69b9cc", "#ffffff", 3.0, u"水利", u"监测");
    row("l-solid", u"实线", "line", "general", "solid", "#8e95b9", "#858cc1", 3.0, u"基础", u"线");
    row("l-dash", u"虚线", "line", "general", "dash", "#8e95b9", "#979ec2", 2.0, u"基础", u"线");
    row("l-road", u"城市道路", "line", "city", "casing", "#efd49c", "#c8b58e", 3.0, u"交通", u"道路");
    row("l-river", u"河流", "line", "water", "solid", "#73b9d5", "#73b9d5", 4.0, u"水系", u"河流");
    row("a-solid", u"纯色填充", "polygon", "general", "solid", "#c5c8ee", "#9298c8", 1.5, u"基础", u"面");
    row("a-hatch", u"斜线填充", "polygon", "general", "hatch", "#f2e8d0", "#c5ab79", 1.0, u"基础", u"纹理");
    row("a-green", u"绿地", "polygon", "land", "dots", "#dce9d5", "#98b28c", 1.5, u"土地", u"绿地");
    row("a-water", u"水域", "polygon", "water", "solid", "#cce6ed", "#87b8c8", 1.5, u"水系", u"湖泊");
    row("a-building", u"建筑用地", "polygon", "city", "solid", "#e5d8d2", "#b8a59c", 1.5, u"城市", u"建筑");
}

void TestBuiltinSymbols::symbols()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QString, geometry);
    QFETCH(QString, group);
    QFETCH(QString, shape);
    QFETCH(QString, fill);
    QFETCH(QString, stroke);
    QFETCH(double, width);
    QFETCH(QStringList, tags);
    const QVariantList all = builtinSymbols();
    // Checked before the indexed access, since at() needs a valid index and the rows run from 0 to
    // 14.
    QCOMPARE(all.size(), 15);
    const QVariantMap symbol = all.at(index).toMap();
    QCOMPARE(symbol.value(QStringLiteral("id")).toString(), QString::fromLatin1(QTest::currentDataTag()));
    QCOMPARE(symbol.value(QStringLiteral("name")).toString(), name);
    QCOMPARE(symbol.value(QStringLiteral("geometry")).toString(), geometry);
    QCOMPARE(symbol.value(QStringLiteral("groupId")).toString(), group);
    QCOMPARE(symbol.value(QStringLiteral("tags")).toStringList(), tags);
    QCOMPARE(symbol.value(QStringLiteral("source")).toMap(),
        (QVariantMap { { QStringLiteral("kind"), QStringLiteral("basic") }, { QStringLiteral("shape"), shape } }));
    // The whole style map is compared, so an extra or missing key fails as well as a wrong value.
    // Size, rotation, opacity and spacing are the same for every built-in symbol and are not
    // columns.
    QCOMPARE(styleOf(symbol),
        (QVariantMap { { QStringLiteral("fill"), fill }, { QStringLiteral("stroke"), stroke },
            { QStringLiteral("width"), width }, { QStringLiteral("size"), 24.0 }, { QStringLiteral("rotation"), 0.0 },
            { QStringLiteral("opacity"), 100.0 }, { QStringLiteral("spacing"), 24.0 } }));
    // The seven keys are id, name, geometry, groupId, tags, source and style, each checked above.
    // The count catches an additional key that those lookups would not notice.
    QCOMPARE(symbol.size(), 7);
}

void TestBuiltinSymbols::symbolsAreNormal()
{
    // Built-in symbols enter libraries without passing the commands, so they
    // must already be exactly what normalizeSymbol would store.
    for (const QVariant &entry : builtinSymbols()) {
        QVariantMap normalized;
        QString error;
        QVERIFY2(normalizeSymbol(entry.toMap(), normalized, error), qPrintable(error));
        QCOMPARE(normalized, entry.toMap());
    }
}

void TestBuiltinSymbols::defaultStyles_data()
{
    QTest::addColumn<QString>("geometry");
    QTest::addColumn<QVariantMap>("expected");
    // Builds the complete expected symbol, including the empty id and empty tags, so
    // defaultStyles() can compare whole maps. The general opacity stays at 100 in each row, while
    // fill and stroke opacity are separate values: the polygon expects 20 and 95.
    const auto symbol = [](const char *geometry, const char16_t *name, const char *shape, const char *fill,
                            const char *stroke, double fillOpacity, double strokeOpacity) {
        const QVariantMap style { { QStringLiteral("fill"), QString::fromLatin1(fill) },
            { QStringLiteral("stroke"), QString::fromLatin1(stroke) }, { QStringLiteral("width"), 1.0 },
            { QStringLiteral("size"), 10.0 }, { QStringLiteral("rotation"), 0.0 }, { QStringLiteral("opacity"), 100.0 },
            { QStringLiteral("spacing"), 24.0 }, { QStringLiteral("fillOpacity"), fillOpacity },
            { QStringLiteral("strokeOpacity"), strokeOpacity } };
        return QVariantMap { { QStringLiteral("id"), QString() }, { QStringLiteral("name"), QString::fromUtf16(name) },
            { QStringLiteral("geometry"), QString::fromLatin1(geometry) },
            { QStringLiteral("groupId"), QStringLiteral("general") }, { QStringLiteral("tags"), QStringList() },
            { QStringLiteral("source"),
                QVariantMap { { QStringLiteral("kind"), QStringLiteral("basic") },
                    { QStringLiteral("shape"), QString::fromLatin1(shape) } } },
            { QStringLiteral("style"), style } };
    };
    QTest::newRow("point") << QStringLiteral("point")
                           << symbol("point", u"默认点样式", "circle", "#00d9ff", "#000000", 100, 100);
    QTest::newRow("line") << QStringLiteral("line")
                          << symbol("line", u"默认线样式", "solid", "#00d9ff", "#00d9ff", 100, 100);
    QTest::newRow("polygon") << QStringLiteral("polygon")
                             << symbol("polygon", u"默认面样式", "solid", "#2f80ed", "#66e0ff", 20, 95);
    // These rows expect an empty map for a geometry without a default style. "Point" shows that
    // the lookup is case-sensitive: it gets nothing although "point" has a style.
    QTest::newRow("text") << QStringLiteral("text") << QVariantMap();
    QTest::newRow("curve") << QStringLiteral("curve") << QVariantMap();
    QTest::newRow("empty") << QString() << QVariantMap();
    QTest::newRow("Point") << QStringLiteral("Point") << QVariantMap();
}

void TestBuiltinSymbols::defaultStyles()
{
    QFETCH(QString, geometry);
    QFETCH(QVariantMap, expected);
    const QVariantMap style = defaultGeometryStyle(geometry);
    QCOMPARE(style, expected);
    // The empty result stands for "no default" and is not a symbol, so only real styles go through
    // normalizeSymbol. They must come back unchanged, which includes their empty id.
    if (!expected.isEmpty()) {
        QVariantMap normalized;
        QString error;
        QVERIFY2(normalizeSymbol(style, normalized, error), qPrintable(error));
        QCOMPARE(normalized, style);
    }
}

void TestBuiltinSymbols::markers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fill");
    QTest::addColumn<QString>("stroke");
    QTest::newRow("pin-blue") << QStringLiteral("蓝色图钉") << QStringLiteral("#6579ef") << QStringLiteral("#3848a5");
    QTest::newRow("pin-red") << QStringLiteral("红色图钉") << QStringLiteral("#ed5362") << QStringLiteral("#a92c43");
    QTest::newRow("droplet-blue") << QStringLiteral("蓝色水滴") << QStringLiteral("#6579ef")
                                  << QStringLiteral("#3848a5");
    QTest::newRow("droplet-red") << QStringLiteral("红色水滴") << QStringLiteral("#ed5362")
                                 << QStringLiteral("#a92c43");
}

void TestBuiltinSymbols::markers()
{
    QFETCH(QString, name);
    QFETCH(QString, fill);
    QFETCH(QString, stroke);
    const QString id = QString::fromLatin1(QTest::currentDataTag());
    QCOMPARE(builtinMarkerIds(),
        (QStringList { QStringLiteral("pin-blue"), QStringLiteral("pin-red"), QStringLiteral("droplet-blue"),
            QStringLiteral("droplet-red") }));
    const QVariantMap marker = builtinMarker(id);
    // A catalogue marker has no id of its own; the key it is looked up by is not stored in it. The
    // migration supplies the library id, as newLibrary checks.
    QCOMPARE(marker.value(QStringLiteral("id")).toString(), QString());
    QCOMPARE(marker.value(QStringLiteral("name")).toString(), name);
    QCOMPARE(marker.value(QStringLiteral("geometry")).toString(), QStringLiteral("point"));
    QCOMPARE(marker.value(QStringLiteral("groupId")).toString(), QStringLiteral("custom"));
    QVERIFY(marker.value(QStringLiteral("tags")).toStringList().isEmpty());

    // This test does not call ensureMarkerResources itself, so the resource has to be registered
    // by the time builtinMarker has returned.
    QFile resource(QStringLiteral(":/markers/") + id + QStringLiteral(".svg"));
    QVERIFY(resource.open(QIODevice::ReadOnly));
    QCOMPARE(marker.value(QStringLiteral("source")).toMap(),
        (QVariantMap { { QStringLiteral("kind"), QStringLiteral("svg") },
            { QStringLiteral("name"), id + QStringLiteral(".svg") },
            { QStringLiteral("svg"), QString::fromUtf8(resource.readAll()) } }));
    // The offset matches the tip of the drawing. The canvas is 48 units high with its centre at 24
    // and the tip at 46, so the tip lies 22 units below the centre. At size 32 that is 22 × 32 /
    // 48 = 14.666…, and the negative sign moves the marker up by that amount. Changing the size or
    // the artwork's tip means recomputing it.
    QCOMPARE(styleOf(marker),
        (QVariantMap { { QStringLiteral("fill"), fill }, { QStringLiteral("stroke"), stroke },
            { QStringLiteral("width"), 1.5 }, { QStringLiteral("size"), 32.0 }, { QStringLiteral("rotation"), 0.0 },
            { QStringLiteral("opacity"), 100.0 }, { QStringLiteral("spacing"), 24.0 },
            { QStringLiteral("offsetY"), -14.666666666666666 } }));

    QVariantMap normalized;
    QString error;
    QVERIFY2(normalizeSymbol(marker, normalized, error), qPrintable(error));
    QCOMPARE(normalized, marker);

    // Catalogue ids carry no library prefix.
    QVERIFY(builtinMarker(QStringLiteral("p-") + id).isEmpty());
    // Lookup is case-sensitive: "PIN-BLUE" finds nothing.
    QVERIFY(builtinMarker(id.toUpper()).isEmpty());
}

void TestBuiltinSymbols::markerResources_data()
{
    QTest::addColumn<QStringList>("stops");
    // The eight colours are listed in document order across all three gradients, because
    // markerResources() collects the stops into one flat list without noting which gradient they
    // belong to.
    const auto colours = [](std::initializer_list<const char *> values) {
        QStringList list;
        for (const char *value : values)
            list.append(QString::fromLatin1(value));
        return list;
    };
    const QStringList blue
        = colours({ "#c4cdff", "#8799ff", "#6579ef", "#3848a5", "#6579ef", "#202952", "#c4cdff", "#6579ef" });
    const QStringList red
        = colours({ "#ffd0d0", "#ff8990", "#ed5362", "#a92c43", "#ed5362", "#542338", "#ffd0d0", "#ed5362" });
    QTest::newRow("pin-blue") << blue;
    QTest::newRow("pin-red") << red;
    QTest::newRow("droplet-blue") << blue;
    QTest::newRow("droplet-red") << red;
}

void TestBuiltinSymbols::markerResources()
{
    QFETCH(QStringList, stops);
    // Called twice on purpose: a repeated call must be harmless and leave the resource readable.
    ensureMarkerResources();
    ensureMarkerResources();
    QFile file(QStringLiteral(":/markers/") + QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".svg"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray svg = file.readAll();

    QString error;
    QVERIFY(validateSymbolSvg(svg, error));

    // Structure: a 48 × 48 canvas, only the element kinds the marker design
    // allows, and the three named gradients in their directions and colours.
    QXmlStreamReader reader(svg);
    const QSet<QString> allowed { QStringLiteral("svg"), QStringLiteral("defs"), QStringLiteral("linearGradient"),
        QStringLiteral("stop"), QStringLiteral("g"), QStringLiteral("path"), QStringLiteral("ellipse") };
    QStringList gradients;
    QStringList stopColours;
    while (!reader.atEnd()) {
        // Only start elements matter. Malformed XML also ends this loop, because atEnd() turns
        // true on an error, so the hasError() check afterwards is what tells a complete document
        // from a broken one.
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString name = reader.name().toString();
        QVERIFY2(allowed.contains(name), qPrintable(name));
        const QXmlStreamAttributes attributes = reader.attributes();
        if (name == u"svg") {
            QCOMPARE(attributes.value(QLatin1String("width")), u"48");
            QCOMPARE(attributes.value(QLatin1String("height")), u"48");
            QCOMPARE(attributes.value(QLatin1String("viewBox")), u"0 0 48 48");
        } else if (name == u"linearGradient") {
            // Joins the gradient's id and direction into one string such as "body:0,0,1,0.8". The
            // attributes are compared as text, so writing 0.80 instead of 0.8 in the SVG would
            // fail although it means the same.
            QStringList parts;
            for (const char *key : { "x1", "y1", "x2", "y2" })
                parts.append(attributes.value(QLatin1String(key)).toString());
            gradients.append(attributes.value(QLatin1String("id")).toString() + u':' + parts.join(u','));
        } else if (name == u"stop") {
            stopColours.append(attributes.value(QLatin1String("stop-color")).toString());
        }
    }
    QVERIFY(!reader.hasError());
    QCOMPARE(gradients,
        (QStringList {
            QStringLiteral("body:0,0,1,0.8"), QStringLiteral("edge:0,0,0.3,1"), QStringLiteral("cap:0,0,0.2,1") }));
    QCOMPARE(stopColours, stops);

    // The tip the marker's offsetY relies on: the drawing reaches down to
    // (24, 46) and nothing is drawn below it.
    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());
    QCOMPARE(renderer.viewBoxF(), QRectF(0, 0, 48, 48));
    // Ten pixels per SVG unit: the 48-unit view box fills 480 pixels, so the tip at (24, 46) is
    // expected near pixel (240, 460).
    QImage image(480, 480, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    // Stays at -1 if nothing visible is drawn, which then fails the range check below.
    int lowest = -1;
    int lowestX = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Rows are scanned downwards and each hit overwrites the last, so the loop ends with
            // the lowest row that has a visible pixel and the rightmost such pixel in it. The
            // alpha threshold of 64 ignores faint pixels, such as soft edges.
            if (qAlpha(image.pixel(x, y)) > 64) {
                lowest = y;
                lowestX = x;
            }
        }
    }
    // The row may lie from 10 pixels above to 6 below the ideal 460, and the column up to 8 pixels
    // either side of 240. That is at most one unit of the canvas, leaving room for antialiasing
    // and the rounding of the tip.
    QVERIFY2(lowest >= 450 && lowest <= 466, qPrintable(QString::number(lowest)));
    QVERIFY2(qAbs(lowestX - 240) <= 8, qPrintable(QString::number(lowestX)));
}

void TestBuiltinSymbols::newLibrary()
{
    QHash<QString, QVariantList> resources = seededResources();
    migrateSymbolCatalog(resources);
    QCOMPARE(idsOf(resources.value(QStringLiteral("symbolGroups"))),
        (QStringList { QStringLiteral("general"), QStringLiteral("survey"), QStringLiteral("city"),
            QStringLiteral("water"), QStringLiteral("land"), QStringLiteral("custom") }));
    // The migration appends: the two flat symbols and the 15 built-in ones keep their places and
    // the four markers follow in catalogue order, 21 entries in all.
    QStringList expectedIds { QStringLiteral("symbol-blue"), QStringLiteral("symbol-green") };
    expectedIds += idsOf(builtinSymbols());
    expectedIds += QStringList { QStringLiteral("p-pin-blue"), QStringLiteral("p-pin-red"),
        QStringLiteral("p-droplet-blue"), QStringLiteral("p-droplet-red") };
    const QVariantList symbols = resources.value(QStringLiteral("symbols"));
    QCOMPARE(idsOf(symbols), expectedIds);
    QCOMPARE(resources.value(kMigrations),
        (QVariantList { QVariantMap { { QStringLiteral("id"), QStringLiteral("point-markers-v1") } } }));

    // A migrated marker is the catalogue marker moved into "general".
    for (const QString &markerId : builtinMarkerIds()) {
        // Starts from the catalogue marker and replaces just id, groupId and tags. Everything
        // else, including the SVG text and the style, must reach the library unchanged.
        QVariantMap expected = builtinMarker(markerId);
        expected.insert(QStringLiteral("id"), QStringLiteral("p-") + markerId);
        expected.insert(QStringLiteral("groupId"), QStringLiteral("general"));
        expected.insert(QStringLiteral("tags"),
            QStringList { QStringLiteral("基础"), QStringLiteral("标记"),
                markerId.startsWith(u"pin") ? QStringLiteral("图钉") : QStringLiteral("水滴") });
        QCOMPARE(entryById(symbols, QStringLiteral("p-") + markerId), expected);
    }
}

void TestBuiltinSymbols::migrationKeepsExistingMarker()
{
    QHash<QString, QVariantList> resources = seededResources();
    // Takes the id of a marker the migration would add, but with a different group, name and
    // content, so an overwrite or a merge would be visible in the comparison below.
    QVariantMap own = blankSymbol(QStringLiteral("point"), QStringLiteral("city"));
    own.insert(QStringLiteral("id"), QStringLiteral("p-pin-red"));
    own.insert(QStringLiteral("name"), QStringLiteral("我的红钉"));
    resources[QStringLiteral("symbols")].append(own);
    const int before = resources.value(QStringLiteral("symbols")).size();
    migrateSymbolCatalog(resources);
    const QVariantList symbols = resources.value(QStringLiteral("symbols"));
    // The list starts with 2 + 15 + 1 = 18 entries. Three of the four markers are added, giving
    // 21, because p-pin-red is already taken.
    QCOMPARE(symbols.size(), before + 3);
    QCOMPARE(entryById(symbols, QStringLiteral("p-pin-red")), own);
    // Everything from the old size onwards is new, so this also shows that the remaining markers
    // are appended in catalogue order with the occupied id left out.
    QCOMPARE(idsOf(symbols.mid(before)),
        (QStringList {
            QStringLiteral("p-pin-blue"), QStringLiteral("p-droplet-blue"), QStringLiteral("p-droplet-red") }));
}

void TestBuiltinSymbols::migrationLimits_data()
{
    QTest::addColumn<int>("groupCount");
    QTest::addColumn<int>("symbolCount");
    QTest::addColumn<bool>("applied");
    // Groups other than "general": with 256 of them "general" cannot be added.
    QTest::newRow("256 groups without general") << 256 << 0 << false;
    QTest::newRow("255 groups without general") << 255 << 0 << true;
    QTest::newRow("2001 symbols after") << 3 << 1997 << false;
    QTest::newRow("2000 symbols after") << 3 << 1996 << true;
}

void TestBuiltinSymbols::migrationLimits()
{
    QFETCH(int, groupCount);
    QFETCH(int, symbolCount);
    QFETCH(bool, applied);
    QHash<QString, QVariantList> resources { { QStringLiteral("symbolGroups"), numberedGroups(groupCount) },
        { QStringLiteral("symbols"), numberedSymbols(symbolCount) } };
    // An independent snapshot: Qt containers share data until one side is written to, so the
    // migration's changes do not reach this copy.
    const QHash<QString, QVariantList> before = resources;
    migrateSymbolCatalog(resources);
    if (!applied) {
        // The migration is all or nothing. Beyond a limit the entire hash stays as it was, so no
        // group is added even when only the symbols are too many, and no migration record is
        // written either.
        QCOMPARE(resources, before);
        return;
    }
    QCOMPARE(resources.value(QStringLiteral("symbols")).size(), symbolCount + 4);
    QCOMPARE(resources.value(QStringLiteral("symbolGroups")).size(), groupCount + 1);
    // The missing group is appended after the existing ones and gets the same name as in
    // builtinSymbolGroups().
    QCOMPARE(resources.value(QStringLiteral("symbolGroups")).last().toMap(),
        (QVariantMap { { QStringLiteral("id"), QStringLiteral("general") },
            { QStringLiteral("name"), QStringLiteral("基础符号") } }));
    QCOMPARE(resources.value(kMigrations).size(), 1);
}

void TestBuiltinSymbols::migrationRunsOnce()
{
    QHash<QString, QVariantList> resources = seededResources();
    migrateSymbolCatalog(resources);
    // The user deletes the red droplet; the next open must not bring it back.
    QVariantList &symbols = resources[QStringLiteral("symbols")];
    symbols.removeAt(idsOf(symbols).indexOf(QStringLiteral("p-droplet-red")));
    const QHash<QString, QVariantList> afterDelete = resources;
    migrateSymbolCatalog(resources);
    // The record alone decides that the migration is done. Checking for missing markers instead
    // would restore the deleted one, and a second record entry would fail this comparison as well.
    QCOMPARE(resources, afterDelete);

    // Another migration recorded earlier does not count as this one.
    QHash<QString, QVariantList> other = seededResources();
    other.insert(kMigrations, QVariantList { QVariantMap { { QStringLiteral("id"), QStringLiteral("other-v1") } } });
    migrateSymbolCatalog(other);
    // The new record is added beside the existing one, and the migration still does its full work:
    // 2 + 15 + 4 = 21 symbols.
    QCOMPARE(other.value(kMigrations).size(), 2);
    QCOMPARE(other.value(QStringLiteral("symbols")).size(), 21);
}

// Generates main() with the application object and runs the class above. The .moc include after it
// is needed because a Q_OBJECT class defined in a .cpp file has its meta-object code compiled as
// part of that same file.
QTEST_MAIN(TestBuiltinSymbols)
#include "tst_builtinsymbols.moc"
