// The attribute commands through executeCommand on layers held in memory:
// what each writes, that a refusal changes nothing (nor the revision), the
// progress of a large update, and the field schema commands.

#include "documentfixture.h"

#include "common/processconstants.h"
#include "spatial/schema/fielddefinition.h"

#include <QSignalSpy>
#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;
using tessary::nameSourceFieldKey;
using tessary::reservedNameField;

namespace {

// Group G with the point layer P (KVR_NAME, "count" Integer64, "label"
// String) holding p1, p2, p3, and the point layer Q holding q1.
struct AttributeFixture
{
    // Declared before access, which is constructed from it: members are initialised in declaration
    // order, so swapping the two would hand access a document that does not exist yet.
    SpatialDocument document;
    SpatialDocumentTestAccess access { document };
    // Node ids as returned by access, not names. Tests pass them back as layerId, featureId or
    // update ids.
    QString g, p, q, p1, p2, p3, q1;

    // extraFeatures adds that many features to layer P behind the three named ones. Passing 1998
    // gives 2001 children, with p1, p2 and p3 at positions 0 to 2.
    explicit AttributeFixture(int extraFeatures = 0)
    {
        g = access.addGroup(u"G"_qs);
        p = access.addLayer(g, u"P"_qs, 1);
        q = access.addLayer(g, u"Q"_qs, 1);
        // The schema is put straight into the node instead of going through a field command, so
        // these tests do not depend on the commands they check. The map key and the inner "name"
        // have to agree.
        access.node(p).fields = {
            { reservedNameField,
                QVariantMap { { u"name"_qs, reservedNameField }, { u"label"_qs, u"名称"_qs }, { u"type"_qs, u"String"_qs },
                    { u"length"_qs, 255 }, { u"templateOrder"_qs, 0 } } },
            { u"count"_qs,
                QVariantMap { { u"name"_qs, u"count"_qs }, { u"label"_qs, u"count"_qs }, { u"type"_qs, u"Integer64"_qs },
                    { u"templateOrder"_qs, 1 } } },
            { u"label"_qs,
                QVariantMap { { u"name"_qs, u"label"_qs }, { u"label"_qs, u"label"_qs }, { u"type"_qs, u"String"_qs },
                    { u"length"_qs, 20 }, { u"templateOrder"_qs, 2 } } },
        };
        // The layer node carries one null value per field, with the same keys as the schema above.
        access.node(p).attributes
            = { { reservedNameField, nullFieldValue() }, { u"count"_qs, nullFieldValue() }, { u"label"_qs, nullFieldValue() } };
        // The counts 1, 2 and 3 tell the features apart in range and condition tests, and each
        // label contains an "a", so a replace of "a" touches all three.
        p1 = feature(p, u"p1"_qs, 1, u"alpha"_qs);
        p2 = feature(p, u"p2"_qs, 2, u"beta"_qs);
        p3 = feature(p, u"p3"_qs, 3, u"gamma"_qs);
        for (int i = 0; i < extraFeatures; ++i)
            feature(p, u"x%1"_qs.arg(i), i, u"x"_qs);
        // A feature outside P lets the tests check that a command on P leaves another layer's
        // selection alone and refuses its ids.
        q1 = access.addFeature(q, u"q1"_qs, { { 5, 5 } });
    }

    // A selection command queued for the event loop; `refused` gets its error.
    void queueSelectAll(QString &refused)
    {
        // The call is only posted here and runs when something processes events, which may be in
        // the middle of a later command. The caller's string is captured by reference and must
        // outlive that moment. The document is the context object, so destroying it drops a call
        // still waiting.
        QMetaObject::invokeMethod(
            &document,
            [this, &refused] {
                // The string stays empty while the call waits and also when the command succeeds;
                // only a refusal puts text in it.
                refused = document
                              .executeCommand(u"spatial.attributes.selection"_qs,
                                  { { u"layerId"_qs, p }, { u"mode"_qs, u"all"_qs } })
                              .value(u"error"_qs)
                              .toString();
            },
            Qt::QueuedConnection);
    }

    // Creates one feature with the name stored twice, as the node's name and as its KVR_NAME
    // attribute, which is the pair a rename has to keep in step. The count also serves as the x
    // coordinate.
    QString feature(const QString &layer, const QString &name, qint64 count, const QString &label)
    {
        const QString id = access.addFeature(layer, name, { { double(count), 1 } });
        // Assigning the whole map replaces whatever attributes addFeature may have set, so each
        // feature in P starts with exactly these three.
        access.node(id).attributes
            = { { reservedNameField, name }, { u"count"_qs, count }, { u"label"_qs, label } };
        return id;
    }

    // Runs a command on layer P unless the arguments name another layer. The map is taken by value
    // so that the default can be inserted without changing the caller's copy, which
    // randomizeIsReproducible reuses for two fixtures.
    QVariantMap run(const QString &name, QVariantMap arguments)
    {
        if (!arguments.contains(u"layerId"_qs))
            arguments.insert(u"layerId"_qs, p);
        return document.executeCommand(name, arguments);
    }

    // Reads the stored attribute directly, without a command. A field the feature lacks comes back
    // as an invalid QVariant, which differs from a stored null field value.
    QVariant value(const QString &id, const QString &field) { return access.node(id).attributes.value(field); }
};

// Gives an empty string for a command that succeeded, so comparing with QString() asserts success.
QString errorOf(const QVariantMap &result)
{
    return result.value(u"error"_qs).toString();
}

} // namespace

// Each test function, and each data row, builds its own AttributeFixture, so no document,
// selection or revision carries over from one to the next.
class AttributeCommandsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsFolder;

private slots:
    // Qt Test calls this once before the first test function, so it precedes every fixture. The
    // folder is a member because a QTemporaryDir deletes its directory when destroyed, and it has
    // to last for the whole run.
    void initTestCase() { isolateSettings(settingsFolder); }

    // Calls applyCommand directly and shows the order of the shared checks: the same unknown
    // command reports the command when the layer is valid, but reports the layer when layerId is a
    // feature's id. The layer is therefore resolved first.
    void commonStart()
    {
        AttributeFixture f;
        QString error;
        f.access.applyCommand(u"spatial.attributes.nothing"_qs, { { u"layerId"_qs, f.p } }, error);
        QCOMPARE(error, u"unknown_attribute_command"_qs);
        // The error is an output argument, so it is emptied to make the next check read only what
        // the second call wrote.
        error.clear();
        f.access.applyCommand(u"spatial.attributes.nothing"_qs, { { u"layerId"_qs, f.p1 } }, error);
        QCOMPARE(error, u"layer_not_found"_qs);
    }

    // Rows for fills(). Values must be streamed in the order the columns are added and with the
    // same types. The last column lists the expected counts of p1, p2 and p3 in that order.
    void fills_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QVariantList>("counts");
        const QVariantList unchanged { qint64(1), qint64(2), qint64(3) };
        // The value is the text "9", but the field is Integer64, so the number 9 is expected in
        // storage.
        QTest::newRow("fill") << u"spatial.attributes.fill"_qs
                              << QVariantMap { { u"key"_qs, u"attr:count"_qs }, { u"value"_qs, u"9"_qs } } << QString()
                              << QVariantList { qint64(9), qint64(9), qint64(9) };
        // A null is accepted for an integer field and is stored as null, not as 0.
        QTest::newRow("fill without value")
            << u"spatial.attributes.fill"_qs << QVariantMap { { u"key"_qs, u"attr:count"_qs }, { u"value"_qs, nullFieldValue() } }
            << QString()
            << QVariantList { nullFieldValue(), nullFieldValue(), nullFieldValue() };
        QTest::newRow("fill text into integer")
            << u"spatial.attributes.fill"_qs << QVariantMap { { u"key"_qs, u"attr:count"_qs }, { u"value"_qs, u"x"_qs } }
            << u"invalid_field_value"_qs << unchanged;
        // Positions count from 1 and both ends are included: 2 to 2 writes p2 alone, turning 1, 2,
        // 3 into 1, 0, 3.
        QTest::newRow("range of one")
            << u"spatial.attributes.fillRange"_qs
            << QVariantMap { { u"key"_qs, u"attr:count"_qs }, { u"value"_qs, 0 }, { u"start"_qs, 2 }, { u"end"_qs, 2 } }
            << QString() << QVariantList { qint64(1), qint64(0), qint64(3) };
        QTest::newRow("whole range")
            << u"spatial.attributes.fillRange"_qs
            << QVariantMap { { u"key"_qs, u"attr:count"_qs }, { u"value"_qs, 0 }, { u"start"_qs, 1 }, { u"end"_qs, 3 } }
            << QString() << QVariantList { qint64(0), qint64(0), qint64(0) };
        // A bad range is refused as a whole and not clipped. With three features, 1 to 4 could
        // have filled all of them, yet no count changes.
        for (const auto &[name, start, end] :
            { std::tuple { "start 0", 0, 1 }, std::tuple { "end below start", 2, 1 }, std::tuple { "beyond", 1, 4 } })
            QTest::newRow(name) << u"spatial.attributes.fillRange"_qs
                                << QVariantMap { { u"key"_qs, u"attr:count"_qs }, { u"value"_qs, 0 },
                                       { u"start"_qs, start }, { u"end"_qs, end } }
                                << u"invalid_attribute_range"_qs << unchanged;
        // The condition is evaluated per feature: counts 2 and 3 satisfy it and become 7, while p1
        // keeps 1.
        QTest::newRow("where")
            << u"spatial.attributes.fillWhere"_qs
            << QVariantMap { { u"key"_qs, u"attr:count"_qs }, { u"value"_qs, 7 }, { u"expression"_qs, u"[count] >= 2"_qs } }
            << QString() << QVariantList { qint64(1), qint64(7), qint64(7) };
        // A valid condition that matches no feature is an error, not a success with zero writes.
        QTest::newRow("where nothing")
            << u"spatial.attributes.fillWhere"_qs
            << QVariantMap { { u"key"_qs, u"attr:count"_qs }, { u"value"_qs, 7 }, { u"expression"_qs, u"[count] > 99"_qs } }
            << u"empty_selection"_qs << unchanged;
        // An expression of spaces only counts as blank and has its own error; it does not mean
        // "match everything".
        QTest::newRow("where blank")
            << u"spatial.attributes.fillWhere"_qs
            << QVariantMap { { u"key"_qs, u"attr:count"_qs }, { u"value"_qs, 7 }, { u"expression"_qs, u"  "_qs } }
            << u"empty_expression"_qs << unchanged;
    }

    void fills()
    {
        QFETCH(QString, command);
        QFETCH(QVariantMap, arguments);
        QFETCH(QString, error);
        QFETCH(QVariantList, counts);
        AttributeFixture f;
        // Read after the fixture is built, so setup does not count. A successful fill then adds
        // exactly one to the revision however many features it writes, and a refused one adds
        // nothing.
        const quint64 revision = f.document.revision();
        const QVariantMap result = f.run(command, arguments);
        QCOMPARE(errorOf(result), error);
        QCOMPARE(f.document.revision(), revision + (error.isEmpty() ? 1 : 0));
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
        QCOMPARE((QVariantList { f.value(f.p1, u"count"_qs), f.value(f.p2, u"count"_qs), f.value(f.p3, u"count"_qs) }),
            counts);
    }

    void emptyLayerAndNames()
    {
        AttributeFixture f;
        // An empty layer fails as empty before the key is looked at.
        QCOMPARE(errorOf(f.run(u"spatial.attributes.fill"_qs, { { u"layerId"_qs, f.q }, { u"key"_qs, u"bad"_qs }, { u"value"_qs, 1 } })),
            u"field_not_editable"_qs);
        // Q does hold q1, but nothing has been selected, and only selected features are candidates
        // for deletion.
        QCOMPARE(f.run(u"spatial.attributes.deleteSelected"_qs, { { u"layerId"_qs, f.q } }).value(u"error"_qs),
            QVariant(u"empty_selection"_qs));
        // A write to the name field renames.
        const QVariantMap result = f.run(u"spatial.attributes.fill"_qs,
            { { u"key"_qs, u"attr:KVR_NAME"_qs }, { u"value"_qs, u"路口"_qs } });
        // The result counts the features written. All three now share one name, so a fill does not
        // require names to be unique.
        QCOMPARE(result.value(u"value"_qs).toInt(), 3);
        QCOMPARE(f.access.node(f.p2).name, u"路口"_qs);
        // A null in the name field still leaves the node with a readable name, the text "NULL".
        f.run(u"spatial.attributes.fill"_qs, { { u"key"_qs, u"attr:KVR_NAME"_qs }, { u"value"_qs, nullFieldValue() } });
        QCOMPARE(f.access.node(f.p2).name, u"NULL"_qs);
    }

    // Follows one selection through assign, invert, delete and clear. The steps build on each
    // other, so the expected numbers depend on their order.
    void assignSelectionAndDelete()
    {
        AttributeFixture f;
        // Only q1 is selected, so assign on P finds nothing to write even though the document's
        // selection is not empty.
        f.access.selectFeatures({ f.q1 }, true);
        QCOMPARE(errorOf(f.run(u"spatial.attributes.assign"_qs, { { u"key"_qs, u"attr:count"_qs }, { u"value"_qs, 4 } })),
            u"empty_selection"_qs);
        // The selection command returns the size of the whole document's selection: three features
        // of P plus q1 make 4. The assign below returns 3 because it writes only those in P.
        QCOMPARE(f.run(u"spatial.attributes.selection"_qs, { { u"mode"_qs, u"all"_qs } }).value(u"value"_qs).toInt(), 4);
        QCOMPARE(f.run(u"spatial.attributes.assign"_qs, { { u"key"_qs, u"attr:count"_qs }, { u"value"_qs, 4 } })
                     .value(u"value"_qs)
                     .toInt(),
            3);
        QCOMPARE(f.value(f.p3, u"count"_qs), QVariant(qint64(4)));
        // Invert of an all-selected layer keeps only the other layer's.
        QCOMPARE(f.run(u"spatial.attributes.selection"_qs, { { u"mode"_qs, u"invert"_qs } }).value(u"value"_qs).toInt(), 1);
        QCOMPARE(f.document.selectedFeatureIds(), QStringList { f.q1 });
        // Mode names are case sensitive: "all" is accepted above, "All" is not.
        QCOMPARE(errorOf(f.run(u"spatial.attributes.selection"_qs, { { u"mode"_qs, u"All"_qs } })),
            u"invalid_selection_mode"_qs);
        f.access.selectFeatures({ f.q1, f.p2 }, true);
        // Inverting P swaps p2 for p1 and p3, and q1 stays selected, which makes 3. The delete
        // that follows removes the two in P and keeps both p2 and the selected q1.
        QCOMPARE(f.run(u"spatial.attributes.selection"_qs, { { u"mode"_qs, u"invert"_qs } }).value(u"value"_qs).toInt(), 3);
        QCOMPARE(f.run(u"spatial.attributes.deleteSelected"_qs, {}).value(u"value"_qs).toInt(), 2);
        QCOMPARE(f.access.node(f.p).children, QStringList { f.p2 });
        QCOMPARE(f.document.selectedFeatureIds(), QStringList { f.q1 });
        // Clear empties only this layer's part of the selection, so the count left is 1, for q1.
        QCOMPARE(f.run(u"spatial.attributes.selection"_qs, { { u"mode"_qs, u"clear"_qs } }).value(u"value"_qs).toInt(), 1);
    }

    void replaceCommand()
    {
        AttributeFixture f;
        // The result counts changed features, not matches: "alpha", "beta" and "gamma" contain
        // five "a" in all, but the value is 3. Every match within a text is replaced, hence
        // "olpho".
        QCOMPARE(f.run(u"spatial.attributes.replace"_qs,
                      { { u"key"_qs, u"attr:label"_qs }, { u"find"_qs, u"a"_qs }, { u"replacement"_qs, u"o"_qs } })
                     .value(u"value"_qs)
                     .toInt(),
            3);
        QCOMPARE(f.value(f.p1, u"label"_qs), QVariant(u"olpho"_qs));
        const quint64 revision = f.document.revision();
        // Replacement works on the number's text, and the outcome must convert back to the field's
        // type. Here p2's "2" would become "z", which is no integer, so the whole command is
        // refused.
        QCOMPARE(errorOf(f.run(u"spatial.attributes.replace"_qs,
                     { { u"key"_qs, u"attr:count"_qs }, { u"find"_qs, u"2"_qs }, { u"replacement"_qs, u"z"_qs } })),
            u"field_conversion_failed"_qs);
        QCOMPARE(f.document.revision(), revision);
        // A featureId must belong to the given layer; q1 lies in Q while the command runs on P.
        QCOMPARE(errorOf(f.run(u"spatial.attributes.replace"_qs,
                     { { u"key"_qs, u"attr:label"_qs }, { u"find"_qs, u"a"_qs }, { u"replacement"_qs, u"o"_qs },
                         { u"featureId"_qs, f.q1 } })),
            u"feature_not_in_layer"_qs);
    }

    void randomizeIsReproducible()
    {
        // Two separate documents with the same content: equal results must come from the seed and
        // not from state kept in one document.
        AttributeFixture a, b;
        const QVariantMap arguments { { u"key"_qs, u"attr:label"_qs },
            { u"generator"_qs, QVariantMap { { u"type"_qs, u"string"_qs }, { u"seed"_qs, 99 }, { u"length"_qs, 6 } } } };
        QCOMPARE(a.run(u"spatial.attributes.randomize"_qs, arguments).value(u"value"_qs).toInt(), 3);
        b.run(u"spatial.attributes.randomize"_qs, arguments);
        QCOMPARE(a.value(a.p3, u"label"_qs), b.value(b.p3, u"label"_qs));
        QCOMPARE(a.value(a.p3, u"label"_qs).toString().size(), 6);
        // The generator's type has to suit the field, and an integer generator is refused for the
        // String field "label".
        QCOMPARE(errorOf(a.run(u"spatial.attributes.randomize"_qs,
                     { { u"key"_qs, u"attr:label"_qs }, { u"generator"_qs, QVariantMap { { u"type"_qs, u"integer"_qs } } } })),
            u"random_type_mismatch"_qs);
        QCOMPARE(errorOf(a.run(u"spatial.attributes.randomize"_qs,
                     { { u"layerId"_qs, a.q }, { u"key"_qs, u"attr:nothing"_qs },
                         { u"generator"_qs, QVariantMap { { u"type"_qs, u"string"_qs } } } })),
            u"field_not_found"_qs);
    }

    void smallAndLargeUpdates()
    {
        // 1998 extra features and the three named ones give 2001, enough for each list below to
        // address a different feature per item.
        AttributeFixture f(1998);
        const QStringList children = f.access.node(f.p).children;
        // Builds count updates whose value is the item's index. The modulo would start again at
        // the first feature if a list were longer than the layer.
        auto items = [&children](int count) {
            QVariantList list;
            for (int i = 0; i < count; ++i)
                list.append(QVariantMap { { u"id"_qs, children.at(i % children.size()) }, { u"key"_qs, u"attr:count"_qs },
                    { u"value"_qs, i } });
            return list;
        };
        QSignalSpy spy(&f.document, &SpatialDocument::attributeWriteJobChanged);
        QCOMPARE(f.run(u"spatial.attributes.update"_qs, { { u"updates"_qs, items(1000) } }).value(u"value"_qs).toInt(), 1000);
        // 1000 items are still a small update and emit no progress signal; 1001 items, below, do.
        QCOMPARE(spy.count(), 0);

        QStringList reports;
        // Sender and receiver live in the same thread, so the lambda runs inside the command and
        // sees the job as it stands at each report.
        connect(&f.document, &SpatialDocument::attributeWriteJobChanged, this, [&] {
            const QVariantMap job = f.document.attributeWriteJob();
            reports.append(job.value(u"phase"_qs).toString() + u':' + job.value(u"processed"_qs).toString());
        });
        QCOMPARE(f.run(u"spatial.attributes.update"_qs, { { u"updates"_qs, items(1001) } }).value(u"value"_qs).toInt(), 1001);
        // Progress comes every 500 items and once more at the end, since 1001 is no multiple of
        // 500. Validation runs through the entire list before the first commit report, which is
        // what lets a bad item stop the update before any write.
        QCOMPARE(reports,
            (QStringList { u"validate:0"_qs, u"validate:500"_qs, u"validate:1000"_qs, u"validate:1001"_qs, u"commit:0"_qs,
                u"commit:500"_qs, u"commit:1000"_qs, u"commit:1001"_qs, u"complete:1001"_qs }));
        // The job's last state remains readable after the command has returned.
        QCOMPARE(f.document.attributeWriteJob().value(u"busy"_qs).toBool(), false);
        QCOMPARE(f.document.attributeWriteJob().value(u"message"_qs).toString(), u"已写入 1001 项属性"_qs);

        // Item 700 fails: "failed" with processed 0, nothing written.
        reports.clear();
        QVariantList bad = items(2000);
        // The map is copied out, changed and put back, because at() gives only read access to the
        // list's element.
        QVariantMap item = bad.at(700).toMap();
        item.insert(u"value"_qs, u"x"_qs);
        bad[700] = item;
        const QVariant before = f.value(children.at(5), u"count"_qs);
        QCOMPARE(errorOf(f.run(u"spatial.attributes.update"_qs, { { u"updates"_qs, bad } })), u"invalid_field_value"_qs);
        QCOMPARE(reports.last(), u"failed:0"_qs);
        QCOMPARE(f.document.attributeWriteJob().value(u"error"_qs).toString(), u"invalid_field_value"_qs);
        QCOMPARE(f.value(children.at(5), u"count"_qs), before);

        // An empty list is refused rather than treated as an update of zero items.
        QCOMPARE(errorOf(f.run(u"spatial.attributes.update"_qs, { { u"updates"_qs, QVariantList() } })),
            u"invalid_update_count"_qs);
        // The last of two items for one cell stays.
        f.run(u"spatial.attributes.update"_qs,
            { { u"updates"_qs,
                QVariantList { QVariantMap { { u"id"_qs, f.p1 }, { u"key"_qs, u"attr:label"_qs }, { u"value"_qs, u"a"_qs } },
                    QVariantMap { { u"id"_qs, f.p1 }, { u"key"_qs, u"attr:label"_qs }, { u"value"_qs, u"b"_qs } } } } });
        QCOMPARE(f.value(f.p1, u"label"_qs), QVariant(u"b"_qs));
    }

    void largeUpdateLetsNoCommandIn()
    {
        AttributeFixture f(1998);
        const QStringList children = f.access.node(f.p).children;
        QVariantList list;
        // One item for each of the 2001 children, which puts the list above the 1000 items that go
        // through without reports. The index is used without a modulo, so this bound must not
        // exceed the number of children.
        for (int i = 0; i < 2001; ++i)
            list.append(QVariantMap { { u"id"_qs, children.at(i) }, { u"key"_qs, u"attr:count"_qs }, { u"value"_qs, i } });
        // A command that reaches the document while the update reports is
        // refused; a queued call runs during the report.
        QString refused;
        // Has to be queued before the update, because run() returns only when the update is
        // finished. Nothing processes events afterwards, so a filled string shows that the call
        // ran during the command.
        f.queueSelectAll(refused);
        QCOMPARE(f.run(u"spatial.attributes.update"_qs, { { u"updates"_qs, list } }).value(u"value"_qs).toInt(), 2001);
        QCOMPARE(refused, u"command_in_progress"_qs);
    }

    // A field change over a large layer lets the interface paint between its
    // slices, and a command arriving meanwhile is refused; a small layer
    // migrates in one call, so a queued call waits for the command's end.
    void largeFieldChangeLetsNoCommandIn_data()
    {
        QTest::addColumn<int>("extraFeatures");
        QTest::addColumn<bool>("runsDuringCommand");
        // The fixture's own three features are added to these numbers, so the rows migrate 3 and
        // 40,003 features.
        QTest::newRow("small layer") << 0 << false;
        QTest::newRow("40,000 features") << 40000 << true;
    }

    void largeFieldChangeLetsNoCommandIn()
    {
        QFETCH(int, extraFeatures);
        QFETCH(bool, runsDuringCommand);
        AttributeFixture f(extraFeatures);
        QString refused;
        f.queueSelectAll(refused);
        // oldName links a new field to the one whose values it takes over: "count" becomes "total"
        // and turns from Integer64 into text. "label" is not listed and is therefore dropped.
        const QVariantList fields {
            QVariantMap { { u"name"_qs, reservedNameField }, { u"type"_qs, u"String"_qs }, { u"length"_qs, 255 },
                { u"oldName"_qs, reservedNameField } },
            QVariantMap { { u"name"_qs, u"total"_qs }, { u"type"_qs, u"String"_qs }, { u"length"_qs, 10 },
                { u"oldName"_qs, u"count"_qs } },
        };
        // The result is the number of fields in the new schema, not the number of features
        // migrated.
        QCOMPARE(f.run(u"spatial.attributes.fields.apply"_qs, { { u"fieldDefinitions"_qs, fields } }).value(u"value"_qs).toInt(),
            2);
        QCOMPARE(refused, runsDuringCommand ? u"command_in_progress"_qs : QString());
        const QStringList children = f.access.node(f.p).children;
        QCOMPARE(children.size(), extraFeatures + 3);
        // Looks at every feature, because the large layer is migrated in slices and one skipped at
        // a slice's edge would still have "count".
        for (const QString &child : children) {
            QVERIFY(f.access.node(child).attributes.contains(u"total"_qs));
            QVERIFY(!f.access.node(child).attributes.contains(u"count"_qs));
        }
        QCOMPARE(f.value(f.p2, u"total"_qs), QVariant(u"2"_qs));
    }

    void fieldSchema()
    {
        AttributeFixture f;
        QVariantList fields;
        fields.append(QVariantMap { { u"name"_qs, reservedNameField }, { u"label"_qs, u"名称"_qs },
            { u"type"_qs, u"String"_qs }, { u"length"_qs, 255 }, { u"oldName"_qs, reservedNameField } });
        fields.append(QVariantMap { { u"name"_qs, u"total"_qs }, { u"label"_qs, u"总数"_qs }, { u"type"_qs, u"String"_qs },
            { u"length"_qs, 10 }, { u"oldName"_qs, u"count"_qs } });
        // The list given to apply is the complete schema: two fields are kept or renamed, and
        // "label" disappears from the features as checked below.
        QCOMPARE(f.run(u"spatial.attributes.fields.apply"_qs, { { u"fieldDefinitions"_qs, fields } }).value(u"value"_qs).toInt(),
            2);
        QCOMPARE(f.value(f.p2, u"total"_qs), QVariant(u"2"_qs));
        QVERIFY(!f.access.node(f.p2).attributes.contains(u"label"_qs));
        QVERIFY(f.access.node(f.p).fields.contains(u"total"_qs));

        // Back to an integer fails on nothing; to Integer64 after text fails.
        f.run(u"spatial.attributes.fill"_qs, { { u"key"_qs, u"attr:total"_qs }, { u"value"_qs, u"abc"_qs } });
        // Taken after the fill, which raises the revision itself, so the comparison below covers
        // only the refused save.
        const quint64 revision = f.document.revision();
        const QVariantMap refused = f.run(u"spatial.attributes.field.save"_qs,
            { { u"oldName"_qs, u"total"_qs }, { u"name"_qs, u"total"_qs }, { u"type"_qs, u"Integer64"_qs } });
        QCOMPARE(errorOf(refused), u"field_conversion_failed:1"_qs);
        // This command reports the failed conversion by its error alone; the template command in
        // templateReplaceDetails adds errorDetails.
        QVERIFY(!refused.contains(u"errorDetails"_qs));
        QCOMPARE(f.document.revision(), revision);
        QCOMPARE(f.value(f.p2, u"total"_qs), QVariant(u"abc"_qs));

        // Spaces around the name are trimmed, and the result is the name as stored. Without an
        // oldName the save adds a field, so repeating it collides with the "extra" that now
        // exists.
        QCOMPARE(f.run(u"spatial.attributes.field.save"_qs, { { u"name"_qs, u" extra "_qs }, { u"type"_qs, u"Double"_qs } })
                     .value(u"value"_qs),
            QVariant(u"extra"_qs));
        QCOMPARE(errorOf(f.run(u"spatial.attributes.field.save"_qs, { { u"name"_qs, u" extra "_qs }, { u"type"_qs, u"Double"_qs } })),
            u"invalid_layer_field:3:name"_qs);
        // Takes the key with its "attr:" prefix but returns the bare field name.
        QCOMPARE(f.run(u"spatial.attributes.field.remove"_qs, { { u"key"_qs, u"attr:total"_qs } }).value(u"value"_qs),
            QVariant(u"total"_qs));
        QCOMPARE(errorOf(f.run(u"spatial.attributes.field.remove"_qs, { { u"key"_qs, u"attr:KVR_NAME"_qs } })),
            u"field_not_editable"_qs);
        // A list without the name field keeps every name.
        f.run(u"spatial.attributes.fields.apply"_qs,
            { { u"fieldDefinitions"_qs,
                QVariantList { QVariantMap { { u"name"_qs, u"only"_qs }, { u"type"_qs, u"String"_qs } } } } });
        QCOMPARE(f.value(f.p2, reservedNameField), QVariant(u"p2"_qs));
        QCOMPARE(f.access.node(f.p2).name, u"p2"_qs);
    }

    void templateReplaceDetails()
    {
        AttributeFixture f;
        // Written directly into the node, since 300 characters exceed the length of 20 that the
        // schema gives "label".
        f.access.node(f.p3).attributes.insert(u"label"_qs, QString(300, u'字'));
        // The list is read, extended and set again, so the templates already present stay in it.
        QVariantList templates = f.document.resourceList(u"attributes"_qs);
        templates.append(QVariantMap { { u"id"_qs, u"t-int"_qs }, { u"name"_qs, u"数值模板"_qs },
            { u"geometry"_qs, QString() },
            { u"fieldDefinitions"_qs,
                QVariantList { QVariantMap { { u"name"_qs, u"label"_qs }, { u"label"_qs, u"标签"_qs },
                    { u"type"_qs, u"Integer64"_qs } } } } });
        f.access.setResourceList(u"attributes"_qs, templates);
        const QVariantMap result = f.run(u"spatial.attributes.template.replace"_qs, { { u"templateId"_qs, u"t-int"_qs } });
        QCOMPARE(errorOf(result), u"field_conversion_failed:1"_qs);
        // The details describe p1, the layer's first feature, although the labels of p2 and p3 are
        // not integers either. recordId is the feature's creationId and not its node id, and the
        // label shown comes from the template, not from the layer's old field.
        const QVariantMap details = result.value(u"errorDetails"_qs).toMap();
        QCOMPARE(details.value(u"recordId"_qs).toLongLong(), f.access.node(f.p1).creationId);
        QCOMPARE(details.value(u"target"_qs).toString(), u"label"_qs);
        QCOMPARE(details.value(u"label"_qs).toString(), u"标签"_qs);
        QCOMPARE(details.value(u"value"_qs).toString(), u"alpha"_qs);
        QCOMPARE(errorOf(f.run(u"spatial.attributes.template.replace"_qs, { { u"templateId"_qs, u"missing"_qs } })),
            u"template_not_found"_qs);
    }
};

// Starts a QCoreApplication without a GUI, which is enough for the queued calls. The moc output is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(AttributeCommandsTest)
#include "tst_attributecommands.moc"
