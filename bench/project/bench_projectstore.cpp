// Open, full save and one-feature incremental save of a project of 100,000
// line features in 10 layers. Prints one line per figure.

#include "spatial/cache/sourcesqlite.h"
#include "spatial/project/projectopen.h"
#include "spatial/project/projectsave.h"
#include "spatial/project/projectschema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using namespace tessary::spatial;

namespace {

ProjectSnapshot buildProject(int layers, int featuresPerLayer)
{
    ProjectSnapshot snapshot;
    snapshot.id = QStringLiteral("bench");
    snapshot.name = QStringLiteral("基准工程");
    snapshot.revision = 1;
    snapshot.groupIds = { QStringLiteral("group-1") };
    SpatialNode group;
    group.id = QStringLiteral("group-1");
    group.name = QStringLiteral("组");
    snapshot.nodes.insert(group.id, group);
    qint64 next = 2;
    for (int l = 0; l < layers; ++l) {
        SpatialNode layer;
        layer.id = QStringLiteral("layer-%1").arg(next);
        layer.kind = SpatialNode::Layer;
        layer.parentId = group.id;
        layer.geometryType = 3;
        layer.creationId = next++;
        for (int f = 0; f < featuresPerLayer; ++f) {
            SpatialNode feature;
            feature.id = QStringLiteral("feature-%1").arg(next);
            feature.kind = SpatialNode::Feature;
            feature.parentId = layer.id;
            feature.geometryType = 3;
            feature.creationId = next++;
            feature.name = QStringLiteral("要素 %1").arg(f);
            const double x = 100 + f * 0.0001;
            const QList<QPointF> points { QPointF(x, 30), QPointF(x + 0.00005, 30.0001), QPointF(x + 0.0001, 30) };
            feature.geometry = std::make_shared<const QList<QPointF>>(points);
            feature.bounds = QRectF(QPointF(x, 30), QPointF(x + 0.0001, 30.0001));
            feature.attributes = { { QStringLiteral("name"), feature.name }, { QStringLiteral("index"), f },
                { QStringLiteral("kind"), QStringLiteral("道路") } };
            layer.children.append(feature.id);
            snapshot.nodes.insert(feature.id, feature);
        }
        snapshot.nodes[group.id].children.append(layer.id);
        snapshot.nodes.insert(layer.id, layer);
    }
    snapshot.nextId = next;
    return snapshot;
}

void report(const char *what, qint64 milliseconds)
{
    std::printf("%-40s %8lld ms\n", what, static_cast<long long>(milliseconds));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bench.tessary"));
    const ProjectSnapshot project = buildProject(10, 10000);

    ProjectResult created = saveProjectStore(path, project, ProjectSnapshot(), nullptr, true);
    if (!created.error.isEmpty()) {
        std::fprintf(stderr, "create: %s\n", qPrintable(created.error));
        return 1;
    }
    created.lock.reset();
    report("full first save (100,000 features)", created.milliseconds);
    std::printf("%-40s %8.1f MiB\n", "file size", QFile(path).size() / 1048576.0);

    ProjectResult opened = openProjectStore(path, nullptr);
    if (!opened.error.isEmpty()) {
        std::fprintf(stderr, "open: %s\n", qPrintable(opened.error));
        return 1;
    }
    report("open", opened.milliseconds);
    {
        // The two checks the open runs before it reads a table, alone.
        SqliteDatabase db = openSqlite(path, false);
        QElapsedTimer checks;
        checks.start();
        checkProjectSchema(db.get());
        report("  of it: schema check", checks.elapsed());
        checks.restart();
        checkProjectIntegrity(db.get());
        report("  of it: quick_check", checks.elapsed());
    }

    // Rows that the incremental save leaves alone keep this mark.
    const QStringList layerIds = opened.nodes.value(QStringLiteral("group-1")).children;
    {
        SqliteDatabase db = openSqlite(path, true);
        for (const QString &layerId : layerIds)
            execSql(
                db.get(), QStringLiteral("UPDATE %1_objects SET text='unchanged'").arg(layerStoragePrefix(layerId)));
    }

    ProjectSnapshot changed = opened.snapshot();
    ++changed.revision;
    const QString id = changed.nodes.value(QStringLiteral("layer-2")).children.at(5000);
    changed.nodes[id].attributes.insert(QStringLiteral("kind"), QStringLiteral("铁路"));
    ProjectResult saved = saveProjectStore(path, changed, opened.snapshot(), nullptr, false);
    if (!saved.error.isEmpty()) {
        std::fprintf(stderr, "save: %s\n", qPrintable(saved.error));
        return 1;
    }
    report("incremental save (one feature changed)", saved.milliseconds);
    qint64 rewritten = 0;
    {
        SqliteDatabase db = openSqlite(path, false);
        for (const QString &layerId : layerIds) {
            SqliteStatement count = prepareStatement(db.get(),
                QStringLiteral("SELECT count(*) FROM %1_objects WHERE text<>'unchanged'")
                    .arg(layerStoragePrefix(layerId)));
            if (stepStatement(count.get()))
                rewritten += columnInt64(count.get(), 0);
        }
    }
    std::printf("%-40s %8lld\n", "feature rows the incremental save wrote", static_cast<long long>(rewritten));
    std::printf("%-40s %8.1fx\n", "full save / incremental save",
        double(created.milliseconds) / std::max<qint64>(1, saved.milliseconds));
    return 0;
}
