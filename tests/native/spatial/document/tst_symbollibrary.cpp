/*
 * Exercises a document's symbol library from the outside: groups, symbols, packs, file imports,
 * queries and exports. A test builds its own document, sends it named commands and judges the
 * returned map by its ok, error and value entries. It then reads the stored lists or the query
 * methods again, because a refused command must also leave the library as it was. Where a state
 * can't come from a command, such as an old-format entry or a library filled in one step, the test
 * writes it straight into the document's resource lists before it acts.
 */
#include "documentfixture.h"
#include "spatial/symbols/symbollibrary.h"
#include "spatial/symbols/symbolmodel.h"
#include "nonregularfiles.h"
#include "testsupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;
using tessary::test::TempFolder;
using namespace Qt::StringLiterals;

namespace {

// A result without an error entry gives an empty string, so comparing with an expected code also
// fails when the command unexpectedly succeeded.
QString errorOf(const QVariantMap &result)
{
    return result.value(u"error"_s).toString();
}

// Starts from blankSymbol, so a test changes just the part it is about. No id is set here; tests
// that need a known or pack-local id insert one themselves.
QVariantMap namedSymbol(const QString &name, const QString &geometry = u"point"_s, const QString &group = u"general"_s)
{
    QVariantMap symbol = blankSymbol(geometry, group);
    symbol.insert(u"name"_s, name);
    return symbol;
}

// Encodes a real PNG in memory, so import tests get decodable pictures without fixture files on
// disk.
QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // A QImage built from a size has uninitialised pixels, so they are filled before encoding.
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The import command is given URL strings, not paths; a bare path would carry no file scheme.
QString fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path).toString();
}

// Owns one document for the length of a test, so no group or symbol leaks from one test, or one
// data row, into the next.
struct LibraryFixture
{
    SpatialDocument document;
    // Bound to document, and therefore declared after it: members are initialised in declaration
    // order.
    SpatialDocumentTestAccess access { document };

    QVariantMap run(const QString &name, const QVariantMap &arguments)
    {
        return document.executeCommand(name, arguments, -1);
    }

    // Returns the list by value, so a result kept from before a command still shows the old state
    // and can be compared with a later call. An unknown kind gives an empty list.
    QVariantList stored(const QString &kind) const { return document.resourceLists().value(kind); }
};

} // namespace

// Qt Test runs the private slots as separate tests. A slot whose name ends in _data fills the
// table for the slot of the same name, which then runs once for each row.
class TestSymbolLibrary : public QObject
{
    Q_OBJECT

private slots:
    // Follows one group through its life: refused names, creation, renaming, a name clash and
    // removal. The id returned by the creation is used in the later steps, so their order matters.
    void groups()
    {
        LibraryFixture f;
        // A name made only of spaces counts as empty.
        QCOMPARE(
            errorOf(f.run(u"spatial.symbol.group.save"_s, { { u"name"_s, u"   "_s } })), u"invalid_symbol_group"_s);
        // The length limit is tested from both sides: 31 characters are refused here, and 30 are
        // accepted in the next step.
        QCOMPARE(errorOf(f.run(u"spatial.symbol.group.save"_s, { { u"name"_s, QString(31, u'组') } })),
            u"invalid_symbol_group"_s);
        const QVariantMap created = f.run(u"spatial.symbol.group.save"_s, { { u"name"_s, QString(30, u'组') } });
        QVERIFY2(created.value(u"ok"_s).toBool(), qPrintable(errorOf(created)));
        const QString id = created.value(u"value"_s).toString();
        QVERIFY(id.startsWith(u"symbol-"_s));
        // The prefix "symbol-" takes 7 characters, which leaves 36, the length of a hyphenated
        // UUID without braces.
        QCOMPARE(id.size(), 43);
        // Saving a group under its own unchanged name must pass, so the check for duplicate names
        // has to leave out the group being saved.
        QVERIFY(f.run(u"spatial.symbol.group.save"_s, { { u"id"_s, id }, { u"name"_s, QString(30, u'组') } })
                    .value(u"ok"_s)
                    .toBool());
        QVERIFY(f.run(u"spatial.symbol.group.save"_s, { { u"id"_s, id }, { u"name"_s, u"Rivers"_s } })
                    .value(u"ok"_s)
                    .toBool());
        // Names clash regardless of letter case: "rivers" is refused because the group above is
        // now called "Rivers".
        QCOMPARE(
            errorOf(f.run(u"spatial.symbol.group.save"_s, { { u"name"_s, u"rivers"_s } })), u"invalid_symbol_group"_s);
        // An id that isn't stored is an error; the command doesn't create a group under it.
        QCOMPARE(errorOf(f.run(u"spatial.symbol.group.save"_s, { { u"id"_s, u"none"_s }, { u"name"_s, u"新"_s } })),
            u"invalid_symbol_group"_s);
        // The upgraded legacy entry "symbol-blue" lives in "general".
        QCOMPARE(errorOf(f.run(u"spatial.symbol.group.remove"_s, { { u"id"_s, u"general"_s } })),
            u"symbol_group_not_empty"_s);
        // The group never received a symbol, so it can go. Removing the same id again then fails
        // because it no longer exists.
        QVERIFY(f.run(u"spatial.symbol.group.remove"_s, { { u"id"_s, id } }).value(u"ok"_s).toBool());
        QCOMPARE(errorOf(f.run(u"spatial.symbol.group.remove"_s, { { u"id"_s, id } })), u"invalid_symbol_group"_s);
    }

    // Group names are refused with control characters or half a surrogate
    // pair, from the command and from an imported pack alike; the library
    // stays as it was.
    void groupNamesOnOneLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("U+0001") << u"河流\u0001"_s;
        QTest::newRow("line break") << u"河\n流"_s;
        QTest::newRow("escape") << u"\u001b[1m河流"_s;
        QTest::newRow("delete") << u"河流\u007f"_s;
        QTest::newRow("lone high surrogate") << u"河流"_s + QChar(0xD83C);
        QTest::newRow("lone low surrogate") << QChar(0xDF0A) + u"河流"_s;
    }
    // Tries each bad name by three routes: creating a group, renaming an existing one and
    // importing a pack.
    void groupNamesOnOneLine()
    {
        QFETCH(QString, name);
        LibraryFixture f;
        const QVariantList groups = f.stored(u"symbolGroups"_s);
        const QVariantList symbols = f.stored(u"symbols"_s);
        QCOMPARE(errorOf(f.run(u"spatial.symbol.group.save"_s, { { u"name"_s, name } })), u"invalid_symbol_group"_s);
        const QVariantMap created = f.run(u"spatial.symbol.group.save"_s, { { u"name"_s, u"河流"_s } });
        QVERIFY2(created.value(u"ok"_s).toBool(), qPrintable(errorOf(created)));
        // Taken after the valid group exists, so the comparisons below also show that the refused
        // rename left that group's name alone.
        const QVariantList withGroup = f.stored(u"symbolGroups"_s);
        QCOMPARE(errorOf(f.run(
                     u"spatial.symbol.group.save"_s, { { u"id"_s, created.value(u"value"_s) }, { u"name"_s, name } })),
            u"invalid_symbol_group"_s);
        QCOMPARE(f.stored(u"symbolGroups"_s), withGroup);

        // Apart from the group name the pack is meant to be importable, and its symbol refers to
        // g1. The refusal must therefore stop the symbol as well as the group.
        QVariantMap symbol = namedSymbol(u"包内"_s, u"line"_s, u"g1"_s);
        symbol.insert(u"id"_s, u"local"_s);
        const QVariantMap pack { { u"version"_s, 1 },
            { u"groups"_s, QVariantList { QVariantMap { { u"id"_s, u"g1"_s }, { u"name"_s, name } } } },
            { u"symbols"_s, QVariantList { symbol } } };
        QCOMPARE(errorOf(f.run(u"spatial.symbol.import"_s, { { u"pack"_s, pack } })), u"invalid_symbol_group"_s);
        QCOMPARE(f.stored(u"symbolGroups"_s), withGroup);
        QCOMPARE(f.stored(u"symbols"_s), symbols);
        // Exactly one group was added over the whole test, the valid one.
        QCOMPARE(withGroup.size(), groups.size() + 1);
    }

    // Covers saving and removing through the symbol commands and through the generic resource
    // commands, including what a removal does to templates that point at the symbol.
    void saveAndRemove()
    {
        LibraryFixture f;
        // An entry that carries an id is taken as a change to a stored symbol, so an unknown id is
        // refused instead of creating a symbol under it.
        QCOMPARE(errorOf(f.run(u"spatial.symbol.save"_s,
                     { { u"entry"_s,
                         [] {
                             QVariantMap s = namedSymbol(u"甲"_s);
                             s.insert(u"id"_s, u"unknown"_s);
                             return s;
                         }() } })),
            u"symbol_not_found"_s);
        QCOMPARE(errorOf(f.run(
                     u"spatial.symbol.save"_s, { { u"entry"_s, namedSymbol(u"甲"_s, u"point"_s, u"nogroup"_s) } })),
            u"invalid_symbol_group"_s);
        // Doubling the blank symbol's first layer gives the smallest symbol with more than one
        // layer. The query summary then reports its sourceKind as composite.
        QVariantMap layered = namedSymbol(u"双层"_s);
        QVariantList layers = symbolLayers(layered);
        layers.append(layers.first());
        setSymbolLayers(layered, layers);
        const QVariantMap saved = f.run(u"spatial.symbol.save"_s, { { u"entry"_s, layered } });
        QVERIFY2(saved.value(u"ok"_s).toBool(), qPrintable(errorOf(saved)));
        const QString id = saved.value(u"value"_s).toString();
        QCOMPARE(f.document.symbolDetails(id).value(u"layers"_s).toList().size(), 2);
        QCOMPARE(f.document.querySymbols({ { u"search"_s, u"双层"_s } })
                     .value(u"items"_s)
                     .toList()
                     .first()
                     .toMap()
                     .value(u"sourceKind"_s)
                     .toString(),
            u"composite"_s);

        // A quick template that uses the symbol loses its reference.
        QVariantList templates = f.stored(u"templates"_s);
        // Guards the first() call below, which must not be made on an empty list.
        QVERIFY(!templates.isEmpty());
        QVariantMap quick = templates.first().toMap();
        quick.insert(u"symbolId"_s, id);
        templates[0] = quick;
        // resourceLists returns a reference to the document's own hash, so this insert changes the
        // live document without passing through a command.
        const_cast<QHash<QString, QVariantList> &>(f.document.resourceLists()).insert(u"templates"_s, templates);
        QVERIFY(f.run(u"spatial.symbol.remove"_s, { { u"id"_s, id } }).value(u"ok"_s).toBool());
        // The template keeps its symbolId key with an empty string. Comparing QVariants shows
        // this, since a missing key would give an invalid QVariant, which is not equal to an empty
        // string.
        QCOMPARE(f.stored(u"templates"_s).first().toMap().value(u"symbolId"_s), QVariant(u""_s));
        QCOMPARE(errorOf(f.run(u"spatial.symbol.remove"_s, { { u"id"_s, id } })), u"symbol_not_found"_s);

        // The generic resource commands hand styled symbols over.
        const QVariantMap viaResource
            = f.run(u"spatial.resource.save"_s, { { u"kind"_s, u"symbols"_s }, { u"entry"_s, namedSymbol(u"乙"_s) } });
        QVERIFY2(viaResource.value(u"ok"_s).toBool(), qPrintable(errorOf(viaResource)));
        const QString second = viaResource.value(u"value"_s).toString();
        // The prefix shows that the generic command gave the entry an id in the symbol library's
        // own form.
        QVERIFY(second.startsWith(u"symbol-"_s));
        QVERIFY(f.run(u"spatial.resource.remove"_s, { { u"kind"_s, u"symbols"_s }, { u"id"_s, second } })
                    .value(u"ok"_s)
                    .toBool());
        QVERIFY(f.document.symbolDetails(second).isEmpty());
    }

    // One old entry that the old conversion would have made invalid must not
    // block the library.
    void brokenLegacyEntry()
    {
        LibraryFixture f;
        QVariantList symbols = f.stored(u"symbols"_s);
        // Holds just an id and a size, so the name and the rest of the style have to come from the
        // upgrade.
        symbols.append(QVariantMap { { u"id"_s, u"legacy-big"_s }, { u"size"_s, 60 } });
        const_cast<QHash<QString, QVariantList> &>(f.document.resourceLists()).insert(u"symbols"_s, symbols);
        const QVariantMap saved = f.run(u"spatial.symbol.save"_s, { { u"entry"_s, namedSymbol(u"丙"_s) } });
        QVERIFY2(saved.value(u"ok"_s).toBool(), qPrintable(errorOf(saved)));
        // The details show the upgraded form: the missing name is filled with a default, and the
        // stored size of 60 is read as 96.
        const QVariantMap legacy = f.document.symbolDetails(u"legacy-big"_s);
        QCOMPARE(legacy.value(u"name"_s).toString(), u"默认样式"_s);
        QCOMPARE(legacy.value(u"style"_s).toMap().value(u"size"_s).toDouble(), 96.0);
        // Stored entries stay in their old form.
        QVERIFY(!f.stored(u"symbols"_s).at(symbols.size() - 1).toMap().contains(u"style"_s));
    }

    // Imports two packs in turn into one library, to check how pack-local ids and group names are
    // mapped onto what is already stored.
    void packs()
    {
        LibraryFixture f;
        const qsizetype before = f.stored(u"symbols"_s).size();
        // A boolean version is refused even though QVariant would convert true to 1, while the
        // string "1" set below is accepted.
        QVariantMap pack { { u"version"_s, true }, { u"groups"_s, QVariantList {} },
            { u"symbols"_s, QVariantList {} } };
        QCOMPARE(errorOf(f.run(u"spatial.symbol.import"_s, { { u"pack"_s, pack } })), u"invalid_symbol_pack"_s);
        pack.insert(u"version"_s, u"1"_s);
        // g1 carries a name the library already has, so it is mapped onto the existing group; g2
        // is new and has no symbols in this pack.
        pack.insert(u"groups"_s,
            QVariantList { QVariantMap { { u"id"_s, u"g1"_s }, { u"name"_s, u"基础符号"_s } },
                QVariantMap { { u"id"_s, u"g2"_s }, { u"name"_s, u"New Group"_s } } });
        QVariantMap symbol = namedSymbol(u"包内"_s, u"line"_s, u"g1"_s);
        symbol.insert(u"id"_s, u"local"_s);
        pack.insert(u"symbols"_s, QVariantList { symbol });
        const QVariantMap imported = f.run(u"spatial.symbol.import"_s, { { u"pack"_s, pack } });
        QVERIFY2(imported.value(u"ok"_s).toBool(), qPrintable(errorOf(imported)));
        // The value counts imported symbols, not groups: this pack brings two groups and one
        // symbol and answers 1.
        QCOMPARE(imported.value(u"value"_s).toLongLong(), 1);
        const QVariantMap added = f.stored(u"symbols"_s).last().toMap();
        // The pack's own id "local" is not kept. The symbol gets a fresh library id, and its
        // groupId changes from g1 to the id of the group with the matching name.
        QVERIFY(added.value(u"id"_s).toString().startsWith(u"symbol-"_s));
        QCOMPARE(added.value(u"groupId"_s).toString(), u"general"_s);
        // Groups without symbols still come in, once; a second import maps
        // onto them up to letter case.
        pack.insert(u"symbols"_s, QVariantList {});
        pack.insert(u"groups"_s, QVariantList { QVariantMap { { u"id"_s, u"x"_s }, { u"name"_s, u"NEW GROUP"_s } } });
        QCOMPARE(f.run(u"spatial.symbol.import"_s, { { u"pack"_s, pack } }).value(u"value"_s).toLongLong(), 0);
        int named = 0;
        // The comparison binds tighter than +=, so each match adds 1. A result of 2 would mean
        // that "NEW GROUP" was stored beside "New Group".
        for (const QVariant &group : f.stored(u"symbolGroups"_s))
            named += group.toMap().value(u"name"_s).toString().toCaseFolded() == u"new group"_s;
        QCOMPARE(named, 1);
        QCOMPARE(f.stored(u"symbols"_s).size(), before + 1);
    }

    // Goes one symbol past the limit and checks that the import is refused as a whole, not cut off
    // at the last symbol that would fit.
    void libraryLimit()
    {
        LibraryFixture f;
        const qsizetype stored = f.stored(u"symbols"_s).size();
        QVariantList symbols;
        // Fills the library up to 2001 in theory. With 3 symbols stored, for instance, the pack
        // holds 1998, and 3 + 1998 = 2001. The export round trip below shows that 2000 are still
        // accepted.
        for (qsizetype i = 0; i < 2001 - stored; ++i) {
            QVariantMap symbol = namedSymbol(u"批量%1"_s.arg(i));
            symbol.insert(u"id"_s, u"s%1"_s.arg(i));
            symbol.insert(u"groupId"_s, u"g"_s);
            symbols.append(symbol);
        }
        const QVariantMap pack { { u"version"_s, 1 },
            { u"groups"_s, QVariantList { QVariantMap { { u"id"_s, u"g"_s }, { u"name"_s, u"批量"_s } } } },
            { u"symbols"_s, symbols } };
        QCOMPARE(errorOf(f.run(u"spatial.symbol.import"_s, { { u"pack"_s, pack } })), u"symbol_limit"_s);
        QCOMPARE(f.stored(u"symbols"_s).size(), stored);
    }

    // Runs the refused selections first against an unchanged library, then one mixed selection
    // that succeeds. The final checks use positions counted from before, so they rely on the
    // refusals having stored nothing.
    void importFiles()
    {
        LibraryFixture f;
        TempFolder folder;
        // The upper-case extensions here and in PACK.JSON check that file types are recognised
        // whatever the letter case.
        const QString png = folder.writeFile(u"旗帜.PNG"_s, pngBytes(40, 30));
        // Nothing stands before the extension in this name. The import below answers
        // invalid_symbol although the content is a proper PNG.
        const QString dotOnly = folder.writeFile(u".png"_s, pngBytes(4, 4));
        const QString text = folder.writeFile(u"notes.txt"_s, "hello");
        const QString svg = folder.writeFile(u"圆.svg"_s,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><circle cx=\"5\" cy=\"5\" r=\"4\" "
            "fill=\"#ff0000\"/></svg>");
        const QVariantMap pack { { u"version"_s, 1 },
            { u"groups"_s, QVariantList { QVariantMap { { u"id"_s, u"g"_s }, { u"name"_s, u"包"_s } } } },
            { u"symbols"_s, QVariantList { [] {
                 QVariantMap s = namedSymbol(u"包符号"_s, u"polygon"_s, u"g"_s);
                 s.insert(u"id"_s, u"p"_s);
                 return s;
             }() } } };
        const QString json = folder.writeFile(u"PACK.JSON"_s, QJsonDocument::fromVariant(pack).toJson());

        QCOMPARE(errorOf(f.run(u"spatial.symbol.importFiles"_s, { { u"files"_s, QStringList {} } })),
            u"symbol_file_error"_s);
        // The picture itself is importable; it is the list of 257 entries that is refused.
        QCOMPARE(errorOf(f.run(u"spatial.symbol.importFiles"_s, { { u"files"_s, QStringList(257, fileUrl(png)) } })),
            u"symbol_file_error"_s);
        const qsizetype before = f.stored(u"symbols"_s).size();
        // The good picture comes first and the unsupported file second, so an unchanged count
        // proves that a failure late in the selection undoes or prevents the whole import.
        QCOMPARE(errorOf(f.run(
                     u"spatial.symbol.importFiles"_s, { { u"files"_s, QStringList { fileUrl(png), fileUrl(text) } } })),
            u"invalid_symbol_pack"_s);
        QCOMPARE(f.stored(u"symbols"_s).size(), before);
        QCOMPARE(errorOf(f.run(u"spatial.symbol.importFiles"_s, { { u"files"_s, QStringList { fileUrl(dotOnly) } } })),
            u"invalid_symbol"_s);
        QCOMPARE(errorOf(f.run(u"spatial.symbol.importFiles"_s,
                     { { u"files"_s, QStringList { fileUrl(png) } }, { u"groupId"_s, u"nowhere"_s } })),
            u"invalid_symbol_group"_s);
        // A URL that isn't a local file is refused as a file error; nothing is fetched.
        QCOMPARE(errorOf(f.run(u"spatial.symbol.importFiles"_s,
                     { { u"files"_s, QStringList { u"https://example.invalid/a.png"_s } } })),
            u"symbol_file_error"_s);

        // Without "custom", pictures go into the group named 我的符号.
        QVariantList groups = f.stored(u"symbolGroups"_s);
        // Changes just the id of the custom group to "mine" and keeps its name, so the import can
        // find it by name alone. toMap returns a copy, which is why the changed map is assigned
        // back to the list element.
        for (QVariant &group : groups) {
            QVariantMap map = group.toMap();
            if (map.value(u"id"_s) == u"custom"_s)
                map.insert(u"id"_s, u"mine"_s);
            group = map;
        }
        const_cast<QHash<QString, QVariantList> &>(f.document.resourceLists()).insert(u"symbolGroups"_s, groups);
        const QVariantMap result = f.run(u"spatial.symbol.importFiles"_s,
            { { u"files"_s, QStringList { fileUrl(json), fileUrl(png), fileUrl(svg) } },
                { u"geometry"_s, u"point"_s } });
        QVERIFY2(result.value(u"ok"_s).toBool(), qPrintable(errorOf(result)));
        // Two pictures and one symbol from the pack make 3.
        QCOMPARE(result.value(u"value"_s).toLongLong(), 3);
        const QVariantList symbols = f.stored(u"symbols"_s);
        // Pictures are stored ahead of pack symbols, whatever the order of the selection. The JSON
        // file was listed first, yet its symbol lands at before + 2, after the PNG and the SVG.
        const QVariantMap picture = symbols.at(before).toMap();
        // The symbol is named after the file without its extension: 旗帜.PNG becomes 旗帜.
        QCOMPARE(picture.value(u"name"_s).toString(), u"旗帜"_s);
        QCOMPARE(picture.value(u"groupId"_s).toString(), u"mine"_s);
        QCOMPARE(picture.value(u"tags"_s).toStringList(), QStringList { u"导入"_s });
        QCOMPARE(picture.value(u"source"_s).toMap().value(u"kind"_s).toString(), u"image"_s);
        QCOMPARE(symbols.at(before + 1).toMap().value(u"source"_s).toMap().value(u"kind"_s).toString(), u"svg"_s);
        QCOMPARE(symbols.at(before + 2).toMap().value(u"name"_s).toString(), u"包符号"_s);
    }

    void importSizeLimits()
    {
        LibraryFixture f;
        TempFolder folder;
        // Two packs of 6 MiB each (mostly white space): the second is over.
        const QByteArray six
            = QByteArray("{\"version\":1,\"groups\":[],\"symbols\":[]}") + QByteArray(6 * 1024 * 1024, ' ');
        const QString a = folder.writeFile(u"a.json"_s, six);
        const QString b = folder.writeFile(u"b.json"_s, six);
        QCOMPARE(
            errorOf(f.run(u"spatial.symbol.importFiles"_s, { { u"files"_s, QStringList { fileUrl(a), fileUrl(b) } } })),
            u"symbol_file_error"_s);
        // 9 MiB passes the library's 10 MiB and stops at the picture import's 8.
        const QString nine = folder.writeFile(u"nine.png"_s, QByteArray(9 * 1024 * 1024, 'x'));
        QCOMPARE(errorOf(f.run(u"spatial.symbol.importFiles"_s, { { u"files"_s, QStringList { fileUrl(nine) } } })),
            u"symbol_file_error"_s);
    }

    // Checks how paging arguments are clamped, how searches match and how page offsets are worked
    // out, on a library large enough for several pages.
    void queries()
    {
        LibraryFixture f;
        QVariantMap tagged = namedSymbol(u"Canal Line"_s, u"line"_s);
        tagged.insert(u"tags"_s, QStringList { u"运河专用"_s });
        QVERIFY(f.run(u"spatial.symbol.save"_s, { { u"entry"_s, tagged } }).value(u"ok"_s).toBool());
        for (int i = 0; i < 300; ++i)
            QVERIFY(f.run(u"spatial.symbol.save"_s, { { u"entry"_s, namedSymbol(u"q%1"_s.arg(i)) } })
                        .value(u"ok"_s)
                        .toBool());

        // A limit of 0 is raised to 1 and one of 1000 is lowered to 100; a negative offset becomes
        // 0.
        QCOMPARE(f.document.querySymbols({}, 0, 0).value(u"items"_s).toList().size(), 1);
        QCOMPARE(f.document.querySymbols({}, 0, 1000).value(u"items"_s).toList().size(), 100);
        QCOMPARE(f.document.querySymbols({}, -5, 1).value(u"offset"_s).toInt(), 0);
        // The search text is trimmed and also looks at tags: this word appears in the tag, not in
        // the name "Canal Line".
        const QVariantMap river = f.document.querySymbols({ { u"search"_s, u"  运河专用 "_s } });
        QCOMPARE(river.value(u"total"_s).toInt(), 1);
        QCOMPARE(f.document.querySymbols({ { u"search"_s, u"CANAL"_s } }).value(u"total"_s).toInt(), 1);
        // Words separated by a space may match in different places. Here 运河 is found in the tag,
        // while "line" is not part of it.
        QCOMPARE(f.document.querySymbols({ { u"search"_s, u"line 运河"_s } }).value(u"total"_s).toInt(), 1);
        const int total = f.document.querySymbols({}).value(u"total"_s).toInt();
        // A page that reaches the last symbol answers -1 as nextOffset, the sign that nothing
        // follows. An offset past the end gives the same, with no items but still the true total.
        const QVariantMap last = f.document.querySymbols({}, total - 1, 100);
        QCOMPARE(last.value(u"nextOffset"_s).toLongLong(), -1);
        const QVariantMap past = f.document.querySymbols({}, total + 5, 100);
        QVERIFY(past.value(u"items"_s).toList().isEmpty());
        QCOMPARE(past.value(u"total"_s).toInt(), total);
        QCOMPARE(past.value(u"nextOffset"_s).toLongLong(), -1);

        // Offset 250 with a limit of 1 picks the symbol at index 250 of the filtered list. With
        // pages of 100 it belongs to the page that starts at 250 / 100 * 100 = 200 in whole-number
        // division.
        const QVariantMap q = f.document.querySymbols({ { u"search"_s, u"q"_s } }, 250, 1);
        const QString the251st = q.value(u"items"_s).toList().first().toMap().value(u"id"_s).toString();
        QCOMPARE(f.document.symbolPageOffset(the251st, { { u"search"_s, u"q"_s } }), 200);
        // An id that isn't found leads to the first page.
        QCOMPARE(f.document.symbolPageOffset(u"nope"_s), 0);

        const QVariantMap green
            = f.document.querySymbols({ { u"search"_s, u"绿色边界"_s } }).value(u"items"_s).toList().first().toMap();
        QCOMPARE(green.value(u"geometry"_s).toString(), u"polygon"_s);
        QCOMPARE(green.value(u"groupId"_s).toString(), u"general"_s);
        QCOMPARE(green.value(u"sourceKind"_s).toString(), u"basic"_s);
        // Starts at -1, so a missing group can't pass for a group with no symbols.
        int generalCount = -1;
        for (const QVariant &group : f.document.symbolGroups()) {
            if (group.toMap().value(u"id"_s) == u"general"_s)
                generalCount = group.toMap().value(u"count"_s).toInt();
        }
        // The count shown for a group must agree with what a query filtered by that group finds.
        QCOMPARE(generalCount, f.document.querySymbols({ { u"groupId"_s, u"general"_s } }).value(u"total"_s).toInt());
    }

    // The reads keep what they need of the library between calls: a saved,
    // renamed or removed symbol and a library put in place whole show in
    // the next read, in pages, details and group counts alike.
    void readsFollowEveryChange()
    {
        LibraryFixture f;
        // Both helpers ask the document again at each call, so they show what a reader would get
        // at that moment.
        const auto total = [&](const QString &search) {
            return f.document.querySymbols({ { u"search"_s, search } }).value(u"total"_s).toInt();
        };
        const auto generalCount = [&] {
            for (const QVariant &group : f.document.symbolGroups()) {
                if (group.toMap().value(u"id"_s) == u"general"_s)
                    return group.toMap().value(u"count"_s).toInt();
            }
            return -1;
        };
        // These first reads matter: they let the document keep its data before the first change,
        // so that stale data would show up in the checks that follow.
        QCOMPARE(total(u"Harbour"_s), 0);
        const int general = generalCount();
        const QVariantMap saved = f.run(u"spatial.symbol.save"_s, { { u"entry"_s, namedSymbol(u"Harbour"_s) } });
        QVERIFY2(saved.value(u"ok"_s).toBool(), qPrintable(errorOf(saved)));
        const QString id = saved.value(u"value"_s).toString();
        QCOMPARE(total(u"harbour"_s), 1);
        QCOMPARE(generalCount(), general + 1);
        QCOMPARE(f.document.symbolDetails(id).value(u"name"_s), QVariant(u"Harbour"_s));

        // The details carry the symbol's id, so saving the altered map replaces the stored symbol
        // instead of adding a second one.
        QVariantMap renamed = f.document.symbolDetails(id);
        renamed.insert(u"name"_s, u"Lighthouse"_s);
        renamed.insert(u"geometry"_s, u"point"_s);
        QVERIFY(f.run(u"spatial.symbol.save"_s, { { u"entry"_s, renamed } }).value(u"ok"_s).toBool());
        QCOMPARE(total(u"Harbour"_s), 0);
        QCOMPARE(total(u"Lighthouse"_s), 1);
        QCOMPARE(f.document.symbolDetails(id).value(u"name"_s), QVariant(u"Lighthouse"_s));

        QVERIFY(f.run(u"spatial.symbol.remove"_s, { { u"id"_s, id } }).value(u"ok"_s).toBool());
        QCOMPARE(total(u"Lighthouse"_s), 0);
        QVERIFY(f.document.symbolDetails(id).isEmpty());
        QCOMPARE(generalCount(), general);

        // A whole library put in place, as a project opening does.
        QVariantMap only = namedSymbol(u"Only"_s);
        only.insert(u"id"_s, u"symbol-only"_s);
        f.access.setResourceList(u"symbols"_s, QVariantList { only });
        QCOMPARE(f.document.querySymbols({}).value(u"total"_s).toInt(), 1);
        QCOMPARE(f.document.symbolDetails(u"symbol-only"_s).value(u"name"_s), QVariant(u"Only"_s));
        // namedSymbol places the symbol in the general group by default, so the count of 1 shows
        // that group counts follow the replaced list too.
        QCOMPARE(generalCount(), 1);
    }

    void exportFailuresKeepTheOldFile()
    {
        LibraryFixture f;
        TempFolder folder;
        const QString target = folder.writeFile(u"old.json"_s, "old content");
        const QByteArray digest = QCryptographicHash::hash("old content", QCryptographicHash::Sha256);
        // Tries three targets that can't take a file: a URL that isn't local, a path in a folder
        // that doesn't exist, and a folder itself. They share one error code.
        QCOMPARE(f.document.exportSymbols(QUrl(u"https://example.invalid/pack.json"_s)).value(u"error"_s).toString(),
            u"symbol_file_error"_s);
        QCOMPARE(f.document.exportSymbols(QUrl::fromLocalFile(folder.filePath(u"missing/pack.json"_s)))
                     .value(u"error"_s)
                     .toString(),
            u"symbol_file_error"_s);
        QCOMPARE(f.document.exportSymbols(QUrl::fromLocalFile(folder.path())).value(u"error"_s).toString(),
            u"symbol_file_error"_s);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256), digest);
    }

    // A pack is never written over a named pipe, a device node or a link to
    // a pipe, and a NUL in the URL's path does not cut it to "exp".
    void exportRefusesSpecialTargets_data()
    {
        QTest::addColumn<QString>("kind");
        for (const QString &kind : tessary::test::nonRegularFileKinds())
            QTest::newRow(qPrintable(kind)) << kind;
        // An empty kind marks the row that tests the URL; the other rows carry the sort of special
        // file to create.
        QTest::newRow("%00 in the name") << QString();
    }
    void exportRefusesSpecialTargets()
    {
        QFETCH(QString, kind);
        LibraryFixture f;
        TempFolder folder;
        const QString target = folder.filePath(u"exp.json"_s);
        // QSKIP ends just the current row, so one kind the system won't create doesn't hide the
        // results of the others.
        if (!kind.isEmpty() && !tessary::test::makeNonRegularFile(target, kind))
            QSKIP("the system refuses to make this non-regular file");
        // The %00 is appended to the URL's text so that it is parsed as an encoded NUL.
        // QUrl::fromLocalFile would take the percent sign literally and encode it as %25.
        const QUrl url = kind.isEmpty() ? QUrl(QUrl::fromLocalFile(folder.path()).toString() + u"/exp%00.json"_s)
                                        : QUrl::fromLocalFile(target);
        const QVariantMap answer = f.document.exportSymbols(url);
        QCOMPARE(answer.value(u"ok"_s).toBool(), false);
        QCOMPARE(answer.value(u"error"_s).toString(), u"symbol_file_error"_s);
        // In the NUL row the folder must stay empty, since a path cut short would leave a file
        // "exp". QDir::System makes special files count as well. In the other rows the target must
        // still be of the kind that was made, neither replaced nor turned into a regular file.
        if (kind.isEmpty())
            QCOMPARE(
                QDir(folder.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), QStringList());
        else
            QVERIFY(tessary::test::isNonRegularFile(target, kind));
    }

    // Export, check against the published pack schema with an independent
    // validator, import into a fresh document: the same symbols come back.
    void exportRoundTrip_data()
    {
        QTest::addColumn<int>("extra");
        QTest::newRow("seeded library") << 0;
        // -1 is a marker, not an amount: the test turns it into the number still needed to reach
        // 2000.
        QTest::newRow("2000 symbols") << -1;
    }

    void exportRoundTrip()
    {
        QFETCH(int, extra);
        LibraryFixture f;
        TempFolder folder;
        // With 3 seeded symbols, for example, the marker row adds 1997.
        const int add = extra < 0 ? 2000 - int(f.stored(u"symbols"_s).size()) : extra;
        QVariantList symbols = f.stored(u"symbols"_s);
        // Alternates the geometry, polygon for even and line for odd numbers, so both go through
        // the export.
        for (int i = 0; i < add; ++i) {
            QVariantMap symbol = namedSymbol(u"导出%1"_s.arg(i), i % 2 ? u"line"_s : u"polygon"_s);
            // The list is written directly into the document, so no save command gives these
            // entries their ids.
            symbol.insert(u"id"_s, newSymbolId());
            symbols.append(symbol);
        }
        const_cast<QHash<QString, QVariantList> &>(f.document.resourceLists()).insert(u"symbols"_s, symbols);
        const QString target = folder.filePath(u"pack.json"_s);
        const QVariantMap exported = f.document.exportSymbols(QUrl::fromLocalFile(target));
        QVERIFY2(exported.value(u"ok"_s).toBool(), qPrintable(exported.value(u"error"_s).toString()));
        QCOMPARE(exported.value(u"count"_s).toInt(), symbols.size());

        // The validator runs in another process and reads files, so the schema is written out
        // beside the pack.
        const QString schema
            = folder.writeFile(u"schema.json"_s, QJsonDocument::fromVariant(symbolPackSchema()).toJson());
        QProcess python;
        // With -c, sys.argv[0] is "-c" itself, so the schema path is argv[1] and the pack path
        // argv[2].
        python.start(u"/usr/bin/python3"_s,
            { u"-c"_s,
                u"import json,sys,jsonschema\n"
                "jsonschema.validate(json.load(open(sys.argv[2])), json.load(open(sys.argv[1])))\n"_s,
                schema, target });
        // Two minutes instead of QProcess's default of 30 seconds, as the larger row validates
        // 2000 symbols.
        QVERIFY(python.waitForFinished(120000));
        // A failed validation raises an uncaught Python exception, which gives a non-zero exit
        // code; its traceback becomes the failure message.
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());

        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QVariantMap pack = QJsonDocument::fromJson(file.readAll()).toVariant().toMap();
        QVERIFY(QString::fromUtf8(QFile(target).fileName().toUtf8()).endsWith(u"pack.json"_s));
        LibraryFixture fresh;
        // The fresh document's own symbols are cleared first. Otherwise they would push 2000
        // imported ones over the limit and shift the indexes compared below.
        const_cast<QHash<QString, QVariantList> &>(fresh.document.resourceLists())
            .insert(u"symbols"_s, QVariantList {});
        const QVariantMap imported = fresh.run(u"spatial.symbol.import"_s, { { u"pack"_s, pack } });
        QVERIFY2(imported.value(u"ok"_s).toBool(), qPrintable(errorOf(imported)));
        QCOMPARE(imported.value(u"value"_s).toLongLong(), symbols.size());
        const QVariantList back = fresh.stored(u"symbols"_s);
        for (qsizetype i = 0; i < symbols.size(); ++i) {
            QVariantMap expected;
            QString error;
            // Seeded entries may still be in the old form, so the expected value passes through
            // the same upgrade and normalisation before it is compared.
            QVERIFY(normalizeSymbol(upgradeSymbolEntry(symbols.at(i).toMap()), expected, error));
            QVariantMap actual = back.at(i).toMap();
            // The import gives symbols new ids and maps their groups, so these two keys may
            // differ; everything else must be equal, in the same order.
            for (const QString &key : { u"id"_s, u"groupId"_s }) {
                expected.remove(key);
                actual.remove(key);
            }
            QCOMPARE(actual, expected);
        }
    }
};

// Generates main with an application object and runs the class. The moc output is included after
// it because a class with Q_OBJECT declared in a .cpp file needs its meta-object code compiled in
// the same unit.
QTEST_MAIN(TestSymbolLibrary)
#include "tst_symbollibrary.moc"
