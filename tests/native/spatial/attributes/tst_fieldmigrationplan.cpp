// Planning field edits and template replacements: the refusals with their row
// numbers, what a plan does to a feature, and that the name field survives
// every list that leaves it out.

#include "common/processconstants.h"
#include "spatial/attributes/fieldmigrationplan.h"
#include "spatial/attributes/templatereplacement.h"
#include "spatial/schema/fielddefinition.h"
#include "spatial/schema/fieldmigration.h"

#include <QTest>

using namespace tessary::spatial;
using tessary::reservedNameField;

namespace {

// Builds one row of a field list. The label repeats the name, only String rows get a length, and
// oldName is left out when empty. So a two-argument call describes a new field and a
// three-argument call claims an existing one.
QVariantMap field(const QString &name, const QString &type, const QString &oldName = QString())
{
    QVariantMap map { { u"name"_qs, name }, { u"label"_qs, name }, { u"type"_qs, type } };
    if (type == u"String")
        map.insert(u"length"_qs, 255);
    if (!oldName.isEmpty())
        map.insert(u"oldName"_qs, oldName);
    return map;
}

// The layer's descriptors as the schema view gives them: KVR_NAME, A
// (String), N (Integer64), each with its default.
QVariantList current()
{
    // Each descriptor carries its own name as oldName, so the list can be handed back as rows and
    // read as "nothing changed"; unchangedAndSwapCounts relies on this.
    QVariantMap name = field(reservedNameField, u"String"_qs, reservedNameField);
    name.insert(u"label"_qs, u"名称"_qs);
    // Replaces the 255 that field() set, since insert overwrites an existing key.
    name.insert(u"length"_qs, 65535);
    QVariantList list { name, field(u"A"_qs, u"String"_qs, u"A"_qs), field(u"N"_qs, u"Integer64"_qs, u"N"_qs) };
    for (QVariant &entry : list) {
        // toMap() returns a copy, so the changed map has to be assigned back to the entry or the
        // default would be lost.
        QVariantMap map = entry.toMap();
        map.insert(u"defaultValue"_qs, nullFieldValue());
        entry = map;
    }
    return list;
}

// Reads the field names in plan order, which lets a test check both which fields a plan holds and
// where a kept name field was put.
QStringList names(const AttributeFieldMigration &migration)
{
    QStringList list;
    for (const QVariant &entry : migration.fields)
        list.append(entry.toMap().value(u"name"_qs).toString());
    return list;
}

} // namespace

// Most slots run against the small layer that current() describes. Qt Test calls a slot ending in
// _data first and then runs the slot of the same name once for each row it added, so the column
// names there must match the QFETCH names.
class FieldMigrationPlanTest : public QObject
{
    Q_OBJECT

private slots:
    // The number inside an error code is the zero-based row at fault. The valid keep row stands at
    // index 0, so a faulty row after it is reported as 1 or 2 and a code with a fixed 0 would be
    // noticed.
    void planErrors_data()
    {
        QTest::addColumn<QVariantList>("rows");
        QTest::addColumn<QString>("error");
        const QVariantMap keep = field(reservedNameField, u"String"_qs, reservedNameField);
        QVariantList tooMany;
        // The names f0 to f256 are all different, so the refusal can only come from the count and
        // not from a duplicate.
        for (int i = 0; i < 257; ++i)
            tooMany.append(field(u"f%1"_qs.arg(i), u"String"_qs));
        QTest::newRow("257 rows") << tooMany << u"invalid_layer_field_count"_qs;
        // A number in place of a map has no name to read, so the refusal is the one for the name
        // of row 1; there is no separate code for a wrong row type.
        QTest::newRow("row not a map") << QVariantList { keep, 5 } << u"invalid_layer_field:1:name"_qs;
        // A numeric oldName is refused as such and not turned into the text "1" and looked up.
        QTest::newRow("numeric oldName")
            << QVariantList { keep, QVariantMap { { u"name"_qs, u"B"_qs }, { u"type"_qs, u"String"_qs }, { u"oldName"_qs, 1 } } }
            << u"invalid_layer_field:1:oldName"_qs;
        QTest::newRow("unknown oldName") << QVariantList { keep, field(u"B"_qs, u"String"_qs, u"Z"_qs) }
                                         << u"invalid_layer_field:1:oldName"_qs;
        // Row 1 may take A as its source. Row 2 claims the same field again, so the error carries
        // 2: the later claim is at fault, not the first.
        QTest::newRow("claimed twice")
            << QVariantList { keep, field(u"B"_qs, u"String"_qs, u"A"_qs), field(u"C"_qs, u"String"_qs, u"A"_qs) }
            << u"invalid_layer_field:2:oldName"_qs;
        // Neither B has an oldName, so only the names clash, and again the second occurrence is
        // the one reported.
        QTest::newRow("duplicate names")
            << QVariantList { keep, field(u"B"_qs, u"String"_qs), field(u"B"_qs, u"String"_qs) }
            << u"invalid_layer_field:2:name"_qs;
    }

    void planErrors()
    {
        QFETCH(QVariantList, rows);
        QFETCH(QString, error);
        AttributeFieldMigration migration;
        QString actual;
        // The call must both return false and fill in the code; checking only the text would miss
        // a plan that reports an error and still goes ahead.
        QVERIFY(!planFieldMigration(current(), rows, migration, actual));
        QCOMPARE(actual, error);
    }

    // Follows one plan through all its results: the source of each field, the converted defaults,
    // the change count, and then the attributes of a feature migrated with it.
    void renameRetypeAndNew()
    {
        // A becomes B (Integer64), N goes, C is new with a default.
        QVariantMap c = field(u"C"_qs, u"Integer64"_qs);
        c.insert(u"defaultValue"_qs, u"5"_qs);
        // A field is removed by leaving it out: no row names N as its oldName. C has no oldName at
        // all, which makes it new.
        const QVariantList rows { current().at(0), field(u"B"_qs, u"Integer64"_qs, u"A"_qs), c };
        AttributeFieldMigration migration;
        QString error;
        QVERIFY2(planFieldMigration(current(), rows, migration, error), qPrintable(error));
        // sourceFields runs parallel to the planned fields. B reads from A, and the empty string
        // at index 2 marks C as having no source.
        QCOMPARE(migration.sourceFields, (QStringList { reservedNameField, u"A"_qs, QString() }));
        // The default was given as the text "5" and is converted to the field's type while
        // planning, so the plan holds the integer 5.
        QCOMPARE(migration.defaults.value(u"C"_qs), QVariant(qint64(5)));
        // templateOrder is the field's place in the planned list; B follows the name field at
        // index 0 and so gets 1.
        QCOMPARE(migration.definitions.value(u"B"_qs).toMap().value(u"templateOrder"_qs).toInt(), 1);
        // The three changes are A turned into B, N removed and C added. The unchanged name field
        // counts for nothing.
        QCOMPARE(countFieldChanges(current(), migration), 3);

        QVariantMap out;
        // The text "12" becomes the integer 12 under the new name B, and the value 3 of N
        // disappears because no planned field reads from it.
        QVERIFY(migrateFeatureAttributes({ { reservedNameField, u"x"_qs }, { u"A"_qs, u"12"_qs }, { u"N"_qs, 3 } },
            migration, out, error, 0));
        // The new field starts null in existing features.
        QCOMPARE(out, (QVariantMap { { reservedNameField, u"x"_qs }, { u"B"_qs, qint64(12) }, { u"C"_qs, nullFieldValue() } }));
        // The text "abc" is no integer, and the code names index 1, the place of B in the plan.
        // The missing name value at index 0 does not fail before it.
        QVERIFY(!migrateFeatureAttributes({ { u"A"_qs, u"abc"_qs } }, migration, out, error, 0));
        QCOMPARE(error, u"field_conversion_failed:1"_qs);
    }

    // The change count also covers order. A list handed back as it came must count as zero, so
    // that a save without edits can be told from a real change.
    void unchangedAndSwapCounts()
    {
        AttributeFieldMigration migration;
        QString error;
        QVERIFY(planFieldMigration(current(), current(), migration, error));
        QCOMPARE(countFieldChanges(current(), migration), 0);
        const QVariantList list = current();
        // A and N trade places with nothing else altered. Each now stands at another index, so the
        // swap counts as two changes, not one.
        QVERIFY(planFieldMigration(current(), { list.at(0), list.at(2), list.at(1) }, migration, error));
        QCOMPARE(countFieldChanges(current(), migration), 2);
    }

    void nameFieldIsKept()
    {
        // A list without the name field keeps it, values and all, in front;
        // row numbers of errors stay those of the list as given.
        AttributeFieldMigration migration;
        QString error;
        QVERIFY(planFieldMigration(current(), { field(u"A"_qs, u"String"_qs, u"A"_qs) }, migration, error));
        // The list held only A, yet the plan has two fields; the name field was added before it
        // and reads from itself, so its values carry over.
        QCOMPARE(names(migration), (QStringList { reservedNameField, u"A"_qs }));
        QCOMPARE(migration.sourceFields.first(), reservedNameField);
        QVariantMap out;
        QVERIFY(migrateFeatureAttributes({ { reservedNameField, u"名字"_qs }, { u"A"_qs, u"a"_qs } }, migration, out, error, 0));
        QCOMPARE(out.value(reservedNameField), QVariant(u"名字"_qs));
        // With the name field added in front, the bad row would sit at index 1 of the completed
        // list. The code must still say 0, the index the caller knows.
        QVERIFY(!planFieldMigration(current(), { 5 }, migration, error));
        QCOMPARE(error, u"invalid_layer_field:0:name"_qs);

        // The single-field remove refuses the name field outright.
        error.clear();
        // A key is the prefix "attr:" followed by the field name. A refused command gives back an
        // empty map, and the reason is found in the error argument only.
        QVERIFY(expandFieldCommand(current(), u"spatial.attributes.field.remove"_qs,
            { { u"layerId"_qs, u"L"_qs }, { u"key"_qs, u"attr:KVR_NAME"_qs } }, error)
                    .isEmpty());
        QCOMPARE(error, u"field_not_editable"_qs);
    }

    // Single-field commands are expanded to a complete field list. The fields column holds the
    // expected names in order, and last holds what the final entry must contain; an empty last
    // means that entry is not looked at.
    void expandCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QVariantMap>("last");
        const QString save = u"spatial.attributes.field.save"_qs;
        const QString remove = u"spatial.attributes.field.remove"_qs;
        QTest::newRow("remove A") << remove << QVariantMap { { u"key"_qs, u"attr:A"_qs } } << QString()
                                  << QStringList { reservedNameField, u"N"_qs } << QVariantMap();
        // A key without the "attr:" prefix, here the id column, is refused as not editable and not
        // as unknown.
        QTest::newRow("remove id") << remove << QVariantMap { { u"key"_qs, u"id"_qs } } << u"field_not_editable"_qs
                                   << QStringList() << QVariantMap();
        QTest::newRow("remove unknown") << remove << QVariantMap { { u"key"_qs, u"attr:"_qs } } << u"field_not_found"_qs
                                        << QStringList() << QVariantMap();
        // The arguments give no length, so the expansion has to fill in 255 for a String field. A
        // new field goes to the end of the list.
        QTest::newRow("new String gets 255")
            << save << QVariantMap { { u"name"_qs, u"S"_qs }, { u"type"_qs, u"String"_qs } } << QString()
            << QStringList { reservedNameField, u"A"_qs, u"N"_qs, u"S"_qs }
            << QVariantMap { { u"name"_qs, u"S"_qs }, { u"type"_qs, u"String"_qs }, { u"length"_qs, 255 } };
        QTest::newRow("new Integer64 has no length")
            << save << QVariantMap { { u"name"_qs, u"I"_qs }, { u"type"_qs, u"Integer64"_qs } } << QString()
            << QStringList { reservedNameField, u"A"_qs, u"N"_qs, u"I"_qs }
            << QVariantMap { { u"name"_qs, u"I"_qs }, { u"type"_qs, u"Integer64"_qs } };
        // The same mistake has another code here than in planErrors: a command for one field has
        // no row number to report, so it says field_not_found.
        QTest::newRow("save unknown oldName")
            << save << QVariantMap { { u"name"_qs, u"X"_qs }, { u"type"_qs, u"String"_qs }, { u"oldName"_qs, u"Q"_qs } }
            << u"field_not_found"_qs << QStringList() << QVariantMap();
        // A save with an oldName replaces that entry where it stands instead of adding one, so the
        // list stays at three names. The entry keeps N as its oldName, which lets the plan carry
        // the values over.
        QTest::newRow("rename N keeps its place")
            << save << QVariantMap { { u"name"_qs, u"M"_qs }, { u"type"_qs, u"Integer64"_qs }, { u"oldName"_qs, u"N"_qs } }
            << QString() << QStringList { reservedNameField, u"A"_qs, u"M"_qs }
            << QVariantMap { { u"name"_qs, u"M"_qs }, { u"type"_qs, u"Integer64"_qs }, { u"oldName"_qs, u"N"_qs } };
    }

    void expandCommands()
    {
        QFETCH(QString, command);
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, error);
        QFETCH(QStringList, fields);
        QFETCH(QVariantMap, last);
        // The layer is added for every row here, and the expansion must pass it through, because
        // its result serves as the arguments of the list command.
        arguments.insert(u"layerId"_qs, u"L"_qs);
        QString actual;
        const QVariantMap expanded = expandFieldCommand(current(), command, arguments, actual);
        QCOMPARE(actual, error);
        // On a refusal the map must be empty. The test ends here, since there is no list left to
        // compare or to plan.
        if (!error.isEmpty()) {
            QVERIFY(expanded.isEmpty());
            return;
        }
        QCOMPARE(expanded.value(u"layerId"_qs).toString(), u"L"_qs);
        const QVariantList list = expanded.value(u"fieldDefinitions"_qs).toList();
        QStringList names;
        for (const QVariant &entry : list)
            names.append(entry.toMap().value(u"name"_qs).toString());
        QCOMPARE(names, fields);
        if (!last.isEmpty()) {
            const QVariantMap entry = list.last().toMap();
            // Only the keys named in last are compared, so the entry may hold more, such as a
            // label, without failing the row.
            for (auto it = last.cbegin(); it != last.cend(); ++it)
                QCOMPARE(entry.value(it.key()), it.value());
            QCOMPARE(entry.contains(u"length"_qs), last.contains(u"length"_qs));
        }
        // The expansion is a valid fields.apply of its own.
        AttributeFieldMigration migration;
        QVERIFY2(planFieldMigration(current(), list, migration, actual), qPrintable(actual));
    }

    // Names a data file gave its fields reach the list as stored, labels
    // alike, with control characters or beyond the label limit: handing
    // them back unchanged never blocks a change of the layer's fields, and
    // their labels come out in the form the check takes. A label typed
    // with a control character is still refused.
    void storedNamesNeverBlockTheFieldList_data()
    {
        // Each row changes one field of the same stored list and gives the names expected after
        // planning. The names keep their control characters; only labels are cleaned.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QStringList>("fields");
        const QString save = u"spatial.attributes.field.save"_qs;
        QTest::newRow("add a field") << save << QVariantMap { { u"name"_qs, u"new"_qs }, { u"type"_qs, u"String"_qs } }
                                     << QStringList { reservedNameField, u"a\u0001b"_qs, u"c\nd"_qs, u"e\u001bf"_qs,
                                            u"g\u007fh"_qs, u"long"_qs, u"new"_qs };
        // oldName has to match the stored name exactly, newline included, while the new name is
        // free of it. The renamed field stays in second place after the name field.
        QTest::newRow("rename the field itself")
            << save
            << QVariantMap { { u"name"_qs, u"cd"_qs }, { u"type"_qs, u"String"_qs }, { u"oldName"_qs, u"c\nd"_qs } }
            << QStringList { reservedNameField, u"a\u0001b"_qs, u"cd"_qs, u"e\u001bf"_qs, u"g\u007fh"_qs, u"long"_qs };
        QTest::newRow("rename another field")
            << save
            << QVariantMap { { u"name"_qs, u"l"_qs }, { u"type"_qs, u"String"_qs }, { u"oldName"_qs, u"long"_qs } }
            << QStringList { reservedNameField, u"a\u0001b"_qs, u"c\nd"_qs, u"e\u001bf"_qs, u"g\u007fh"_qs, u"l"_qs };
        // The key carries the stored name as it is, so the escape character after "attr:" must not
        // be stripped before the lookup.
        QTest::newRow("remove a field") << u"spatial.attributes.field.remove"_qs
                                        << QVariantMap { { u"key"_qs, u"attr:e\u001bf"_qs } }
                                        << QStringList { reservedNameField, u"a\u0001b"_qs, u"c\nd"_qs, u"g\u007fh"_qs,
                                               u"long"_qs };
    }
    // Expands the command, plans the result against the same stored list, and checks every label
    // of the plan. It then spoils one label by hand to show that the check itself is still in
    // force.
    void storedNamesNeverBlockTheFieldList()
    {
        QFETCH(QString, command);
        QFETCH(QVariantMap, arguments);
        QFETCH(QStringList, fields);
        QVariantList stored { current().first() };
        // field() uses the name as the label too, so these four entries have a control character
        // in both places, just as a data file may deliver them.
        for (const QString &name : { u"a\u0001b"_qs, u"c\nd"_qs, u"e\u001bf"_qs, u"g\u007fh"_qs })
            stored.append(field(name, u"String"_qs, name));
        QVariantMap longLabel = field(u"long"_qs, u"String"_qs, u"long"_qs);
        // The label has 79 characters, one surrogate pair and a last character, 82 UTF-16 units in
        // all. A plain cut at 80 would fall between the two halves of the pair, so the shortened
        // label must stop at 79.
        longLabel.insert(u"label"_qs, QString(79, u'长') + QChar(0xD83C) + QChar(0xDF0A) + u"尾"_qs);
        stored.append(longLabel);

        arguments.insert(u"layerId"_qs, u"L"_qs);
        QString error;
        const QVariantMap expanded = expandFieldCommand(stored, command, arguments, error);
        QCOMPARE(error, QString());
        AttributeFieldMigration migration;
        QVERIFY2(planFieldMigration(stored, expanded.value(u"fieldDefinitions"_qs).toList(), migration, error),
            qPrintable(error));
        QCOMPARE(names(migration), fields);
        for (const QVariant &entry : std::as_const(migration.fields)) {
            const QString label = entry.toMap().value(u"label"_qs).toString();
            // size() counts UTF-16 units. The search for 0xD83C finds the first half of the pair,
            // which would be left alone at the end if the cut split it.
            QVERIFY2(label.size() <= 80 && !label.contains(QChar(0xD83C)) && !label.contains(u'\n')
                    && !label.contains(QChar(0x1B)) && !label.contains(QChar(0x7F)) && !label.contains(QChar(1)),
                qPrintable(label));
        }
        const QStringList labels = [&] {
            QStringList list;
            for (const QVariant &entry : std::as_const(migration.fields))
                list.append(entry.toMap().value(u"label"_qs).toString());
            return list;
        }();
        // A control character is replaced by a space and not dropped, so the two letters stay
        // apart: "a b", not "ab".
        if (fields.contains(u"a\u0001b"_qs))
            QVERIFY(labels.contains(u"a b"_qs));
        // The row that renames this field to "l" has no "long" left in its list, so the shortened
        // label is checked in the other rows only.
        if (fields.contains(u"long"_qs))
            QVERIFY(labels.contains(QString(79, u'长')));

        // The user's own label is checked as ever.
        QVariantList typed = expanded.value(u"fieldDefinitions"_qs).toList();
        QVariantMap last = typed.last().toMap();
        last.insert(u"label"_qs, u"注\n释"_qs);
        // typed holds copies, so the changed map must be written back before planning. The last
        // row is used, which makes the expected index typed.size() - 1, or 6 for the seven rows
        // after adding a field.
        typed.last() = last;
        QVERIFY(!planFieldMigration(stored, typed, migration, error));
        QCOMPARE(error, u"invalid_layer_field:%1:label"_qs.arg(typed.size() - 1));
    }

    // The template in these rows has two fields, T1 and T2. Apart from the rows on the count, each
    // list has two entries, so the count check passes and the fault meant by the row is reached.
    void templateMappingErrors_data()
    {
        QTest::addColumn<QVariant>("mappings");
        QTest::addColumn<QString>("error");
        // The source key is left out when no source is given, since an entry with a null source
        // would not be the same input as one without the key.
        auto entry = [](const QString &target, const QString &mode, const QVariant &source = QVariant()) {
            QVariantMap map { { u"target"_qs, target }, { u"mode"_qs, mode } };
            if (source.isValid())
                map.insert(u"source"_qs, source);
            return QVariant(map);
        };
        QTest::newRow("one short") << QVariant(QVariantList { entry(u"T1"_qs, u"null"_qs) })
                                   << u"invalid_template_mapping:count"_qs;
        // A container of the wrong kind gets the same code as a list of the wrong length.
        QTest::newRow("a map") << QVariant(QVariantMap()) << u"invalid_template_mapping:count"_qs;
        QTest::newRow("not a map") << QVariant(QVariantList { 1, 2 }) << u"invalid_template_mapping:entry"_qs;
        QTest::newRow("repeated target")
            << QVariant(QVariantList { entry(u"T1"_qs, u"null"_qs), entry(u"T1"_qs, u"null"_qs) })
            << u"invalid_template_mapping:target"_qs;
        // Everything else in the entry is right, including the source A, so the refusal shows that
        // modes are compared with their case.
        QTest::newRow("capital mode")
            << QVariant(QVariantList { entry(u"T1"_qs, u"Source"_qs, u"A"_qs), entry(u"T2"_qs, u"null"_qs) })
            << u"invalid_template_mapping:mode"_qs;
        // A source next to the mode null contradicts it and is refused instead of being ignored.
        QTest::newRow("null with source")
            << QVariant(QVariantList { entry(u"T1"_qs, u"null"_qs, u"A"_qs), entry(u"T2"_qs, u"null"_qs) })
            << u"invalid_template_mapping:source"_qs;
        QVariantMap extra = entry(u"T1"_qs, u"null"_qs).toMap();
        extra.insert(u"label"_qs, u"x"_qs);
        QTest::newRow("extra key") << QVariant(QVariantList { extra, entry(u"T2"_qs, u"null"_qs) })
                                   << u"invalid_template_mapping:entry"_qs;
        // T1 is built without a defaultValue, so the mode itself is valid but has nothing to fill
        // in.
        QTest::newRow("default without one")
            << QVariant(QVariantList { entry(u"T1"_qs, u"default"_qs), entry(u"T2"_qs, u"null"_qs) })
            << u"invalid_template_mapping:default"_qs;
        QTest::newRow("unknown source")
            << QVariant(QVariantList { entry(u"T1"_qs, u"source"_qs, u"Q"_qs), entry(u"T2"_qs, u"null"_qs) })
            << u"invalid_template_mapping:source"_qs;
    }

    void templateMappingErrors()
    {
        QFETCH(QVariant, mappings);
        QFETCH(QString, error);
        AttributeFieldMigration migration;
        QString actual;
        // Neither target has a default, which the "default without one" row depends on; giving T1
        // one here would make that row fail.
        QVERIFY(!planTemplateMigration(current(),
            { field(u"T1"_qs, u"String"_qs), field(u"T2"_qs, u"Integer64"_qs) }, mappings, migration, actual));
        QCOMPARE(actual, error);
    }

    // Runs a replacement from start to end: refused geometry, mappings worked out without any
    // given, a migrated feature, the same plan from explicit arguments, and last the failures of
    // defaults and values.
    void templateReplacement()
    {
        // The layer has an N of type Integer64 and the template one of type String. The match goes
        // by name alone, and the difference in type is left to the conversion.
        QVariantMap t1 = field(u"N"_qs, u"String"_qs);
        QVariantMap t2 = field(u"Code"_qs, u"Integer64"_qs);
        t2.insert(u"defaultValue"_qs, u"12"_qs);
        const QVariantMap entry { { u"id"_qs, u"t"_qs }, { u"geometry"_qs, u"point"_qs },
            { u"fieldDefinitions"_qs, QVariantList { t1, t2, field(u"Empty"_qs, u"String"_qs) } } };
        AttributeFieldMigration migration;
        QString error;
        // The layer's geometry is "text" and the template's "point". The call returns an empty
        // map, so nothing can be sent on from it.
        QVERIFY(prepareTemplateReplacement(current(), u"text"_qs, entry, { { u"layerId"_qs, u"L"_qs } }, migration, error)
                    .isEmpty());
        QCOMPARE(error, u"incompatible_template_geometry"_qs);
        error.clear();
        const QVariantMap planned = prepareTemplateReplacement(
            current(), u"point"_qs, entry, { { u"layerId"_qs, u"L"_qs }, { u"templateId"_qs, u"t"_qs } }, migration, error);
        QCOMPARE(error, QString());
        const QVariantList mappings = planned.value(u"mappings"_qs).toList();
        // There is one mapping for each template field, in the template's order. The name field
        // kept from the layer has none, so the plan below holds four fields against three
        // mappings.
        QCOMPARE(mappings.size(), 3);
        QCOMPARE(mappings.at(0).toMap(),
            (QVariantMap { { u"target"_qs, u"N"_qs }, { u"mode"_qs, u"source"_qs }, { u"source"_qs, u"N"_qs } }));
        // Code has no namesake in the layer but has a default, so it takes that. Empty has neither
        // and falls to null.
        QCOMPARE(mappings.at(1).toMap().value(u"mode"_qs).toString(), u"default"_qs);
        QCOMPARE(mappings.at(2).toMap().value(u"mode"_qs).toString(), u"null"_qs);
        // The template lacks the name field: the layer's stays in front.
        QCOMPARE(names(migration), (QStringList { reservedNameField, u"N"_qs, u"Code"_qs, u"Empty"_qs }));
        QCOMPARE(migration.defaults.value(u"Code"_qs), QVariant(qint64(12)));

        QVariantMap out;
        // N turns from the number 7 into the text "7", and Code gets its default of 12 in an
        // existing feature. This differs from a field edit, where a new field starts null in spite
        // of its default.
        QVERIFY(migrateFeatureAttributes({ { reservedNameField, u"n"_qs }, { u"N"_qs, 7 } }, migration, out, error, 0));
        QCOMPARE(out,
            (QVariantMap { { reservedNameField, u"n"_qs }, { u"N"_qs, u"7"_qs }, { u"Code"_qs, qint64(12) },
                { u"Empty"_qs, nullFieldValue() } }));

        // Sent back as explicit arguments, the result plans the same.
        AttributeFieldMigration again;
        // planned contains the mappings from the first call, so this run reads them instead of
        // working them out; equal sources, modes and definitions show that both ways agree.
        QVERIFY(!prepareTemplateReplacement(current(), u"point"_qs, entry, planned, again, error).isEmpty());
        QCOMPARE(again.sourceFields, migration.sourceFields);
        QCOMPARE(again.modes, migration.modes);
        QCOMPARE(again.definitions, migration.definitions);

        // An unconvertible default fails before any feature.
        QVariantMap bad = t2;
        bad.insert(u"defaultValue"_qs, u"x"_qs);
        // The text "x" cannot become an Integer64, so the plan itself is refused and no feature
        // has been touched when the error appears.
        QVERIFY(!planTemplateMigration(current(), { bad }, QVariant(), again, error));
        QCOMPARE(error, u"invalid_default"_qs);
        QVERIFY(!planTemplateMigration(current(), {}, QVariant(), again, error));
        QCOMPARE(error, u"invalid_template_field_count"_qs);

        // A source value that does not convert names the target's index.
        const QVariantMap conversion { { u"id"_qs, u"t"_qs },
            { u"fieldDefinitions"_qs, QVariantList { field(u"A"_qs, u"Integer64"_qs) } } };
        QVERIFY(!prepareTemplateReplacement(current(), u"point"_qs, conversion, { { u"layerId"_qs, u"L"_qs } }, migration,
            error).isEmpty());
        // A is the only field of the template, but the kept name field takes index 0 of the plan,
        // so the failure is reported for index 1.
        QVERIFY(!migrateFeatureAttributes({ { u"A"_qs, QString(200, u'x') } }, migration, out, error, 0));
        QCOMPARE(error, u"field_conversion_failed:1"_qs);
        // The details are worked out from the error code: its index leads back to the target A and
        // its type, and 17 is passed through as the record.
        const QVariantMap details = migrationErrorDetails({ { u"A"_qs, QString(200, u'x') } }, migration, error, 17);
        QCOMPARE(details.value(u"recordId"_qs).toLongLong(), 17);
        QCOMPARE(details.value(u"target"_qs).toString(), u"A"_qs);
        QCOMPARE(details.value(u"type"_qs).toString(), u"Integer64"_qs);
        // The value of 200 characters is cut to 160, so a long text cannot swell the error report.
        QCOMPARE(details.value(u"value"_qs).toString().size(), 160);
    }
};

// Runs the slots with a core application only, so no display is needed. The moc output has to be
// included below because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(FieldMigrationPlanTest)
#include "tst_fieldmigrationplan.moc"
