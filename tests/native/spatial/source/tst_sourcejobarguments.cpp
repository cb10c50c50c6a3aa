// The checks that source commands run before a job starts: local paths, the
// database connection argument, and the arguments of a load and of an
// inspection, each refusal with its exact code.

#include "spatial/core/postgresconnectionargs.h"
#include "spatial/source/sourceinspectrequest.h"
#include "spatial/source/sourcelocalpath.h"
#include "spatial/source/sourceloadrequest.h"
#include "spatial/symbols/symbolmodel.h"

#include <QTest>
#include <QUrl>
#include <limits>

using namespace tessary::spatial;

namespace {

// Starts from the three keys a connection must have and lays the changes over them. A change with
// a valid value replaces or adds its key, and one holding a default-made QVariant() takes the key
// out. So connection({ { "user", QVariant() } }) leaves only host and database, which is how the
// "no user" row gets its map.
QVariantMap connection(const QVariantMap &changes = {})
{
    QVariantMap map { { QStringLiteral("host"), QStringLiteral("127.0.0.1") },
        { QStringLiteral("database"), QStringLiteral("gis") }, { QStringLiteral("user"), QStringLiteral("reader") } };
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        // Zero and blank text are valid QVariants and are therefore stored, so rows such as "port
        // 0" and "blank host" really pass those values on instead of dropping the key.
        if (it.value().isValid())
            map.insert(it.key(), it.value());
        else
            map.remove(it.key());
    }
    return map;
}

// Makes the arguments for a file. The path is inserted last, so it wins over a "path" that happens
// to be in the extra entries.
QVariantMap path(const QString &file, const QVariantMap &more = {})
{
    QVariantMap map = more;
    map.insert(QStringLiteral("path"), file);
    return map;
}

// Gives a named symbol for one geometry. Rows that test where a style may be used need one that is
// itself accepted, or the reader would answer with a symbol error instead.
QVariantMap symbol(const QString &geometry)
{
    QVariantMap made = blankSymbol(geometry, QStringLiteral("basic"));
    made.insert(QStringLiteral("name"), QStringLiteral("导入样式"));
    return made;
}

// Returns its argument unchanged. Its parameter type is what matters: it turns a braced list of
// entries into a QVariantList before that becomes a map value, where bare nested braces could be
// taken for another QVariant constructor.
QVariantList layers(const QVariantList &entries)
{
    return entries;
}

// Makes one element of a "layers" list. As in path(), the key that names the entry is written last
// and cannot be replaced by the extra ones.
QVariantMap entry(const QString &layer, const QVariantMap &more = {})
{
    QVariantMap map = more;
    map.insert(QStringLiteral("layer"), layer);
    return map;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs a slot once for each row of the
// slot with the same name plus "_data". The readers and the connection check return an empty text
// for success and a refusal otherwise, so most rows pair an input with that text. A null and an
// empty QString compare equal here.
class SourceJobArgumentsTest : public QObject
{
    Q_OBJECT

private slots:
    void localPaths_data()
    {
        // Columns have to be declared before the first row, and each row must stream its values in
        // the same order and with the same types. QFETCH later finds them by these names.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The input is the text of a file URL. The path must come back with both its Chinese
        // character and its blank intact.
        QTest::newRow("file url") << QUrl::fromLocalFile(QStringLiteral("/data/多 边/a.shp")).toString()
                                  << QStringLiteral("/data/多 边/a.shp");
        // The ".." is not resolved: the check only asks whether the path is absolute in form and
        // hands back what was typed.
        QTest::newRow("unix path kept as typed") << QStringLiteral("/data/../data/a.shp")
                                                 << QStringLiteral("/data/../data/a.shp");
        QTest::newRow("drive and backslash") << QStringLiteral("C:\\data\\a.shp") << QStringLiteral("C:\\data\\a.shp");
        QTest::newRow("drive and slash") << QStringLiteral("d:/a.geojson") << QStringLiteral("d:/a.geojson");
        QTest::newRow("relative name") << QStringLiteral("roads.shp") << QString();
        // On Windows "C:roads.shp" is relative to the current directory of drive C, so it is
        // refused like any other relative name.
        QTest::newRow("drive without separator") << QStringLiteral("C:roads.shp") << QString();
        QTest::newRow("other scheme") << QStringLiteral("https://example.org/a.shp") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void localPaths()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // An empty result is the refusal; the readers further down report it as
        // local_file_required.
        QCOMPARE(localFilePath(text), expected);
    }

    void postgresConnections_data()
    {
        QTest::addColumn<QVariantMap>("connection");
        QTest::addColumn<QString>("error");
        // The part before the colon is the code and the rest is a message for the user. Rows
        // compare the whole text, so a change of wording in the validator has to be repeated here.
        const QString port = QStringLiteral("invalid_postgres_port:端口须为 1–65535 的整数");
        const QString invalid = QStringLiteral("invalid_postgres_connection:连接参数无效");
        const QString missing = QStringLiteral("invalid_postgres_connection:请填写主机、数据库和用户名");
        const QString host = QStringLiteral("invalid_postgres_host:请填写单个主机名或 IP 地址");
        QTest::newRow("minimal") << connection() << QString();
        // What counts is the value and not the numeric type: 5432.0 is a whole number and passes,
        // while 5432.5 must be refused and not cut down to 5432.
        QTest::newRow("port as double") << connection({ { QStringLiteral("port"), 5432.0 } }) << QString();
        QTest::newRow("fractional port") << connection({ { QStringLiteral("port"), 5432.5 } }) << port;
        // Port 0 and port 65536 lie just outside the range 1–65535 at either end.
        QTest::newRow("port 0") << connection({ { QStringLiteral("port"), 0 } }) << port;
        QTest::newRow("port 65536") << connection({ { QStringLiteral("port"), 65536 } }) << port;
        // QVariant::toInt would gladly turn this text into 5432, so the validator has to look at
        // the type before it converts.
        QTest::newRow("port as text") << connection({ { QStringLiteral("port"), QStringLiteral("5432") } }) << port;
        // A host of blanks only counts as not filled in and gets the same answer as a key that is
        // absent.
        QTest::newRow("blank host") << connection({ { QStringLiteral("host"), QStringLiteral("   ") } }) << missing;
        QTest::newRow("no user") << connection({ { QStringLiteral("user"), QVariant() } }) << missing;
        // Blanks around a real host are not trimmed away silently: the value is refused as typed.
        QTest::newRow("host with trailing blank")
            << connection({ { QStringLiteral("host"), QStringLiteral("db.local ") } }) << host;
        // libpq reads a comma in the host as a list of servers, whereas a connection here names a
        // single one.
        QTest::newRow("two hosts") << connection({ { QStringLiteral("host"), QStringLiteral("a,b") } }) << host;
        // In a libpq connection string a blank separates the settings, so this host would bring a
        // password setting of its own along with it.
        QTest::newRow("host adding a parameter")
            << connection({ { QStringLiteral("host"), QStringLiteral("a password=x") } }) << host;
        // Modes are compared with their exact case, and these refusals carry the bare code with no
        // message after it.
        QTest::newRow("ssl mode in capitals")
            << connection({ { QStringLiteral("sslmode"), QStringLiteral("REQUIRE") } })
            << QStringLiteral("invalid_postgres_sslmode");
        // "allow" is a mode that libpq knows, but it is not among those accepted here.
        QTest::newRow("ssl mode allow") << connection({ { QStringLiteral("sslmode"), QStringLiteral("allow") } })
                                        << QStringLiteral("invalid_postgres_sslmode");
        QTest::newRow("unknown key") << connection({ { QStringLiteral("schema"), QStringLiteral("public") } })
                                     << invalid;
        // "port" sorts before "schema": the port is reported.
        QTest::newRow("port sorts first")
            << connection({ { QStringLiteral("schema"), QStringLiteral("x") }, { QStringLiteral("port"), 0 } })
            << port;
        // Text fields must hold text; the number 7 is not converted to "7".
        QTest::newRow("number as user") << connection({ { QStringLiteral("user"), 7 } }) << invalid;
        // This row and the next mark the limit exactly: a password of 4096 characters passes and
        // one more is refused.
        QTest::newRow("password of 4096")
            << connection({ { QStringLiteral("password"), QString(4096, QLatin1Char('p')) } }) << QString();
        QTest::newRow("password of 4097")
            << connection({ { QStringLiteral("password"), QString(4097, QLatin1Char('p')) } }) << invalid;
        // The user has a much shorter limit than the password: 256 characters are already too
        // many.
        QTest::newRow("user of 256") << connection({ { QStringLiteral("user"), QString(256, QLatin1Char('u')) } })
                                     << invalid;
        // The nul is appended as a QChar so that it is really part of the text. An interface that
        // takes C strings, as libpq does, would stop there and see just "g".
        QTest::newRow("nul in database")
            << connection({ { QStringLiteral("database"), QString(QStringLiteral("g")) + QChar(0) } }) << invalid;
    }
    void postgresConnections()
    {
        // This local variable hides the helper connection() for the rest of the function, so the
        // helper cannot be called here.
        QFETCH(QVariantMap, connection);
        QFETCH(QString, error);
        QCOMPARE(validatePostgresConnection(connection), error);
    }

    void postgresDisplayTextHoldsNoSecret()
    {
        // Without a "port" key the text shows 5432. The user is not part of it either.
        QCOMPARE(postgresDisplayUrl(connection()), QStringLiteral("postgresql://127.0.0.1:5432/gis"));
        const QVariantMap spaced = connection({ { QStringLiteral("port"), 5433 },
            { QStringLiteral("database"), QStringLiteral("gis data") },
            { QStringLiteral("password"), QStringLiteral("s3cret!") } });
        // The blank in the database name is percent-encoded, so the result stays one well-formed
        // URL.
        QCOMPARE(postgresDisplayUrl(spaced), QStringLiteral("postgresql://127.0.0.1:5433/gis%20data"));
        // The same connection without its password must give the same text. This also rules out a
        // mask such as "***", which would reveal that a password is set.
        QCOMPARE(postgresDisplayUrl(spaced), postgresDisplayUrl(connection({ { QStringLiteral("port"), 5433 },
                                                 { QStringLiteral("database"), QStringLiteral("gis data") } })));
    }

    void driverMessagesLoseThePassword()
    {
        // In the C++ source the backslash is doubled, so the password is pa'ss\wd. It holds a
        // quote and a backslash, the characters that matter inside a quoted connection value.
        const QVariantMap withPassword = connection({ { QStringLiteral("password"), QStringLiteral("pa'ss\\wd") } });
        // The password stands in the message unescaped. Code that read from one quote to the next
        // would end after "pa" and leave the remainder visible, so the literal password has to be
        // found.
        const QString message = QStringLiteral("connection failed: PG:host=127.0.0.1 password='pa'ss\\wd' sslmode=prefer");
        const QString concealed = concealPostgresPassword(message, withPassword);
        QVERIFY(!concealed.contains(QStringLiteral("pa'ss\\wd")));
        // Only the password is replaced: the quotes around it and the settings after it stay,
        // which keeps the driver's message useful.
        QCOMPARE(concealed, QStringLiteral("connection failed: PG:host=127.0.0.1 password='***' sslmode=prefer"));

        // The QVariant overload has to go down into nested values. The message is therefore placed
        // directly in a map, in a map inside a list, and in a QStringList, beside a number that
        // must come through unchanged.
        const QVariantMap answer { { QStringLiteral("error"), message },
            { QStringLiteral("items"), QVariantList { QVariantMap { { QStringLiteral("name"), message } } } },
            { QStringLiteral("warnings"), QStringList { message } }, { QStringLiteral("total"), 3 } };
        const QVariantMap map = concealPostgresPassword(QVariant(answer), withPassword).toMap();
        QVERIFY(!map.value(QStringLiteral("error")).toString().contains(QStringLiteral("pa'ss")));
        const QVariantMap item = map.value(QStringLiteral("items")).toList().first().toMap();
        QVERIFY(!item.value(QStringLiteral("name")).toString().contains(QStringLiteral("pa'ss")));
        QVERIFY(!map.value(QStringLiteral("warnings")).toStringList().first().contains(QStringLiteral("pa'ss")));
        QCOMPARE(map.value(QStringLiteral("total")).toInt(), 3);
        // Without a password there is nothing to conceal.
        QCOMPARE(concealPostgresPassword(message, connection()), message);
    }

    // Each row should be refused for one reason. The other arguments are made acceptable where
    // they could be reported first, so the rows also fix which check answers.
    void loadRefusals_data()
    {
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("error");
        const QString shp = QStringLiteral("/data/roads.shp");
        const QString gdb = QStringLiteral("/data/city.gdb");
        // A layer list that is accepted as it is. Rows for geodatabases and drawings carry it so
        // that a missing layer choice is not what gets reported.
        const QVariantList oneLayer { entry(QStringLiteral("roads")) };
        // Both sources are valid by themselves, so the refusal comes from giving them together.
        QTest::newRow("postgres with path") << QVariantMap { { QStringLiteral("path"), shp },
            { QStringLiteral("postgres"), connection() } } << QStringLiteral("invalid_postgres_source:postgres 与 path 不可同时提供");
        // The text from validatePostgresConnection is passed on word for word, message included.
        QTest::newRow("postgres invalid")
            << QVariantMap { { QStringLiteral("postgres"), connection({ { QStringLiteral("port"), 0 } }) } }
            << QStringLiteral("invalid_postgres_port:端口须为 1–65535 的整数");
        QTest::newRow("postgres with crs")
            << QVariantMap { { QStringLiteral("postgres"), connection() }, { QStringLiteral("crs"), QStringLiteral("EPSG:4326") } }
            << QStringLiteral("postgres_uses_embedded_crs:数据库使用 UTF-8 和几何列的源坐标系");
        QTest::newRow("relative path") << path(QStringLiteral("roads.shp")) << QStringLiteral("local_file_required");
        QTest::newRow("no path") << QVariantMap() << QStringLiteral("local_file_required");
        // Encoding names are matched with their exact case, so "utf-8" is not taken for "UTF-8".
        QTest::newRow("encoding in lower case")
            << path(shp, { { QStringLiteral("encoding"), QStringLiteral("utf-8") } }) << QStringLiteral("invalid_source_encoding");
        // The answer is about the kind of file and not about the name of the encoding: a dump is
        // read as UTF-8.
        QTest::newRow("dump in BIG5") << path(QStringLiteral("/d/dump.sql"), { { QStringLiteral("encoding"), QStringLiteral("BIG5") } })
                                      << QStringLiteral("sql_uses_utf8");
        QTest::newRow("drawing with encoding")
            << path(QStringLiteral("/d/a.dwg"), { { QStringLiteral("encoding"), QStringLiteral("GB18030") } })
            << QStringLiteral("dwg_uses_embedded_encoding:DWG 编码由文件声明，不接受覆盖");
        // An empty "crs" is not the same as none. Without the key a drawing gets a default system,
        // as loadRequestsAsTheJobSeesThem shows, but a field that was sent empty is refused.
        QTest::newRow("drawing with empty crs")
            << path(QStringLiteral("/d/a.dwg"), { { QStringLiteral("crs"), QString() }, { QStringLiteral("layers"), oneLayer } })
            << QStringLiteral("source_crs_required:DWG 没有地理定位，请填写图纸实际使用的源 EPSG；局部坐标须先配准");
        // The extension is recognised in capitals too: "a.TIF" is a raster, and styles apply to
        // vector features.
        QTest::newRow("raster with styles")
            << path(QStringLiteral("/d/a.TIF"), { { QStringLiteral("styles"), QVariantMap { { QStringLiteral("point"), symbol(QStringLiteral("point")) } } } })
            << QStringLiteral("source_styles_require_vector");
        // The symbol is fine here; it is the key "text" that is not an accepted kind of style.
        QTest::newRow("styles with unknown kind")
            << path(shp, { { QStringLiteral("styles"), QVariantMap { { QStringLiteral("text"), symbol(QStringLiteral("point")) } } } })
            << QStringLiteral("invalid_source_styles");
        // The key and the geometry inside the symbol have to agree, and here a point symbol is
        // filed under "line".
        QTest::newRow("style of the wrong geometry")
            << path(shp, { { QStringLiteral("styles"), QVariantMap { { QStringLiteral("line"), symbol(QStringLiteral("point")) } } } })
            << QStringLiteral("symbol_geometry_mismatch");
        QTest::newRow("broken style")
            << path(shp, { { QStringLiteral("styles"), QVariantMap { { QStringLiteral("point"), QVariantMap { { QStringLiteral("geometry"), 5 } } } } } })
            << QStringLiteral("invalid_symbol");
        // A geodatabase may hold several layers, so one name for the whole file is refused; an
        // import name belongs in the layer's own entry.
        QTest::newRow("name for a geodatabase")
            << path(gdb, { { QStringLiteral("name"), QStringLiteral("x") }, { QStringLiteral("layers"), oneLayer } })
            << QStringLiteral("source_mapping_requires_vector_file");
        QTest::newRow("name field for a csv")
            << path(QStringLiteral("/d/a.csv"), { { QStringLiteral("nameField"), QStringLiteral("x") } })
            << QStringLiteral("source_mapping_requires_vector_file");
        // The name is trimmed before it is measured, so three blanks count as empty. The next row
        // is one character over the limit of 120.
        QTest::newRow("blank name") << path(QStringLiteral("/d/a.geojson"), { { QStringLiteral("name"), QStringLiteral("   ") } })
                                    << QStringLiteral("invalid_source_name");
        QTest::newRow("name of 121") << path(shp, { { QStringLiteral("name"), QString(121, QLatin1Char('n')) } })
                                     << QStringLiteral("invalid_source_name");
        QTest::newRow("name field of 257") << path(shp, { { QStringLiteral("nameField"), QString(257, QLatin1Char('f')) } })
                                           << QStringLiteral("invalid_source_name_field");
        // A mapping complete enough to get past the excel_name_required check, so that the rows
        // using it reach the later ones.
        const QVariantMap quakes = { { QStringLiteral("sheet"), QStringLiteral("quakes") },
            { QStringLiteral("name"), QStringLiteral("地震") } };
        // "ABC" is not accepted as a fingerprint below, so rows that are about other options carry
        // this 64-character text instead.
        const QString previewed(64, QLatin1Char('a'));
        QTest::newRow("workbook without mapping") << path(QStringLiteral("/d/quakes.xlsx"))
                                                  << QStringLiteral("excel_name_required:请选择工作表并填写 1–120 字符图层名称");
        // Keys are case-sensitive, and what follows the colon is the offending key itself rather
        // than a message.
        QTest::newRow("workbook mapping with unknown key")
            << path(QStringLiteral("/d/quakes.xlsx"), { { QStringLiteral("excel"), QVariantMap { { QStringLiteral("Sheet"), 1 } } } })
            << QStringLiteral("unknown_excel_mapping:Sheet");
        QTest::newRow("workbook without preview")
            << path(QStringLiteral("/d/quakes.xlsx"), { { QStringLiteral("excel"), quakes }, { QStringLiteral("fingerprint"), QStringLiteral("ABC") } })
            << QStringLiteral("excel_preview_required");
        // A workbook takes such options through its mapping, so "crs" is refused beside it, and
        // the next row shows the same for "allowApproximate".
        QTest::newRow("workbook with crs")
            << path(QStringLiteral("/d/quakes.xlsx"), { { QStringLiteral("excel"), quakes }, { QStringLiteral("fingerprint"), previewed },
                   { QStringLiteral("crs"), QStringLiteral("EPSG:4326") } })
            << QStringLiteral("excel_use_mapping_options");
        QTest::newRow("workbook approximate")
            << path(QStringLiteral("/d/quakes.xlsx"), { { QStringLiteral("excel"), quakes }, { QStringLiteral("fingerprint"), previewed },
                   { QStringLiteral("allowApproximate"), true } })
            << QStringLiteral("excel_use_mapping_options");
        // The fingerprint has the accepted length; it is refused because the file is not a
        // workbook.
        QTest::newRow("fingerprint for a shapefile")
            << path(shp, { { QStringLiteral("fingerprint"), QString(64, QLatin1Char('a')) } })
            << QStringLiteral("excel_options_require_workbook");
        QTest::newRow("raster with crs") << path(QStringLiteral("/d/a.tiff"), { { QStringLiteral("crs"), QStringLiteral("EPSG:4326") } })
                                         << QStringLiteral("raster_uses_embedded_crs:影像使用内置坐标系，不接受矢量编码或坐标覆盖参数");
        // A missing list and an empty one get the same answer, since neither chooses a layer.
        QTest::newRow("geodatabase without layers") << path(gdb) << QStringLiteral("invalid_source_layers:请至少选择一个源图层");
        QTest::newRow("geodatabase with no layer") << path(gdb, { { QStringLiteral("layers"), QVariantList() } })
                                                   << QStringLiteral("invalid_source_layers:请至少选择一个源图层");
        // A plain string in place of an entry gives the bare code, unlike the message shared by
        // the rows after it.
        QTest::newRow("layer entry not an object") << path(gdb, { { QStringLiteral("layers"), QVariantList { QStringLiteral("roads") } } })
                                                   << QStringLiteral("invalid_source_layers");
        // One answer covers four cases: a layer given twice, an empty layer name, a blank import
        // name and an import name that is not text. Leaving the import name out is allowed.
        const QString repeated = QStringLiteral("invalid_source_layers:图层不可重复，导入名称须为 1–120 个字符");
        QTest::newRow("layer twice") << path(gdb, { { QStringLiteral("layers"), layers({ entry(QStringLiteral("a")), entry(QStringLiteral("a")) }) } })
                                     << repeated;
        QTest::newRow("empty layer") << path(gdb, { { QStringLiteral("layers"), layers({ entry(QString()) }) } }) << repeated;
        QTest::newRow("blank import name")
            << path(gdb, { { QStringLiteral("layers"), layers({ entry(QStringLiteral("a"), { { QStringLiteral("name"), QStringLiteral("  ") } }) }) } })
            << repeated;
        QTest::newRow("import name not text")
            << path(gdb, { { QStringLiteral("layers"), layers({ entry(QStringLiteral("a"), { { QStringLiteral("name"), 5 } }) }) } })
            << repeated;
        // Keys an entry does not know are refused and not ignored, so a filter like this cannot
        // seem to have been applied.
        QTest::newRow("unknown layer key")
            << path(gdb, { { QStringLiteral("layers"), layers({ entry(QStringLiteral("a"), { { QStringLiteral("where"), QStringLiteral("x") } }) }) } })
            << QStringLiteral("invalid_source_layers");
        QTest::newRow("layer name field too long")
            << path(gdb, { { QStringLiteral("layers"), layers({ entry(QStringLiteral("a"), { { QStringLiteral("nameField"), QString(257, QLatin1Char('f')) } }) }) } })
            << QStringLiteral("invalid_source_name_field");
        // The list itself is valid, but a shapefile offers no choice of layers. Despite the
        // wording of the code, drawings and databases do accept a list, as the next test shows.
        QTest::newRow("layers for a shapefile") << path(shp, { { QStringLiteral("layers"), oneLayer } })
                                                << QStringLiteral("source_layers_require_gdb");
        // Codes of four and six digits pass further down, so three and seven are the first lengths
        // refused on either side.
        QTest::newRow("crs of 3 digits") << path(shp, { { QStringLiteral("crs"), QStringLiteral("EPSG:432") } })
                                         << QStringLiteral("invalid_source_crs");
        QTest::newRow("crs of 7 digits") << path(shp, { { QStringLiteral("crs"), QStringLiteral("EPSG:4326000") } })
                                         << QStringLiteral("invalid_source_crs");
        QTest::newRow("crs by name") << path(shp, { { QStringLiteral("crs"), QStringLiteral("WGS 84") } })
                                     << QStringLiteral("invalid_source_crs");
    }
    void loadRefusals()
    {
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, error);
        // The request is made anew for each row, and on a refusal only the returned text is
        // checked, not what the request then holds.
        SourceLoadRequest request;
        QCOMPARE(readSourceLoadRequest(arguments, request), error);
    }

    void loadRequestsAsTheJobSeesThem()
    {
        // One request is reused for all the reads below, so each read must also overwrite what the
        // previous one left. The drawing, for instance, sets allowApproximate to true and the
        // first .gpkg read has to bring it back to false.
        SourceLoadRequest request;
        // A drawing without "crs" is read in the usual national zone.
        QCOMPARE(readSourceLoadRequest(path(QStringLiteral("/d/site.DWG"),
                                           { { QStringLiteral("layers"), QVariantList { entry(QStringLiteral("0")) } } }),
                     request),
            QString());
        QCOMPARE(request.kind, SourceLoadKind::Drawing);
        QCOMPARE(request.crs, QStringLiteral("EPSG:4547"));
        // For a drawing, approximate datum shifts are on without being asked for, the opposite of
        // the .gpkg case below.
        QVERIFY(request.allowApproximate);

        // Four and six digits after the prefix are both accepted. The resulting value is compared
        // in loadSourceCrs.
        QCOMPARE(readSourceLoadRequest(path(QStringLiteral("/d/a.shp"), { { QStringLiteral("crs"), QStringLiteral("EPSG:4547") } }), request), QString());
        QCOMPARE(readSourceLoadRequest(path(QStringLiteral("/d/a.shp"), { { QStringLiteral("crs"), QStringLiteral("EPSG:432600") } }), request), QString());

        // Other files are read like vector files but approximate datum
        // shifts are off unless asked for.
        QCOMPARE(readSourceLoadRequest(path(QStringLiteral("/d/a.gpkg")), request), QString());
        QCOMPARE(request.kind, SourceLoadKind::OtherFile);
        QVERIFY(!request.allowApproximate);
        QCOMPARE(readSourceLoadRequest(path(QStringLiteral("/d/a.gpkg"), { { QStringLiteral("allowApproximate"), true } }), request),
            QString());
        QVERIFY(request.allowApproximate);

        QCOMPARE(readSourceLoadRequest(path(QStringLiteral("/d/a.geojson"),
                                           { { QStringLiteral("name"), QStringLiteral("  道路  ") },
                                               { QStringLiteral("styles"),
                                                   QVariantMap { { QStringLiteral("line"), symbol(QStringLiteral("line")) } } },
                                               { QStringLiteral("groupId"), QStringLiteral("group-3") } }),
                     request),
            QString());
        QCOMPARE(request.kind, SourceLoadKind::VectorFile);
        // The blanks around the typed name are gone, so the job gets "道路" and not "  道路  ".
        QCOMPARE(request.name, QStringLiteral("道路"));
        QCOMPARE(request.groupId, QStringLiteral("group-3"));
        // Only the kind that was given is present; the reader does not fill in styles for the
        // others.
        QCOMPARE(request.styles.keys(), QStringList { QStringLiteral("line") });
        QCOMPARE(request.styles.value(QStringLiteral("line")).toMap().value(QStringLiteral("geometry")).toString(),
            QStringLiteral("line"));

        // A database stands for its display URL; the connection goes to the
        // worker as given.
        const QVariantMap secret = connection({ { QStringLiteral("password"), QStringLiteral("hunter2") } });
        QCOMPARE(readSourceLoadRequest({ { QStringLiteral("postgres"), secret },
                                           { QStringLiteral("layers"), QVariantList { entry(QStringLiteral("public.roads")) } } },
                     request),
            QString());
        QCOMPARE(request.kind, SourceLoadKind::Database);
        // The path is the display URL, so the password "hunter2" is not in it, and the port 5432
        // shown there was never given.
        QCOMPARE(request.path, QStringLiteral("postgresql://127.0.0.1:5432/gis"));
        // The whole map is compared: the password must still be there for the worker, and the
        // default port must not have been added.
        QCOMPARE(request.postgres, secret);
    }

    // The source system as typed: a bare number is an EPSG code, as the
    // source field invites; other forms stay as typed or are refused.
    void loadSourceCrs_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("crs");
        QTest::addColumn<QString>("error");
        QTest::newRow("bare number") << QStringLiteral("4326") << QStringLiteral("EPSG:4326") << QString();
        QTest::newRow("bare six digits") << QStringLiteral("432600") << QStringLiteral("EPSG:432600") << QString();
        // The text is read as a number, so the zero in front disappears: "04490" has five digits
        // as typed and becomes the four-digit code 4490.
        QTest::newRow("bare with a leading zero") << QStringLiteral("04490") << QStringLiteral("EPSG:4490") << QString();
        QTest::newRow("with authority") << QStringLiteral("EPSG:4547") << QStringLiteral("EPSG:4547") << QString();
        QTest::newRow("bare of 3 digits") << QStringLiteral("432") << QString() << QStringLiteral("invalid_source_crs");
        QTest::newRow("bare zero") << QStringLiteral("0") << QString() << QStringLiteral("invalid_source_crs");
        QTest::newRow("bare of 7 digits") << QStringLiteral("4326000") << QString() << QStringLiteral("invalid_source_crs");
        // A sign is not part of a code, so this must not end up as EPSG:4326 or EPSG:-4326.
        QTest::newRow("negative") << QStringLiteral("-4326") << QString() << QStringLiteral("invalid_source_crs");
        // This number has 20 digits and exceeds even an unsigned 64-bit integer, whose maximum is
        // about 1.8e19. The failed conversion has to end in a refusal and not in a wrapped or zero
        // code.
        QTest::newRow("beyond 64 bits") << QStringLiteral("99999999999999999999") << QString()
                                        << QStringLiteral("invalid_source_crs");
    }
    void loadSourceCrs()
    {
        QFETCH(QString, typed);
        QFETCH(QString, crs);
        QFETCH(QString, error);
        SourceLoadRequest request;
        QCOMPARE(readSourceLoadRequest(path(QStringLiteral("/d/a.shp"), { { QStringLiteral("crs"), typed } }), request),
            error);
        // In the refused rows the "crs" column is only a filler, so the result is compared just
        // for accepted input.
        if (error.isEmpty())
            QCOMPARE(request.crs, crs);
    }

    void inspectRefusals_data()
    {
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("error");
        const QString shp = QStringLiteral("/data/roads.shp");
        // The empty connection would be refused by itself, so this answer proves that the clash is
        // looked for first. It also shows that a "postgres" key counts as given even when its map
        // is empty.
        QTest::newRow("postgres with path (checked before the connection)")
            << QVariantMap { { QStringLiteral("path"), shp }, { QStringLiteral("postgres"), QVariantMap() } }
            << QStringLiteral("invalid_postgres_source:postgres 与 path 不可同时提供");
        QTest::newRow("postgres invalid") << QVariantMap { { QStringLiteral("postgres"), QVariantMap() } }
                                          << QStringLiteral("invalid_postgres_connection:请填写主机、数据库和用户名");
        QTest::newRow("relative") << path(QStringLiteral("roads.shp")) << QStringLiteral("local_file_required");
        QTest::newRow("other scheme") << path(QStringLiteral("ftp://h/roads.shp")) << QStringLiteral("local_file_required");
        const QString page = QStringLiteral("invalid_source_page");
        // The limit runs from 1 to 100. This row and the next lie just outside, and 100 itself
        // passes further down.
        QTest::newRow("limit 0") << path(shp, { { QStringLiteral("limit"), 0 } }) << page;
        QTest::newRow("limit 101") << path(shp, { { QStringLiteral("limit"), 101 } }) << page;
        QTest::newRow("offset -1") << path(shp, { { QStringLiteral("offset"), -1 } }) << page;
        // A fraction is refused rather than rounded, while a whole double such as 20.0 is accepted
        // in the last test.
        QTest::newRow("offset 1.5") << path(shp, { { QStringLiteral("offset"), 1.5 } }) << page;
        QTest::newRow("offset as text") << path(shp, { { QStringLiteral("offset"), QStringLiteral("5") } }) << page;
        // 2147483648.0 is whole but one more than the largest 32-bit int. The range has to be
        // checked while the value is still a double, because converting a double that does not fit
        // to int is undefined in C++.
        QTest::newRow("offset beyond int") << path(QStringLiteral("/d/a.gdb"), { { QStringLiteral("offset"), 2147483648.0 } }) << page;
        // Infinity has no int value either, so it must be caught before any conversion.
        QTest::newRow("infinite limit")
            << path(shp, { { QStringLiteral("limit"), std::numeric_limits<double>::infinity() } }) << page;
        QTest::newRow("layer of 257") << path(QStringLiteral("/d/a.gdb"), { { QStringLiteral("layer"), QString(257, QLatin1Char('l')) } })
                                      << QStringLiteral("invalid_source_inspect");
        // There are no blanks to trim here, so all 121 characters count.
        QTest::newRow("search of 121 after trimming")
            << path(QStringLiteral("/d/a.gdb"), { { QStringLiteral("search"), QString(121, QLatin1Char('s')) } })
            << QStringLiteral("invalid_source_inspect");
        QTest::newRow("lower-case UTF-8") << path(shp, { { QStringLiteral("encoding"), QStringLiteral("utf-8") } })
                                          << QStringLiteral("invalid_source_encoding");
        // The extension is matched without regard to case, so "a.GDB" falls under the rule for
        // geodatabases.
        QTest::newRow("GB18030 for a GDB in capitals")
            << path(QStringLiteral("/d/a.GDB"), { { QStringLiteral("encoding"), QStringLiteral("GB18030") } })
            << QStringLiteral("gdb_uses_utf8");
        QTest::newRow("BIG5 for a dump") << path(QStringLiteral("/d/a.sql"), { { QStringLiteral("encoding"), QStringLiteral("BIG5") } })
                                         << QStringLiteral("sql_uses_utf8");
        // For a database even "UTF-8" is refused, although that is what it uses: the argument
        // itself is not accepted. A dump, by contrast, may state UTF-8, as a later row shows.
        QTest::newRow("encoding for a database")
            << QVariantMap { { QStringLiteral("postgres"), connection() }, { QStringLiteral("encoding"), QStringLiteral("UTF-8") } }
            << QStringLiteral("postgres_uses_utf8");
        QTest::newRow("encoding for a drawing")
            << path(QStringLiteral("/d/a.dwg"), { { QStringLiteral("encoding"), QStringLiteral("UTF-8") } })
            << QStringLiteral("dwg_uses_embedded_encoding:DWG 编码由文件声明，不接受覆盖");
        // An offset or a layer asks for a page of the layer catalogue, which a single shapefile
        // does not have.
        QTest::newRow("shapefile with offset 5") << path(shp, { { QStringLiteral("offset"), 5 } })
                                                 << QStringLiteral("source_catalog_requires_gdb");
        QTest::newRow("shapefile with a layer") << path(shp, { { QStringLiteral("layer"), QStringLiteral("a") } })
                                                << QStringLiteral("source_catalog_requires_gdb");
        // A limit on its own is not taken as a request for the catalogue, so it does no harm for a
        // shapefile.
        QTest::newRow("shapefile with limit 5 passes") << path(shp, { { QStringLiteral("limit"), 5 } }) << QString();
        QTest::newRow("GB18030 for a shapefile passes")
            << path(shp, { { QStringLiteral("encoding"), QStringLiteral("GB18030") } }) << QString();
        QTest::newRow("UTF-8 for a dump passes")
            << path(QStringLiteral("/d/a.sql"), { { QStringLiteral("encoding"), QStringLiteral("UTF-8") } }) << QString();
        // The largest values still accepted: a limit of 100 and an offset equal to the largest
        // 32-bit int.
        QTest::newRow("limits of the page pass")
            << path(QStringLiteral("/d/a.gdb"), { { QStringLiteral("limit"), 100 }, { QStringLiteral("offset"), 2147483647 } })
            << QString();
        // With 2 blanks before and 3 after, the text has 123 characters, yet it passes because
        // only the 118 left after trimming are measured.
        QTest::newRow("search of 118 with blanks around passes")
            << path(QStringLiteral("/d/a.gdb"), { { QStringLiteral("search"), QStringLiteral("  ") + QString(118, QLatin1Char('s')) + QStringLiteral("   ") } })
            << QString();
    }
    void inspectRefusals()
    {
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, error);
        SourceInspectRequest request;
        QCOMPARE(readSourceInspectRequest(arguments, request), error);
    }

    void inspectRequestsAsTheWorkerSeesThem()
    {
        // The same request is filled three times, so values left from an earlier read would show
        // up in the later checks.
        SourceInspectRequest request;
        QCOMPARE(readSourceInspectRequest(path(QStringLiteral("/d/City.GDB"),
                                              { { QStringLiteral("search"), QStringLiteral("  road ") },
                                                  { QStringLiteral("layer"), QStringLiteral(" Roads") },
                                                  { QStringLiteral("offset"), 20.0 }, { QStringLiteral("limit"), 5 } }),
                     request),
            QString());
        QVERIFY(request.geodatabase && request.wantsCatalog());
        QCOMPARE(request.search, QStringLiteral("road"));
        // Unlike the search text, the layer keeps its leading blank: it names an existing layer,
        // and a trimmed name could fail to match it.
        QCOMPARE(request.layer, QStringLiteral(" Roads"));
        // The offset was given as the double 20.0 and arrives as an int.
        QCOMPARE(request.offset, 20);
        QCOMPARE(request.limit, 5);

        QCOMPARE(readSourceInspectRequest(path(QStringLiteral("/d/a.geojson")), request), QString());
        QVERIFY(!request.wantsCatalog());
        // Without a "limit" key the value is 100, and not the 5 that the previous read stored in
        // this request.
        QCOMPARE(request.limit, 100);

        const QVariantMap secret = connection({ { QStringLiteral("password"), QStringLiteral("hunter2") } });
        QCOMPARE(readSourceInspectRequest({ { QStringLiteral("postgres"), secret } }, request), QString());
        QVERIFY(request.wantsCatalog());
        // A database wants the catalogue without being any of the file kinds, so wantsCatalog()
        // cannot rest on the geodatabase flag alone.
        QVERIFY(!request.geodatabase && !request.drawing && !request.sqlDump);
        QCOMPARE(request.path, QStringLiteral("postgresql://127.0.0.1:5432/gis"));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file has to be
// included below because the Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_GUILESS_MAIN(SourceJobArgumentsTest)
#include "tst_sourcejobarguments.moc"
