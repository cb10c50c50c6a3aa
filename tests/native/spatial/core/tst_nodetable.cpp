#include "spatial/core/nodetable.h"

#include <QRandomGenerator>
#include <QTest>

using namespace tessary::spatial;

namespace {

SpatialNode named(const QString &id, const QString &name)
{
    SpatialNode node;
    node.id = id;
    node.name = name;
    return node;
}

// The table's content as a plain hash of names, gathered by const iteration.
QHash<QString, QString> namesOf(const NodeTable &table)
{
    QHash<QString, QString> names;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (names.contains(it.key()))
            names.insert(it.key(), QStringLiteral("<listed twice>"));
        else
            names.insert(it.key(), it->name);
    }
    return names;
}

QHash<QString, QString> namesOf(const QHash<QString, SpatialNode> &hash)
{
    QHash<QString, QString> names;
    for (auto it = hash.cbegin(); it != hash.cend(); ++it)
        names.insert(it.key(), it->name);
    return names;
}

// How many ids visitUnsharedShards reports between two tables, and which of
// them really differ.
struct Visit
{
    int visited = 0;
    QStringList differing;
};

Visit visitDifferences(const NodeTable &a, const NodeTable &b)
{
    Visit visit;
    a.visitUnsharedShards(b, [&visit](const QString &id, const SpatialNode *mine, const SpatialNode *theirs) {
        ++visit.visited;
        if (!mine || !theirs || mine->name != theirs->name)
            visit.differing.append(id);
    });
    visit.differing.sort();
    return visit;
}

NodeTable tableOf(int count)
{
    NodeTable table;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("feature-%1").arg(i);
        table.insert(id, named(id, QStringLiteral("n%1").arg(i)));
    }
    return table;
}

} // namespace

class NodeTableTest : public QObject
{
    Q_OBJECT

private slots:
    void behavesLikeAHash();
    void eraseWhileIterating();
    void copiesPartOnlyWhereWritten();
    void readsAndMissesNeverDetach();
    void mutableWalkOfASharedCopy();
    void visitReportsEveryDifference();
};

// A long random run of every writing operation against a QHash doing the
// same; after each step both hold the same entries and iteration lists each
// id exactly once.
void NodeTableTest::behavesLikeAHash()
{
    QRandomGenerator random(7);
    NodeTable table;
    QHash<QString, SpatialNode> model;
    QList<std::pair<NodeTable, QHash<QString, SpatialNode>>> copies;
    for (int step = 0; step < 6000; ++step) {
        const QString id = QStringLiteral("id-%1").arg(random.bounded(700));
        const QString name = QStringLiteral("v%1").arg(step);
        switch (random.bounded(7)) {
        case 0:
            table.insert(id, named(id, name));
            model.insert(id, named(id, name));
            break;
        case 1: {
            // The key is the moved node's own id, as the document inserts.
            SpatialNode node = named(id, name);
            table.insert(node.id, std::move(node));
            model.insert(id, named(id, name));
            break;
        }
        case 2:
            QCOMPARE(table.remove(id), model.remove(id));
            break;
        case 3:
            QCOMPARE(table.take(id).name, model.take(id).name);
            break;
        case 4:
            table[id].name = name;
            model[id].name = name;
            break;
        case 5: {
            const auto found = table.find(id);
            QCOMPARE(found != table.end(), model.contains(id));
            if (found != table.end()) {
                found->name = name;
                model[id].name = name;
            }
            break;
        }
        case 6:
            // Copies taken along the way must keep their own content.
            copies.append({ table, model });
            break;
        }
        QCOMPARE(table.size(), model.size());
        QCOMPARE(table.contains(id), model.contains(id));
        QCOMPARE(table.value(id).name, model.value(id).name);
    }
    QCOMPARE(namesOf(table), namesOf(model));
    QCOMPARE(namesOf(NodeTable(model)), namesOf(model));
    QCOMPARE(namesOf(QHash<QString, SpatialNode>(table)), namesOf(model));
    QStringList keys = table.keys();
    QStringList modelKeys = model.keys();
    keys.sort();
    modelKeys.sort();
    QCOMPARE(keys, modelKeys);
    QCOMPARE(table.values().size(), model.size());

    // Every copy still lists exactly what the table held when it was taken:
    // later writes never showed through.
    for (const auto &[copy, copiedModel] : std::as_const(copies)) {
        QCOMPARE(copy.size(), copiedModel.size());
        QCOMPARE(namesOf(copy), namesOf(copiedModel));
    }
    table.clear();
    QVERIFY(table.isEmpty());
    QCOMPARE(table.cbegin(), table.cend());
}

void NodeTableTest::eraseWhileIterating()
{
    NodeTable table = tableOf(3000);
    const NodeTable copy = table;
    int kept = 0;
    for (auto it = table.begin(); it != table.end();) {
        if (it->name.endsWith(QLatin1Char('7'))) {
            it = table.erase(it);
        } else {
            it->name += QLatin1Char('!');
            ++kept;
            ++it;
        }
    }
    QCOMPARE(kept, 2700);
    QCOMPARE(table.size(), 2700);
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        QVERIFY(it->name.endsWith(QLatin1Char('!')));
    QCOMPARE(copy.size(), 3000);
    QCOMPARE(copy.value(QStringLiteral("feature-17")).name, QStringLiteral("n17"));
    QCOMPARE(copy.value(QStringLiteral("feature-18")).name, QStringLiteral("n18"));
}

// Writing one node of a copied table of 50,000 nodes leaves all other
// shards shared: the two tables differ in one shard only.
void NodeTableTest::copiesPartOnlyWhereWritten()
{
    NodeTable table = tableOf(50000);
    const NodeTable snapshot = table;
    QVERIFY(table.isSharedWith(snapshot));

    table.find(QStringLiteral("feature-123"))->name = QStringLiteral("renamed");
    table.insert(QStringLiteral("feature-new"), named(QStringLiteral("feature-new"), QStringLiteral("new")));
    table.remove(QStringLiteral("feature-9"));
    QVERIFY(!table.isSharedWith(snapshot));

    const Visit visit = visitDifferences(snapshot, table);
    QCOMPARE(visit.differing,
        (QStringList { QStringLiteral("feature-123"), QStringLiteral("feature-9"), QStringLiteral("feature-new") }));
    // Three shards of about 50 nodes each, not the whole table.
    QVERIFY2(visit.visited < 600, qPrintable(QString::number(visit.visited)));
    QCOMPARE(snapshot.value(QStringLiteral("feature-123")).name, QStringLiteral("n123"));
    QVERIFY(snapshot.contains(QStringLiteral("feature-9")));
    QVERIFY(!snapshot.contains(QStringLiteral("feature-new")));
    QCOMPARE(snapshot.size(), 50000);
    QCOMPARE(table.size(), 50000);
}

void NodeTableTest::readsAndMissesNeverDetach()
{
    NodeTable table = tableOf(100);
    const NodeTable snapshot = table;
    QVERIFY(table.find(QStringLiteral("missing")) == table.end());
    QVERIFY(!table.remove(QStringLiteral("missing")));
    QCOMPARE(table.take(QStringLiteral("missing")).id, QString());
    QVERIFY(table.constFind(QStringLiteral("feature-5")) != table.cend());
    int walked = 0;
    for (const SpatialNode &node : std::as_const(table))
        walked += node.name.isEmpty() ? 0 : 1;
    QCOMPARE(walked, 100);
    QVERIFY(table.isSharedWith(snapshot));
    QCOMPARE(visitDifferences(snapshot, table).visited, 0);
}

// A mutable walk over a table that shares everything with a snapshot writes
// the table only.
void NodeTableTest::mutableWalkOfASharedCopy()
{
    NodeTable table = tableOf(5000);
    const NodeTable snapshot = table;
    for (auto it = table.begin(); it != table.end(); ++it)
        it->expanded = false;
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it)
        QVERIFY(it->expanded);
    for (const SpatialNode &node : std::as_const(table))
        QVERIFY(!node.expanded);
}

void NodeTableTest::visitReportsEveryDifference()
{
    NodeTable empty;
    const NodeTable full = tableOf(40);
    // Against an empty table every node is reported once, from the side that
    // holds it.
    int mineOnly = 0;
    int theirsOnly = 0;
    full.visitUnsharedShards(empty, [&](const QString &, const SpatialNode *mine, const SpatialNode *theirs) {
        mineOnly += mine && !theirs ? 1 : 0;
        theirsOnly += theirs ? 1 : 0;
    });
    QCOMPARE(mineOnly, 40);
    QCOMPARE(theirsOnly, 0);
    empty.visitUnsharedShards(full, [&](const QString &, const SpatialNode *mine, const SpatialNode *theirs) {
        theirsOnly += !mine && theirs ? 1 : 0;
    });
    QCOMPARE(theirsOnly, 40);
}

QTEST_GUILESS_MAIN(NodeTableTest)
#include "tst_nodetable.moc"
