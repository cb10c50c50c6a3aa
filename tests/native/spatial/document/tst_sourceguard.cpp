/*
 * Tests which commands are refused when they would act on a source-backed layer. A table pairs a
 * command name, its arguments and a selected node with an expected code, where an empty code means
 * the command is let through. For a table row, a fresh GuardFixture is built, the selection is
 * set, placeholders are turned into real ids, and the guard is asked directly through the test
 * access. A second test sends refused commands through executeCommand, to show that the same codes
 * reach a caller and the document stays unchanged.
 */
#include "documentfixture.h"

#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

const QString unsupported = QStringLiteral("source_operation_not_supported");

// A group with a source-backed point layer and a plain point layer, one
// feature in each.
struct GuardFixture
{
    // The document has to be declared before access, because members are initialised in
    // declaration order and access is built from it.
    SpatialDocument document;
    SpatialDocumentTestAccess access { document };
    QHash<QString, QString> ids;

    GuardFixture()
    {
        // The order matters: the layers look up the group's id and the features look up their
        // layer's id, so an entry has to be in the hash before the next line reads it.
        ids.insert(u"$group"_qs, access.addGroup(u"G"_qs));
        ids.insert(u"$source"_qs, access.addSourceLayer(ids.value(u"$group"_qs), u"wells"_qs, 1, vectorSource(20)));
        ids.insert(u"$plain"_qs, access.addLayer(ids.value(u"$group"_qs), u"marks"_qs, 1));
        ids.insert(u"$sourceFeature"_qs, access.addSourceFeature(ids.value(u"$source"_qs), 4, { QPointF(1, 1) }));
        ids.insert(u"$plainFeature"_qs, access.addFeature(ids.value(u"$plain"_qs), u"m"_qs, { QPointF(2, 2) }));
    }

    // Replaces "$name" placeholders in the payload's values by the ids.
    QVariantMap resolve(QVariantMap arguments) const
    {
        // Works on the by-value copy, so the caller's map stays as it was. Only a top-level value
        // that equals a placeholder as a whole is replaced; "quick-point", "x" or a bool is no key
        // of ids and passes through untouched.
        for (auto it = arguments.begin(); it != arguments.end(); ++it) {
            if (ids.contains(it.value().toString()))
                it.value() = ids.value(it.value().toString());
        }
        return arguments;
    }
};

} // namespace

class SourceGuardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings(settingsFolder); }

    void verdicts_data();
    void verdicts();
    void refusalReachesTheCaller();

private:
    QTemporaryDir settingsFolder;
};

void SourceGuardTest::verdicts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantMap>("arguments");
    QTest::addColumn<QString>("selected"); // placeholder of the selected node, or empty
    QTest::addColumn<QString>("expected");

    const QString templateUse = u"spatial.template.use"_qs;
    QTest::newRow("template on a source layer")
        << templateUse << QVariantMap { { u"id"_qs, u"$source"_qs } } << QString() << unsupported;
    QTest::newRow("template on a plain layer")
        << templateUse << QVariantMap { { u"id"_qs, u"$plain"_qs } } << QString() << QString();
    // "quick-point" is not among the fixture's ids, so it reaches the guard as written and names
    // no node. The refusal can then only come from the selected source layer.
    QTest::newRow("an unknown id falls back to the selection")
        << templateUse << QVariantMap { { u"id"_qs, u"quick-point"_qs } } << u"$source"_qs << unsupported;
    QTest::newRow("selected source feature") << templateUse << QVariantMap() << u"$sourceFeature"_qs << unsupported;
    // The selected group contains the source layer, yet the command passes: the guard does not
    // look down into a group's children.
    QTest::newRow("selected group") << templateUse << QVariantMap() << u"$group"_qs << QString();
    QTest::newRow("nothing selected") << templateUse << QVariantMap() << QString() << QString();
    // Both ids name existing layers with opposite verdicts, so the empty result shows that layerId
    // decided.
    QTest::newRow("layerId wins over id")
        << templateUse << QVariantMap { { u"layerId"_qs, u"$plain"_qs }, { u"id"_qs, u"$source"_qs } } << QString()
        << QString();
    QTest::newRow("layerId naming a source feature")
        << templateUse << QVariantMap { { u"layerId"_qs, u"$sourceFeature"_qs } } << QString() << unsupported;

    QTest::newRow("style with a template")
        << u"spatial.style.apply"_qs << QVariantMap { { u"templateId"_qs, u"attributes-basic"_qs } } << u"$source"_qs
        << unsupported;
    // An empty templateId counts as no template at all, so applying a symbol to the same source
    // layer is let through.
    QTest::newRow("style without a template")
        << u"spatial.style.apply"_qs
        << QVariantMap { { u"templateId"_qs, QString() }, { u"symbolId"_qs, u"symbol-blue"_qs } } << u"$source"_qs
        << QString();

    const QString replace = u"spatial.attributes.replace"_qs;
    QTest::newRow("replace over the layer")
        << replace << QVariantMap { { u"layerId"_qs, u"$source"_qs } } << QString() << unsupported;
    QTest::newRow("replace in the selection")
        << replace << QVariantMap { { u"layerId"_qs, u"$source"_qs }, { u"selectedOnly"_qs, true } } << QString()
        << QString();
    // No feature "x" exists in the fixture; giving a featureId is enough to pass, without a
    // lookup.
    QTest::newRow("replace in one feature")
        << replace << QVariantMap { { u"layerId"_qs, u"$source"_qs }, { u"featureId"_qs, u"x"_qs } } << QString()
        << QString();

    const QString selection = u"spatial.attributes.selection"_qs;
    QTest::newRow("clear the attribute selection")
        << selection << QVariantMap { { u"layerId"_qs, u"$source"_qs }, { u"mode"_qs, u"clear"_qs } } << QString()
        << QString();
    QTest::newRow("set the attribute selection")
        << selection << QVariantMap { { u"layerId"_qs, u"$source"_qs }, { u"mode"_qs, u"set"_qs } } << QString()
        << unsupported;
    // A missing mode is judged like "set", not like "clear".
    QTest::newRow("attribute selection without a mode")
        << selection << QVariantMap { { u"layerId"_qs, u"$source"_qs } } << QString() << unsupported;

    QTest::newRow("field change") << u"spatial.attributes.field.save"_qs
                                  << QVariantMap { { u"layerId"_qs, u"$source"_qs } } << QString() << QString();
    QTest::newRow("template replacement") << u"spatial.attributes.template.replace"_qs
                                          << QVariantMap { { u"layerId"_qs, u"$source"_qs } } << QString() << QString();

    const QString create = u"spatial.feature.create"_qs;
    // The refusal here has its own code, since a text does not fit the layer's geometry; the point
    // in the next row is accepted by the same layer.
    QTest::newRow("text into a source layer")
        << create << QVariantMap { { u"layerId"_qs, u"$source"_qs }, { u"tool"_qs, u"text"_qs } } << QString()
        << u"incompatible_geometry"_qs;
    QTest::newRow("point into a source layer")
        << create << QVariantMap { { u"layerId"_qs, u"$source"_qs }, { u"tool"_qs, u"point"_qs } } << QString()
        << QString();
    QTest::newRow("text into a plain layer")
        << create << QVariantMap { { u"layerId"_qs, u"$plain"_qs }, { u"tool"_qs, u"text"_qs } } << QString()
        << QString();
    QTest::newRow("batch style is always let through")
        << u"spatial.feature.batchStyle"_qs << QVariantMap { { u"layerId"_qs, u"$source"_qs } } << QString()
        << QString();
    QTest::newRow("other commands") << u"spatial.node.rename"_qs << QVariantMap { { u"id"_qs, u"$sourceFeature"_qs } }
                                    << QString() << QString();
}

void SourceGuardTest::verdicts()
{
    QFETCH(QString, name);
    QFETCH(QVariantMap, arguments);
    QFETCH(QString, selected);
    QFETCH(QString, expected);

    // Built anew for every row, so a selection made for one row cannot decide the verdict of the
    // next.
    GuardFixture f;
    if (!selected.isEmpty())
        f.access.setSelectedId(f.ids.value(selected));
    QCOMPARE(f.access.checkSourceLayerCommand(name, f.resolve(arguments)), expected);
}

// A refused command fails with the guard's code and leaves no trace: no
// revision, no history entry, the tree as it was.
void SourceGuardTest::refusalReachesTheCaller()
{
    GuardFixture f;
    f.access.setSelectedId(f.ids.value(u"$source"_qs));
    const QVariantMap tree = f.access.stateSnapshot();
    const QVariantMap before = f.document.editState();

    // The id names no node, so the refusal depends on the selection made above; without it the
    // command would be judged as if nothing were selected.
    const QVariantMap result
        = f.document.executeCommand(u"spatial.template.use"_qs, { { u"id"_qs, u"quick-point"_qs } });
    QCOMPARE(result.value(u"error"_qs).toString(), unsupported);
    QCOMPARE(f.access.stateSnapshot(), tree);
    QCOMPARE(f.document.editState(), before);

    const QVariantMap text = f.document.executeCommand(u"spatial.feature.create"_qs,
        { { u"layerId"_qs, f.ids.value(u"$source"_qs) }, { u"tool"_qs, u"text"_qs },
            { u"coordinates"_qs, QVariantList { QVariant(QVariantList { 1.0, 1.0 }) } }, { u"text"_qs, u"井"_qs } });
    QCOMPARE(text.value(u"error"_qs).toString(), u"incompatible_geometry"_qs);
    QCOMPARE(f.access.stateSnapshot(), tree);
}

QTEST_GUILESS_MAIN(SourceGuardTest)
#include "tst_sourceguard.moc"
