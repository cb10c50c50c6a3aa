/*
 * Checks the spatial command table, the catalogue published from it, and the name rules that give
 * each command its effect, risk and exemptions. One test compares the catalogue with a golden JSON
 * file, others hold table, catalogue and lookup against each other, and the hand-written name sets
 * in this file serve as a second, independent statement of the derived flags. The rule functions
 * are also called directly, with invented names, to fix their letter case and matching order. A
 * final pair covers looking up an entry by id in a list. The tests share only constants, so they
 * do not depend on each other's order.
 */
#include "spatial/commands/commandcatalog.h"
#include "spatial/commands/commandclasses.h"
#include "spatial/commands/commanddefinition.h"
#include "spatial/commands/resourceentries.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tessary::spatial;

namespace {

QString goldenPath()
{
    return QDir(tessary::test::testDataDir()).filePath(u"commands/catalog.json"_s);
}

// Scans the published catalogue and returns the first entry with this exact name. An unknown name
// gives an empty map, so a caller reads empty strings and invalid variants from it and its
// comparisons against real values fail without a crash.
QVariantMap entryNamed(const QString &name)
{
    for (const QVariant &entry : commandCatalog()) {
        if (entry.toMap().value(u"name"_s).toString() == name)
            return entry.toMap();
    }
    return {};
}

// The 25 commands that read or write files, databases or background jobs.
const QSet<QString> externalIoCommands {
    u"spatial.project.create"_s,
    u"spatial.project.open"_s,
    u"spatial.project.restore"_s,
    u"spatial.project.save"_s,
    u"spatial.project.activate"_s,
    u"spatial.project.rename"_s,
    u"spatial.project.backup"_s,
    u"spatial.project.cancel"_s,
    u"spatial.source.inspect"_s,
    u"spatial.source.reproject.inspect"_s,
    u"spatial.source.reproject"_s,
    u"spatial.source.excel.preview"_s,
    u"spatial.source.load"_s,
    u"spatial.source.attach"_s,
    u"spatial.source.styles.attach"_s,
    u"spatial.source.fields.attach"_s,
    u"spatial.source.attributes.attach"_s,
    u"spatial.source.cancel"_s,
    u"spatial.source.export"_s,
    u"spatial.source.part"_s,
    u"spatial.external.import"_s,
    u"spatial.feature.export"_s,
    u"spatial.attributes.export"_s,
    u"spatial.symbol.import"_s,
    u"spatial.symbol.importFiles"_s,
};

// The 15 commands that change only the session's view of the document.
const QSet<QString> sessionStateCommands {
    u"spatial.project.view"_s,
    u"spatial.attributes.selection"_s,
    u"spatial.node.select"_s,
    u"spatial.tree.select"_s,
    u"spatial.selection.set"_s,
    u"spatial.selection.region"_s,
    u"spatial.selection.region.attach"_s,
    u"spatial.selection.region.cancel"_s,
    u"spatial.tool.choose"_s,
    u"spatial.display.setThreshold"_s,
    u"spatial.tree.toggle"_s,
    u"spatial.tree.collapseAll"_s,
    u"spatial.selection.copy"_s,
    u"spatial.selection.cut"_s,
    u"spatial.selection.delete"_s,
};

// The 21 commands confirmed every time.
const QSet<QString> highRiskCommands {
    u"spatial.layer.update"_s,
    u"spatial.layer.nameField"_s,
    u"spatial.business.records.applyPage"_s,
    u"spatial.business.records.ensure"_s,
    u"spatial.business.table.save"_s,
    u"spatial.attributes.deleteSelected"_s,
    u"spatial.attributes.fields.apply"_s,
    u"spatial.attributes.template.replace"_s,
    u"spatial.group.delete"_s,
    u"spatial.layer.delete"_s,
    u"spatial.selection.delete"_s,
    u"spatial.attributes.field.remove"_s,
    u"spatial.resource.remove"_s,
    u"spatial.quickTemplate.category.remove"_s,
    u"spatial.symbol.remove"_s,
    u"spatial.symbol.group.remove"_s,
    u"spatial.business.table.remove"_s,
    u"spatial.business.table.category.remove"_s,
    u"spatial.business.record.remove"_s,
    u"spatial.attributeTemplate.remove"_s,
    u"spatial.attributeTemplate.category.remove"_s,
};

// Commands whose mutating flag must be false; every other entry must have it true. All five are
// also in externalIoCommands, so the flag cannot be derived from the effect alone:
// spatial.source.export is external_io too, yet counts as mutating.
const QSet<QString> readOnlyCommands {
    u"spatial.source.inspect"_s,
    u"spatial.source.excel.preview"_s,
    u"spatial.source.reproject.inspect"_s,
    u"spatial.attributes.export"_s,
    u"spatial.feature.export"_s,
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the rows for the slot
// of the same name without that ending. The column names and types there must match the QFETCH
// lines of its partner, since they are paired at run time and not by the compiler.
class TestCommandCatalog : public QObject
{
    Q_OBJECT
private slots:
    // The published catalogue against the command tables as written down
    // for the protocol, entry by entry so that a failure names the command
    // that drifted: order, name, version, description, the derived flags,
    // the argument names, the simple type of each argument where the table
    // states one, the required arguments and the alternatives. The golden
    // file was written from those tables, not from this code.
    void matchesGoldenFile()
    {
        QFile file(goldenPath());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(goldenPath()));
        // Text that does not parse as a JSON array ends up as an empty array here, which the size
        // comparison below then reports.
        const QJsonArray expected = QJsonDocument::fromJson(file.readAll()).array();
        const QVariantList actual = commandCatalog();
        // Must come before the loop, which uses the same index on both lists. A failed check
        // leaves the test function, so actual.at(i) is not reached with an index past the end.
        QCOMPARE(actual.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const QJsonObject want = expected.at(i).toObject();
            const QVariantMap got = actual.at(i).toMap();
            const QString name = want.value(u"name"_s).toString();
            const auto where = [&](const QString &what) { return qPrintable(u"%1: %2"_s.arg(name, what)); };
            // The name is compared before the other fields, so an inserted, missing or moved
            // command shows up as the wrong name at this position and not as a puzzling difference
            // in version or description.
            QVERIFY2(got.value(u"name"_s).toString() == name,
                qPrintable(u"entry %1 is %2, expected %3"_s.arg(i).arg(got.value(u"name"_s).toString(), name)));
            QVERIFY2(got.value(u"actionId"_s).toString() == name, where(u"actionId"_s));
            QVERIFY2(got.value(u"kind"_s).toString() == u"business_capability"_s, where(u"kind"_s));
            QVERIFY2(got.value(u"version"_s).toInt() == want.value(u"version"_s).toInt(), where(u"version"_s));
            QVERIFY2(got.value(u"description"_s).toString() == want.value(u"description"_s).toString(),
                where(u"description"_s));
            for (const QString &key : { u"effect"_s, u"risk"_s, u"confirmation"_s })
                QVERIFY2(got.value(key).toString() == want.value(key).toString(), where(key));
            QVERIFY2(got.value(u"mutating"_s).toBool() == want.value(u"mutating"_s).toBool(), where(u"mutating"_s));

            const QVariantMap schema = got.value(u"inputSchema"_s).toMap();
            QVERIFY2(schema.value(u"type"_s).toString() == u"object"_s, where(u"inputSchema type"_s));
            // Compared as a variant and not through toBool(), because a missing key would also
            // turn into false. An absent additionalProperties stays an invalid variant and fails.
            QVERIFY2(schema.value(u"additionalProperties"_s) == QVariant(false), where(u"additionalProperties"_s));
            const QVariantMap properties = schema.value(u"properties"_s).toMap();
            const QJsonObject arguments = want.value(u"arguments"_s).toObject();
            // Both key lists come out sorted, so this checks for the same set of argument names
            // whatever order the table or the golden file uses.
            QVERIFY2(properties.keys() == arguments.keys(),
                qPrintable(u"%1: arguments %2, expected %3"_s.arg(
                    name, properties.keys().join(u", "_s), arguments.keys().join(u", "_s))));
            // A golden argument value has three forms: null means only the name is checked, an
            // empty string means the schema must be empty, and other text is the expected type.
            // The null test has to come first, because null also reads as an empty string and
            // would otherwise demand an empty schema.
            for (auto it = arguments.begin(); it != arguments.end(); ++it) {
                if (it.value().isNull())
                    continue; // a schema another part of the protocol owns
                const QVariantMap property = properties.value(it.key()).toMap();
                if (it.value().toString().isEmpty())
                    QVERIFY2(property.isEmpty(), where(u"%1 accepts any value"_s.arg(it.key())));
                else
                    QVERIFY2(property.value(u"type"_s).toString() == it.value().toString(),
                        where(u"type of %1"_s.arg(it.key())));
            }
            // The order of required arguments carries no meaning, so both lists are sorted before
            // they are compared.
            QStringList required = schema.value(u"required"_s).toStringList();
            QStringList wantRequired = want.value(u"required"_s).toVariant().toStringList();
            required.sort();
            wantRequired.sort();
            // The list comparison cannot notice a missing key, since that also reads as an empty
            // list. A command without required arguments must still publish the key with an empty
            // list.
            QVERIFY2(schema.contains(u"required"_s), where(u"required present"_s));
            QVERIFY2(required == wantRequired, where(u"required"_s));
            // When neither side has oneOf, the first comparison is still false: the absent variant
            // becomes a JSON null, while the absent golden key is undefined. The second half
            // accepts exactly that case; if only one side has the key, the check fails.
            QVERIFY2(QJsonValue::fromVariant(schema.value(u"oneOf"_s)) == want.value(u"oneOf"_s)
                    || (!schema.contains(u"oneOf"_s) && !want.contains(u"oneOf"_s)),
                where(u"oneOf"_s));
        }
    }

    // Tests the rules the table must keep by itself, without the golden file: unique prefixed
    // names, versions from 1 up, a description, and well-formed argument schemas. It then confirms
    // that the catalogue follows the table one to one. Adding or removing a command means changing
    // the count here as well as the golden file.
    void tableShape()
    {
        const QList<CommandDefinition> &table = commandDefinitions();
        QCOMPARE(table.size(), 109);
        QSet<QString> names;
        for (const CommandDefinition &definition : table) {
            const QString name = QString::fromLatin1(definition.name);
            QVERIFY2(name.startsWith("spatial."_L1), qPrintable(name));
            // Lookup goes by name alone, so a second definition with the same name could not be
            // told apart from the first.
            QVERIFY2(!names.contains(name), qPrintable(u"duplicate "_s + name));
            names.insert(name);
            QVERIFY2(definition.version >= 1, qPrintable(name));
            QVERIFY2(!QString::fromUtf8(definition.description).isEmpty(), qPrintable(name));
            // A required argument that is not among the properties could never be supplied,
            // because the published schema sets additionalProperties to false.
            for (const QString &required : definition.required)
                QVERIFY2(definition.properties.contains(required), qPrintable(name + u' ' + required));
            // The dispatcher's top-level type check reads "type" as one name
            // or a list; every other shape would slip through unchecked.
            for (auto it = definition.properties.cbegin(); it != definition.properties.cend(); ++it) {
                // An argument without a type gives an invalid variant here, which is allowed; such
                // an argument is not restricted by type.
                const QVariant type = it.value().toMap().value(u"type"_s);
                QVERIFY2(
                    !type.isValid() || type.typeId() == QMetaType::QString || type.typeId() == QMetaType::QStringList,
                    qPrintable(name + u' ' + it.key()));
            }
        }
        // Pins both ends of the table, as its order is also the published order.
        QCOMPARE(QString::fromLatin1(table.first().name), u"spatial.project.create"_s);
        QCOMPARE(QString::fromLatin1(table.last().name), u"spatial.coordinates.setDisplay"_s);
        // The same list backs the catalogue, one entry per definition, in order.
        const QVariantList catalog = commandCatalog();
        QCOMPARE(catalog.size(), table.size());
        for (qsizetype i = 0; i < table.size(); ++i)
            QCOMPARE(catalog.at(i).toMap().value(u"name"_s).toString(), QString::fromLatin1(table.at(i).name));
    }

    // Versions written out by hand for a sample of commands. Raising one of these in the table
    // means raising it here and in the golden file too.
    void versions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("version");
        QTest::newRow("source.load") << u"spatial.source.load"_s << 15;
        QTest::newRow("source.inspect") << u"spatial.source.inspect"_s << 7;
        QTest::newRow("coordinates.setDisplay") << u"spatial.coordinates.setDisplay"_s << 3;
        QTest::newRow("layer.create") << u"spatial.layer.create"_s << 5;
        QTest::newRow("feature.export") << u"spatial.feature.export"_s << 4;
        QTest::newRow("attributes.field.save") << u"spatial.attributes.field.save"_s << 2;
        QTest::newRow("attributes.field.remove") << u"spatial.attributes.field.remove"_s << 1;
        QTest::newRow("attributes.template.replace") << u"spatial.attributes.template.replace"_s << 3;
        QTest::newRow("selection.delete") << u"spatial.selection.delete"_s << 2;
        QTest::newRow("project.create") << u"spatial.project.create"_s << 1;
    }

    void versions()
    {
        QFETCH(QString, name);
        QFETCH(int, version);
        const CommandDefinition *definition = findCommandDefinition(name);
        // Ends the test on an unknown name, before the pointer is dereferenced on the next line.
        QVERIFY(definition);
        QCOMPARE(definition->version, version);
        const QVariant published = entryNamed(name).value(u"version"_s);
        // The stored type is checked on its own because toInt() would also accept a text such as
        // "15" or a floating-point number.
        QCOMPARE(published.typeId(), QMetaType::Int);
        QCOMPARE(published.toInt(), version);
    }

    // A name must match in full: no folding of letter case, no match on a prefix, no trimming of
    // spaces. The first and last names are shown to be found or refused exactly as typed, and an
    // empty name gives a null pointer like any other unknown one.
    void lookupIsExact_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        QTest::newRow("known") << u"spatial.layer.create"_s << true;
        QTest::newRow("last") << u"spatial.coordinates.setDisplay"_s << true;
        QTest::newRow("other case") << u"spatial.Layer.create"_s << false;
        QTest::newRow("prefix only") << u"spatial.layer"_s << false;
        QTest::newRow("trailing space") << u"spatial.layer.create "_s << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("files module") << u"files.import"_s << false;
    }

    void lookupIsExact()
    {
        QFETCH(QString, name);
        QFETCH(bool, found);
        const CommandDefinition *definition = findCommandDefinition(name);
        QCOMPARE(definition != nullptr, found);
        // Rows that expect no match have a null pointer here, so the name is read back only when
        // something was found.
        if (definition)
            QCOMPARE(QString::fromLatin1(definition->name), name);
    }

    // Every entry's derived fields follow from its name.
    void derivedFieldsOfEveryEntry()
    {
        // These counters record how many catalogue entries matched each name set, for the totals
        // checked after the loop.
        int external = 0;
        int session = 0;
        int risky = 0;
        for (const QVariant &value : commandCatalog()) {
            const QVariantMap entry = value.toMap();
            const QString name = entry.value(u"name"_s).toString();
            // The ten keys are name, actionId, kind, version, description, effect, risk,
            // confirmation, mutating and inputSchema. The exact size makes an extra key fail,
            // which the checks on single keys would not notice.
            QCOMPARE(entry.size(), 10);
            QCOMPARE(entry.value(u"actionId"_s).toString(), name);
            QCOMPARE(entry.value(u"kind"_s).toString(), u"business_capability"_s);
            QCOMPARE(entry.value(u"mutating"_s).toBool(), !readOnlyCommands.contains(name));
            const QString effect = entry.value(u"effect"_s).toString();
            // No name is in both sets, so the order of these two tests does not matter. Whatever
            // is in neither set must be document_write, so a new command with another effect fails
            // until it is added to its set.
            if (externalIoCommands.contains(name)) {
                QCOMPARE(effect, u"external_io"_s);
                ++external;
            } else if (sessionStateCommands.contains(name)) {
                QCOMPARE(effect, u"session_state"_s);
                ++session;
            } else {
                QVERIFY2(effect == "document_write"_L1, qPrintable(name + u' ' + effect));
            }
            // Risk is judged separately from effect: spatial.selection.delete is session_state and
            // still destructive. Risk and confirmation move together, destructive with always and
            // standard with per_call.
            const bool highRisk = highRiskCommands.contains(name);
            risky += highRisk;
            QVERIFY2(
                entry.value(u"risk"_s).toString() == (highRisk ? "destructive"_L1 : "standard"_L1), qPrintable(name));
            QVERIFY2(entry.value(u"confirmation"_s).toString() == (highRisk ? "always"_L1 : "per_call"_L1),
                qPrintable(name));
            const QVariantMap schema = entry.value(u"inputSchema"_s).toMap();
            QCOMPARE(schema.value(u"type"_s).toString(), u"object"_s);
            QCOMPARE(schema.value(u"additionalProperties"_s), QVariant(false));
            QVERIFY2(schema.contains(u"required"_s), qPrintable(name));
            // Only these two commands may offer alternative argument groups; for all others the
            // key must be absent, not merely empty.
            QCOMPARE(
                schema.contains(u"oneOf"_s), name == "spatial.source.inspect"_L1 || name == "spatial.source.load"_L1);
        }
        // A misspelt or outdated name in one of the sets would match no entry and go unnoticed in
        // the loop. It would leave the total short here. With 109 commands, 25 and 15 leave 69
        // that write the document.
        QCOMPARE(external, 25);
        QCOMPARE(session, 15);
        QCOMPARE(risky, 21);
    }

    // Real commands whose name suggests one class while another applies, or whose flags do not
    // follow from each other. They spell out single cases that the set-based test above covers in
    // bulk.
    void edgeEntries_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("effect");
        QTest::addColumn<QString>("risk");
        QTest::addColumn<bool>("mutating");
        QTest::newRow("paste writes though it selects")
            << u"spatial.selection.paste"_s << u"document_write"_s << u"standard"_s << true;
        QTest::newRow("selection delete")
            << u"spatial.selection.delete"_s << u"session_state"_s << u"destructive"_s << true;
        QTest::newRow("project view") << u"spatial.project.view"_s << u"session_state"_s << u"standard"_s << true;
        QTest::newRow("source part") << u"spatial.source.part"_s << u"external_io"_s << u"standard"_s << true;
        // Writes outside the document but leaves the document alone, so external_io goes with a
        // mutating flag of false.
        QTest::newRow("attributes export")
            << u"spatial.attributes.export"_s << u"external_io"_s << u"standard"_s << false;
        QTest::newRow("selection set") << u"spatial.selection.set"_s << u"session_state"_s << u"standard"_s << true;
        // The name holds "Selected" with a capital S, so the lower-case search for "select" misses
        // it and the effect stays document_write. The next row contains "select" in lower case and
        // is session_state.
        QTest::newRow("deleteSelected") << u"spatial.attributes.deleteSelected"_s << u"document_write"_s
                                        << u"destructive"_s << true;
        QTest::newRow("attributes selection")
            << u"spatial.attributes.selection"_s << u"session_state"_s << u"standard"_s << true;
    }

    void edgeEntries()
    {
        QFETCH(QString, name);
        QFETCH(QString, effect);
        QFETCH(QString, risk);
        QFETCH(bool, mutating);
        const QVariantMap entry = entryNamed(name);
        QCOMPARE(entry.value(u"effect"_s).toString(), effect);
        QCOMPARE(entry.value(u"risk"_s).toString(), risk);
        QCOMPARE(entry.value(u"mutating"_s).toBool(), mutating);
    }

    // The name rules also answer for names outside the table; only the
    // destructive test ignores letter case.
    void nameRules_data()
    {
        // Each invented name isolates one rule. An effect of document_write is the fallback when
        // no other rule applies.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("effect");
        QTest::addColumn<bool>("destructive");
        QTest::addColumn<bool>("highRisk");
        QTest::newRow("capital DELETE") << u"spatial.layer.DELETE"_s << u"document_write"_s << true << true;
        QTest::newRow("capital Remove suffix") << u"spatial.symbol.Remove"_s << u"document_write"_s << true << true;
        // Together with the next two rows this shows that "remove" must fill a whole part between
        // dots. REMOVE in "x.REMOVE.y" counts, while "xremove" and "removeAll" do not.
        QTest::newRow("remove in the middle") << u"spatial.x.REMOVE.y"_s << u"document_write"_s << true << true;
        QTest::newRow("remove without dot") << u"spatial.xremove"_s << u"document_write"_s << false << false;
        QTest::newRow("removeAll is not a removal")
            << u"spatial.x.removeAll"_s << u"document_write"_s << false << false;
        // The listed high-risk names are compared with exact case, unlike the destructive test, so
        // "Layer.update" is neither destructive nor high risk although "layer.update" is.
        QTest::newRow("high-risk name in other case")
            << u"spatial.Layer.update"_s << u"document_write"_s << false << false;
        QTest::newRow("project prefix is exact") << u"spatial.Project.open"_s << u"document_write"_s << false << false;
        // A lower-case "import" anywhere in the name is enough for external_io, even inside
        // "importStuff". The next row shows that "Import" is not.
        QTest::newRow("import anywhere") << u"spatial.foo.importStuff"_s << u"external_io"_s << false << false;
        QTest::newRow("Import in capitals") << u"spatial.foo.Import"_s << u"document_write"_s << false << false;
        QTest::newRow("select anywhere") << u"spatial.foo.selected"_s << u"session_state"_s << false << false;
        QTest::newRow("tree prefix") << u"spatial.tree.other"_s << u"session_state"_s << false << false;
        // The name contains both "select" and "export", so the external_io test must run before
        // the session_state test. Swapping them would change this result.
        QTest::newRow("export beats select") << u"spatial.selection.export"_s << u"external_io"_s << false << false;
        // The exception that makes paste a document write applies to the exact name only. With a
        // capital P it does not apply, and the "select" in "selection" gives session_state.
        QTest::newRow("selection paste case") << u"spatial.selection.Paste"_s << u"session_state"_s << false << false;
    }

    void nameRules()
    {
        QFETCH(QString, name);
        QFETCH(QString, effect);
        QFETCH(bool, destructive);
        QFETCH(bool, highRisk);
        QCOMPARE(commandEffect(name), effect);
        QCOMPARE(isDestructiveCommand(name), destructive);
        QCOMPARE(isHighRiskCommand(name), highRisk);
    }

    // Covers three related questions about a command. Clipboard and tree-state commands are exempt
    // from the change check as well, so each row with either flag set also expects exempt; other
    // commands are exempt by their own name.
    void commandFamilies_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<bool>("clipboard");
        QTest::addColumn<bool>("treeState");
        QTest::addColumn<bool>("exempt");
        // Builds an argument map holding just an action, for the one command whose class depends
        // on its arguments.
        const auto action = [](const QString &value) { return QVariantMap { { u"action"_s, value } }; };
        QTest::newRow("selection copy") << u"spatial.selection.copy"_s << QVariantMap() << true << false << true;
        QTest::newRow("selection cut") << u"spatial.selection.cut"_s << QVariantMap() << true << false << true;
        QTest::newRow("layer copy") << u"spatial.layer.copy"_s << QVariantMap() << true << false << true;
        // For spatial.feature.context the name does not decide: only the actions cut and copy, in
        // lower case, make it a clipboard command. Paste, delete, a missing action or "COPY" leave
        // it outside all three families, so the change check applies.
        QTest::newRow("context cut") << u"spatial.feature.context"_s << action(u"cut"_s) << true << false << true;
        QTest::newRow("context copy") << u"spatial.feature.context"_s << action(u"copy"_s) << true << false << true;
        QTest::newRow("context paste") << u"spatial.feature.context"_s << action(u"paste"_s) << false << false << false;
        QTest::newRow("context delete") << u"spatial.feature.context"_s << action(u"delete"_s) << false << false
                                        << false;
        QTest::newRow("context without action")
            << u"spatial.feature.context"_s << QVariantMap() << false << false << false;
        QTest::newRow("context action in capitals")
            << u"spatial.feature.context"_s << action(u"COPY"_s) << false << false << false;
        QTest::newRow("selection paste") << u"spatial.selection.paste"_s << QVariantMap() << false << false << false;
        QTest::newRow("tree toggle") << u"spatial.tree.toggle"_s << QVariantMap() << false << true << true;
        QTest::newRow("tree collapseAll") << u"spatial.tree.collapseAll"_s << QVariantMap() << false << true << true;
        // Sharing the spatial.tree prefix is not enough. Selecting a node is session_state by
        // effect, but it is neither a tree-state command nor exempt.
        QTest::newRow("tree select") << u"spatial.tree.select"_s << QVariantMap() << false << false << false;
        QTest::newRow("threshold") << u"spatial.display.setThreshold"_s << QVariantMap() << false << false << true;
        QTest::newRow("project save") << u"spatial.project.save"_s << QVariantMap() << false << false << true;
        QTest::newRow("project open") << u"spatial.project.open"_s << QVariantMap() << false << false << false;
        // Exemption does not spread to related names: load is exempt and attach is not. The region
        // and translate rows below repeat the pattern, where the longer name ending in attach is
        // still checked.
        QTest::newRow("source load") << u"spatial.source.load"_s << QVariantMap() << false << false << true;
        QTest::newRow("source attach") << u"spatial.source.attach"_s << QVariantMap() << false << false << false;
        QTest::newRow("region cancel") << u"spatial.selection.region.cancel"_s << QVariantMap() << false << false
                                       << true;
        QTest::newRow("region attach") << u"spatial.selection.region.attach"_s << QVariantMap() << false << false
                                       << false;
        QTest::newRow("translate") << u"spatial.feature.translate"_s << QVariantMap() << false << false << true;
        QTest::newRow("translate attach")
            << u"spatial.feature.translate.attach"_s << QVariantMap() << false << false << false;
        QTest::newRow("feature export") << u"spatial.feature.export"_s << QVariantMap() << false << false << true;
        QTest::newRow("exempt name in other case")
            << u"spatial.Project.save"_s << QVariantMap() << false << false << false;
    }

    void commandFamilies()
    {
        QFETCH(QString, name);
        QFETCH(QVariantMap, arguments);
        QFETCH(bool, clipboard);
        QFETCH(bool, treeState);
        QFETCH(bool, exempt);
        QCOMPARE(isClipboardCommand(name, arguments), clipboard);
        QCOMPARE(isTreeStateCommand(name), treeState);
        QCOMPARE(isChangeCheckExempt(name, arguments), exempt);
    }

    // Counts the table's commands that are exempt by name alone, leaving out those already exempt
    // as clipboard or tree-state commands. The arguments are empty, so spatial.feature.context
    // does not count. A new exemption changes the total and has to be acknowledged here.
    void exemptCommandsAreKnown()
    {
        int exempt = 0;
        for (const CommandDefinition &definition : commandDefinitions()) {
            const QString name = QString::fromLatin1(definition.name);
            exempt += isChangeCheckExempt(name, {}) && !isClipboardCommand(name, {}) && !isTreeStateCommand(name);
        }
        QCOMPARE(exempt, 18);
    }

    void entryLookup_data()
    {
        QTest::addColumn<QVariantList>("list");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QVariantMap>("expected");
        // a and a2 share an id and differ in name, so the expected map shows which of the two was
        // returned.
        const QVariantMap a { { u"id"_s, u"a"_s }, { u"name"_s, u"first"_s } };
        const QVariantMap a2 { { u"id"_s, u"a"_s }, { u"name"_s, u"second"_s } };
        const QVariantMap b { { u"id"_s, u"b"_s } };
        const QVariantMap noId { { u"name"_s, u"unnamed"_s } };
        const QVariantMap emptyId { { u"id"_s, QString() }, { u"name"_s, u"blank"_s } };
        QTest::newRow("empty list") << QVariantList() << u"a"_s << QVariantMap();
        // The entry b is passed over, a matches and ends the search, and a2 is not returned
        // although its id is the same.
        QTest::newRow("first of two matches") << QVariantList { b, a, a2 } << u"a"_s << a;
        QTest::newRow("no match") << QVariantList { a, b } << u"c"_s << QVariantMap();
        QTest::newRow("case-sensitive") << QVariantList { a, b } << u"A"_s << QVariantMap();
        // A missing id reads as empty text, so searching for an empty id stops at noId, which
        // comes before emptyId in the list.
        QTest::newRow("empty id finds an entry without id") << QVariantList { a, noId, emptyId } << QString() << noId;
        QTest::newRow("empty id finds an empty id") << QVariantList { a, emptyId } << QString() << emptyId;
        // The number 5 converts to an empty map, whose missing id equals the empty id searched
        // for. The result is that empty map, the same value a failed search gives.
        QTest::newRow("non-map element counts as empty map")
            << QVariantList { QVariant(5), a } << QString() << QVariantMap();
        // The text "a" is not taken for an id. As a map it is empty, so the search moves on to the
        // real entry.
        QTest::newRow("non-map element skipped") << QVariantList { QVariant(u"a"_s), a } << u"a"_s << a;
        // Ids are compared as text, so the number 7 matches "7". The returned entry is unchanged
        // and still holds the number.
        QTest::newRow("numeric id read as text")
            << QVariantList { QVariantMap { { u"id"_s, 7 } } } << u"7"_s << QVariantMap { { u"id"_s, 7 } };
    }

    void entryLookup()
    {
        QFETCH(QVariantList, list);
        QFETCH(QString, id);
        QFETCH(QVariantMap, expected);
        // Compares whole maps and not just ids, since entries with equal ids must be told apart.
        QCOMPARE(entryById(list, id), expected);
    }
};

// The tests need an event-loop application object but no display, so the main function without GUI
// support is enough. The class is declared in a source file, so the moc output has to be included
// after it.
QTEST_GUILESS_MAIN(TestCommandCatalog)
#include "tst_commandcatalog.moc"
