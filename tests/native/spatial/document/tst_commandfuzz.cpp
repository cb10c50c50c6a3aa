/*
 * Sends a long seeded run of random commands to one document and checks after each step that the
 * result and the tree still agree. The generator reads the live document while it builds
 * arguments, so most ids it offers exist at that moment, mixed with unknown ids, wrong types and
 * extreme numbers. A step picks a command, draws its payload and expected revision, takes a
 * snapshot of revision and history, runs the command and compares. The order of random draws is
 * part of the test: one draw more or less changes the steps that follow it for a given seed.
 */
#include "documentfixture.h"
#include "spatial/commands/commandcatalog.h"
#include "spatial/commands/commanddefinition.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <cmath>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// Random payloads for random commands, from a seed: the same seed sends the
// same commands in the same order, so a failing step can be replayed.
class PayloadGenerator
{
public:
    // Keeps a reference to the document, not a copy, so the document has to outlive the generator
    // and later payloads see the nodes made by earlier commands.
    PayloadGenerator(quint32 seed, const SpatialDocument &document)
        : random(seed)
        , document(document)
    {
    }

    // The draw lies in [0, 1), so a probability of 0 fails and a probability of 1 succeeds
    // whatever the draw.
    bool chance(double probability) { return random.generateDouble() < probability; }
    // Gives 0 to bound - 1. A bound of zero or less gives 0 without using up a random number.
    int below(int bound) { return bound <= 0 ? 0 : int(random.bounded(bound)); }
    // The list must not be empty: below() would answer 0 and at(0) would read past the end.
    template <typename T> T pick(const QList<T> &values) { return values.at(below(int(values.size()))); }

    QVariantMap payload(const CommandDefinition &definition)
    {
        // A required property gets a value made for it in about 90 of 100 payloads (0.97 * 0.93)
        // and an optional one in about 28 (0.3 * 0.93). The rest are left out or filled with
        // something unrelated to the schema, so both missing and mistyped arguments occur.
        QVariantMap arguments;
        for (auto it = definition.properties.cbegin(); it != definition.properties.cend(); ++it) {
            const bool required = definition.required.contains(it.key());
            if (chance(required ? 0.97 : 0.3))
                arguments.insert(it.key(), chance(0.93) ? value(it.key(), it.value().toMap()) : anything(2));
        }
        // Now and then adds a stray key: an unknown word, a known-looking name in the wrong case,
        // or an empty one.
        if (chance(0.05))
            arguments.insert(pick(QStringList { u"bogus"_qs, u"Name"_qs, u""_qs }), anything(1));
        return arguments;
    }

    qlonglong expectedRevision()
    {
        // One roll splits the cases: below 0.8 sends -1, which asks for no revision check; up to
        // 0.9 sends the matching revision; the rest send one that is ahead. At revision 12 the
        // last case sends 13, 14 or 15.
        const double roll = random.generateDouble();
        const qlonglong current = qlonglong(document.revision());
        if (roll < 0.8)
            return -1;
        if (roll < 0.9)
            return current;
        return current + 1 + below(3);
    }

private:
    QStringList idsOfKind(int kind) const
    {
        // Walks breadth first from the root groups, so the order of the ids depends on the tree
        // alone and a seed picks the same node again. The walk ends only because the children form
        // a tree; a node below itself would be queued without end. Ids without a node are skipped.
        QStringList ids;
        QStringList pending = document.rootGroupIds();
        while (!pending.isEmpty()) {
            const SpatialNode *node = document.lookupNode(pending.takeFirst());
            if (!node)
                continue;
            if (node->kind == kind)
                ids.append(node->id);
            pending.append(node->children);
        }
        return ids;
    }

    QString nodeId(int kind)
    {
        // Falls back to an unknown or blank id in a tenth of the calls, and whenever the document
        // has no node of this kind, which also keeps pick() from getting an empty list.
        const QStringList ids = idsOfKind(kind);
        if (ids.isEmpty() || chance(0.1))
            return pick(QStringList { u"group-404"_qs, u"layer-404"_qs, QString(), u" "_qs });
        return pick(ids);
    }

    double coordinate(double limit)
    {
        // The odd values ignore the limit. Otherwise the draw is spread over [-limit, limit): with
        // limit 80, a draw of 0.75 gives (1.5 - 1) * 80 = 40.
        if (chance(0.02))
            return pick(QList<double> { qQNaN(), qInf(), 1e308, -400.0 });
        return (random.generateDouble() * 2 - 1) * limit;
    }

    QVariantList coordinates()
    {
        QVariantList points;
        // A tenth of the lists are empty; the others hold one to six points, so some are too short
        // for a line or a polygon.
        const int count = chance(0.1) ? 0 : 1 + below(6);
        // One base position serves the whole list, and each point lies less than one unit from it
        // on either axis. Regular points therefore stay below 171 and 81, but a NaN or infinite
        // base spoils that axis for every regular point in the list.
        const double x = coordinate(170);
        const double y = coordinate(80);
        for (int i = 0; i < count; ++i) {
            if (chance(0.03))
                points.append(anything(1));
            else
                points.append(QVariant(QVariantList { x + random.generateDouble(), y + random.generateDouble() }));
        }
        return points;
    }

    QString text()
    {
        // Mixes blank, padded, non-ASCII and very long strings with words that other parameters
        // accept, so a string property limited to certain words is sometimes met by chance.
        return pick(QStringList { QString(), u"  "_qs, u"Roads"_qs, u" 河流 "_qs, u"point"_qs, u"line"_qs,
            u"polygon"_qs, u"text"_qs, u"bezier"_qs, u"circle"_qs, u"select"_qs, u"pan"_qs, u"symbols"_qs,
            u"templates"_qs, u"symbol-blue"_qs, u"quick-line"_qs, u"EPSG:4326"_qs, u"EPSG:0"_qs, u"attr:KVR_NAME"_qs,
            u"up"_qs, u"down"_qs, QString(300, u'x') });
    }

    QVariant value(const QString &name, const QVariantMap &schema)
    {
        // Known property names are decided before the schema is read, because a schema type such
        // as string says nothing about which ids exist. Properties that match no name fall through
        // to the schema below.
        if (name == u"id"_qs)
            return nodeId(pick(QList<int> { SpatialNode::Group, SpatialNode::Layer, SpatialNode::Feature }));
        if (name == u"layerId"_qs)
            return nodeId(SpatialNode::Layer);
        if (name == u"groupId"_qs)
            return nodeId(SpatialNode::Group);
        // One time in ten the name rule is passed over and the schema decides, which lets through
        // words outside this list.
        if ((name == u"tool"_qs || name == u"type"_qs) && chance(0.9)) {
            return pick(QStringList { u"point"_qs, u"text"_qs, u"pin-red"_qs, u"line"_qs, u"curve"_qs, u"bezier"_qs,
                u"corner-line"_qs, u"polygon"_qs, u"rectangle"_qs, u"circle"_qs, u"select"_qs });
        }
        if (name == u"coordinates"_qs || name == u"ring"_qs)
            return coordinates();
        if (name == u"ids"_qs) {
            // Up to three ids, drawn independently, so the same feature can appear twice. The
            // emptiness test in the loop protects pick() in a document without features.
            const QStringList features = idsOfKind(SpatialNode::Feature);
            QStringList ids;
            for (int i = below(4); i > 0 && !features.isEmpty(); --i)
                ids.append(pick(features));
            return ids;
        }
        if (name == u"moves"_qs || name == u"items"_qs) {
            // Up to two entries. Each carries the same four keys under either name, so a command
            // also meets keys it may have no use for. The braces evaluate their parts from left to
            // right, which keeps the draws in a fixed order.
            QVariantList items;
            for (int i = below(3); i > 0; --i) {
                items.append(QVariantMap { { u"id"_qs, nodeId(SpatialNode::Feature) },
                    { u"layerId"_qs, nodeId(SpatialNode::Layer) }, { u"tool"_qs, value(u"tool"_qs, {}) },
                    { u"coordinates"_qs, coordinates() } });
            }
            return items;
        }
        // The type may be one word or a list of words, of which one is picked. A missing type
        // gives an empty list, and a word not handled below ends at the last line; both yield an
        // arbitrary value.
        const QVariant type = schema.value(u"type"_qs);
        const QStringList kinds
            = type.typeId() == QMetaType::QString ? QStringList { type.toString() } : type.toStringList();
        if (kinds.isEmpty())
            return anything(1);
        const QString kind = pick(kinds);
        if (kind == u"string"_qs)
            return text();
        if (kind == u"boolean"_qs)
            return chance(0.5);
        // Covers negatives, zero and a value of 2^32, which would turn into 0 if it were cut to 32
        // bits.
        if (kind == u"integer"_qs)
            return pick(QList<qlonglong> { -1, 0, 1, 2, 7, 500, 100000, 4294967296LL });
        if (kind == u"number"_qs)
            return coordinate(10);
        if (kind == u"object"_qs) {
            QVariantMap object;
            // Nested members go through the same name rules, so an id inside an object is also
            // drawn from the tree. Members are left out without regard to whether the schema
            // requires them.
            const QVariantMap members = schema.value(u"properties"_qs).toMap();
            for (auto it = members.cbegin(); it != members.cend(); ++it) {
                if (chance(0.4))
                    object.insert(it.key(), value(it.key(), it.value().toMap()));
            }
            return object;
        }
        if (kind == u"array"_qs) {
            QVariantList list;
            // The elements have no name of their own; the empty name matches no rule above, so the
            // item schema alone decides.
            for (int i = below(3); i > 0; --i)
                list.append(value(QString(), schema.value(u"items"_qs).toMap()));
            return list;
        }
        return anything(1);
    }

    QVariant anything(int depth)
    {
        // The two container cases are open only while depth is above zero. Each level passes on
        // depth - 1, so anything(2) nests at most two containers and then ends in plain values.
        switch (below(depth > 0 ? 7 : 5)) {
        case 0:
            return QVariant();
        case 1:
            return text();
        case 2:
            return below(1000) - 500;
        case 3:
            return chance(0.5);
        case 4:
            return coordinate(1000);
        case 5:
            return QVariantList { anything(depth - 1), anything(depth - 1) };
        default:
            return QVariantMap { { text(), anything(depth - 1) } };
        }
    }

    // The single source of randomness; nothing here draws from the global generator, which a seed
    // could not replay.
    QRandomGenerator random;
    const SpatialDocument &document;
};

QString describe(int step, const QString &name, const QVariantMap &arguments, const QVariantMap &result)
{
    // The step number is filled in first and the three texts in one further call. That call
    // replaces its markers in a single pass, so a "%1" inside a payload is left alone. JSON has no
    // NaN or infinity, so such numbers show up as null in the message.
    return QStringLiteral("step %1: %2 %3 -> %4")
        .arg(step)
        .arg(name, QString::fromUtf8(QJsonDocument::fromVariant(arguments).toJson(QJsonDocument::Compact)),
            QString::fromUtf8(QJsonDocument::fromVariant(result).toJson(QJsonDocument::Compact)));
}

} // namespace

class CommandFuzzTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void randomCommandsKeepTheDocumentConsistent_data();
    void randomCommandsKeepTheDocumentConsistent();

private:
    QTemporaryDir settingsFolder;
    // Parent of the folders named in the environment; it is removed with the test object, after
    // the last row has run.
    QTemporaryDir homes;
};

void CommandFuzzTest::initTestCase()
{
    // Runs once before the first row, so the settings and the environment are in place before a
    // document is built. Each variable gets its own path below homes, ending in the variable's
    // name.
    isolateSettings(settingsFolder);
    // Nothing a command might write lands outside the test's folders.
    for (const char *variable : { "TESSARY_PROJECT_HOME", "TESSARY_SOURCE_CACHE", "TESSARY_FILES_HOME",
             "TESSARY_MAP_CACHE", "TESSARY_AI_HOME" })
        qputenv(variable, (homes.path() + u'/' + QLatin1String(variable)).toUtf8());
}

void CommandFuzzTest::randomCommandsKeepTheDocumentConsistent_data()
{
    // Five rows of 600 steps, each on a new document. The row name holds the seed, so one failing
    // seed can be run alone.
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("steps");
    for (quint32 seed : { 1u, 7u, 2024u, 31337u, 90210u })
        QTest::addRow("seed %u", seed) << seed << 600;
}

// After every command: the answer is well formed; a failure left the revision
// and the history as they were; a success moved the revision by at most one;
// no handler threw; the node table, the root groups, the grid index and the
// selection still describe one tree.
void CommandFuzzTest::randomCommandsKeepTheDocumentConsistent()
{
    QFETCH(quint32, seed);
    QFETCH(int, steps);

    // Commands that read or write files and databases, or bind projects
    // (a document without a project takes every other command), are left out: random paths would write where they
    // point, and their jobs finish on the event loop, which a reproducible run does not spin.
    QList<const CommandDefinition *> commands;
    // The loop keeps pointers to the definitions, so commandDefinitions() has to give a list that
    // lives on after the loop.
    for (const CommandDefinition &definition : commandDefinitions()) {
        const QString name = QString::fromLatin1(definition.name);
        if (commandEffect(name) != u"external_io"_qs && !name.startsWith(u"spatial.project."))
            commands.append(&definition);
    }

    // Names listed twice are drawn twice as often: layer and feature creation each take 2 of the
    // 19 places, so that there are nodes to work on. This list bypasses the filter above, and each
    // name must be in the catalog because the definition found is dereferenced.
    const QStringList treeCommands { u"spatial.group.create"_qs, u"spatial.layer.create"_qs, u"spatial.layer.create"_qs,
        u"spatial.feature.create"_qs, u"spatial.feature.create"_qs, u"spatial.feature.batchCreate"_qs,
        u"spatial.external.import"_qs, u"spatial.feature.updateGeometry"_qs, u"spatial.feature.move"_qs,
        u"spatial.node.rename"_qs, u"spatial.node.select"_qs, u"spatial.selection.set"_qs,
        u"spatial.node.setVisible"_qs, u"spatial.selection.copy"_qs, u"spatial.selection.cut"_qs,
        u"spatial.selection.paste"_qs, u"spatial.selection.delete"_qs, u"spatial.template.use"_qs,
        u"spatial.layer.move"_qs };

    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    // Starts with one group and three layers, so the first steps already have real group and layer
    // ids to pick from.
    const QString group = document.createGroup(u"Base"_qs);
    for (const QString &type : { u"point"_qs, u"line"_qs, u"polygon"_qs })
        document.createLayer(group, type, type);
    QCOMPARE(document.lookupNode(group)->children.size(), 3);
    QVERIFY(access.treeViolations().isEmpty());

    PayloadGenerator generator(seed, document);
    // Accepts a bare code such as "layer_not_found" or a code with a colon and details, which may
    // span lines. An empty text does not match, so a failure without an error is caught too.
    const QRegularExpression codeForm(u"^[a-z][a-z0-9_]*(:.*)?$"_qs, QRegularExpression::DotMatchesEverythingOption);
    // The label commands answer the label check's own Chinese message
    // ("缺少设置：anchor") instead of a code.
    const QRegularExpression labelMessage(u"^[^\\x00-\\x7f]+：.*$"_qs, QRegularExpression::DotMatchesEverythingOption);
    const QStringList labelCommands { u"spatial.layer.labels"_qs, u"spatial.feature.labels"_qs,
        u"spatial.feature.batchLabels"_qs };
    // Counts accepted commands for the check after the loop: with 600 steps at least 61 must
    // succeed.
    int successes = 0;
    for (int step = 0; step < steps; ++step) {
        // Undo and redo come up often: they replace whole node tables; so do
        // the commands that build, move and remove nodes.
        const CommandDefinition *definition = nullptr;
        // About 6 steps in 100 are undo and 4 are redo. Of the remaining 90, some 40 come from the
        // tree list and 50 from the whole set.
        if (generator.chance(0.1))
            definition
                = findCommandDefinition(generator.chance(0.6) ? u"spatial.history.undo" : u"spatial.history.redo");
        else if (generator.chance(0.45))
            definition = findCommandDefinition(generator.pick(treeCommands));
        else
            definition = generator.pick(commands);
        const QString name = QString::fromLatin1(definition->name);
        const QVariantMap arguments = generator.payload(*definition);
        const qlonglong expectedRevision = generator.expectedRevision();
        // Both snapshots must be taken before the command runs, as the failure branch compares
        // against them.
        const quint64 revisionBefore = document.revision();
        const QVariantMap historyBefore = document.editState();

        const QVariantMap result = document.executeCommand(name, arguments, expectedRevision);
        const QString context = describe(step, name, arguments, result);
        // The variable only has to be set; its value is not read. The line is printed before the
        // checks, so a failing step is the last one shown.
        if (qEnvironmentVariableIsSet("FUZZ_TRACE"))
            qDebug().noquote() << context;

        QVERIFY2(result.value(u"command"_qs).toString() == name, qPrintable(context));
        // Holds for refusals as well: the result reports the revision the document has once the
        // command is over.
        QVERIFY2(result.value(u"revision"_qs) == QVariant::fromValue(document.revision()), qPrintable(context));
        if (result.value(u"ok"_qs).toBool()) {
            ++successes;
            QVERIFY2(!result.contains(u"error"_qs), qPrintable(context));
            // The revisions are unsigned, so this also catches a step backwards: 5 - 6 wraps to a
            // huge number and fails the test.
            QVERIFY2(document.revision() - revisionBefore <= 1, qPrintable(context));
        } else {
            const QString error = result.value(u"error"_qs).toString();
            // Needs its own check because "internal_error" has the form of an ordinary code and
            // would pass the pattern below.
            QVERIFY2(error != u"internal_error"_qs, qPrintable(context));
            QVERIFY2(codeForm.match(error).hasMatch()
                    || (labelCommands.contains(name) && labelMessage.match(error).hasMatch()),
                qPrintable(context));
            QVERIFY2(!result.contains(u"value"_qs), qPrintable(context));
            QVERIFY2(document.revision() == revisionBefore, qPrintable(context));
            QVERIFY2(document.editState() == historyBefore, qPrintable(context));
        }
        // Checked after refusals too, since a command that gives up halfway could leave the tree
        // damaged without touching the revision.
        const QStringList broken = access.treeViolations();
        QVERIFY2(broken.isEmpty(), qPrintable(context + u"\n  "_qs + broken.join(u"\n  "_qs)));
    }
    // A run of refusals alone would prove little.
    QVERIFY2(successes > steps / 10, qPrintable(QString::number(successes)));
}

QTEST_GUILESS_MAIN(CommandFuzzTest)
#include "tst_commandfuzz.moc"
