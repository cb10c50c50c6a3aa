// The project store as a document drives it: a document of 100,000 line
// features in 10 layers is saved in full, saved again after one feature
// changed, and opened in a fresh document. Besides each task's time on the
// project thread it prints how long the GUI thread was held: building the
// snapshot of a save inside the command, and taking an opened project in.

#include "documentfixture.h"
#include "spatial/cache/sourcesqlite.h"
#include "spatial/project/projectschema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

using namespace tessary::spatial;

namespace {

constexpr int layerCount = 10;
constexpr int featuresPerLayer = 10000;

void report(const char *what, double milliseconds)
{
    std::printf("%-48s %9.1f ms\n", what, milliseconds);
}

bool waitIdle(const SpatialDocument &document)
{
    return QTest::qWaitFor([&] { return !document.projectState().value(QStringLiteral("busy")).toBool(); }, 600000);
}

// The longest time the GUI thread went without turning its event loop while
// `work` ran and the project thread finished what it started.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_ticker.setInterval(0);
        connect(&m_ticker, &QTimer::timeout, this, [this] {
            m_longest = std::max(m_longest, m_sinceTick.nsecsElapsed() / 1e6);
            m_sinceTick.start();
        });
        m_sinceTick.start();
        m_ticker.start();
    }
    double longest() const { return m_longest; }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    double m_longest = 0;
};

QString error(const SpatialDocument &document)
{
    return document.projectState().value(QStringLiteral("error")).toString();
}

qint64 taskMilliseconds(const SpatialDocument &document)
{
    return document.projectState().value(QStringLiteral("milliseconds")).toLongLong();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    tessary::spatial::test::isolateSettings(folder);
    qputenv("TESSARY_PROJECT_HOME", folder.filePath(QStringLiteral("home")).toUtf8());
    const QString path = folder.filePath(QStringLiteral("bench.tessary"));

    QStringList layers;
    QString changedId;
    {
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        document.executeCommand(QStringLiteral("spatial.project.create"), { { QStringLiteral("path"), path } });
        if (!waitIdle(document) || !error(document).isEmpty()) {
            std::fprintf(stderr, "create: %s\n", qPrintable(error(document)));
            return 1;
        }
        for (int l = 0; l < layerCount; ++l) {
            const QString layer = access.addLayer(QStringLiteral("group-1"), QStringLiteral("图层 %1").arg(l), 3);
            layers.append(layer);
            for (int f = 0; f < featuresPerLayer; ++f) {
                const double x = 100 + f * 0.0001;
                const QString id = access.addFeature(layer, QStringLiteral("要素 %1").arg(f),
                    { QPointF(x, 30 + l * 0.01), QPointF(x + 0.00005, 30.0001 + l * 0.01) });
                access.node(id).attributes.insert(QStringLiteral("index"), f);
                if (l == 3 && f == 5000)
                    changedId = id;
            }
        }

        QElapsedTimer command;
        command.start();
        access.markProjectChanged(QStringLiteral("spatial.group.create"));
        const double snapshot = command.nsecsElapsed() / 1e6;
        if (!waitIdle(document) || !error(document).isEmpty()) {
            std::fprintf(stderr, "full save: %s\n", qPrintable(error(document)));
            return 1;
        }
        const qint64 full = taskMilliseconds(document);
        report("full first save (100,000 features)", full);
        report("  GUI thread: snapshot at the change", snapshot);

        // Rows an incremental save leaves alone keep this mark.
        {
            SqliteDatabase db = openSqlite(path, true);
            for (const QString &layer : std::as_const(layers))
                execSql(
                    db.get(), QStringLiteral("UPDATE %1_objects SET text='unchanged'").arg(layerStoragePrefix(layer)));
        }
        access.node(changedId).attributes.insert(QStringLiteral("index"), -1);
        command.start();
        access.markProjectChanged(QStringLiteral("spatial.feature.setAttribute"));
        const double incrementalSnapshot = command.nsecsElapsed() / 1e6;
        if (!waitIdle(document) || !error(document).isEmpty()) {
            std::fprintf(stderr, "incremental save: %s\n", qPrintable(error(document)));
            return 1;
        }
        const qint64 incremental = taskMilliseconds(document);
        report("incremental save (one feature changed)", incremental);
        report("  GUI thread: snapshot at the change", incrementalSnapshot);
        qint64 written = 0;
        {
            SqliteDatabase db = openSqlite(path, false);
            for (const QString &layer : std::as_const(layers)) {
                SqliteStatement count = prepareStatement(db.get(),
                    QStringLiteral("SELECT count(*) FROM %1_objects WHERE text<>'unchanged'")
                        .arg(layerStoragePrefix(layer)));
                if (stepStatement(count.get()))
                    written += columnInt64(count.get(), 0);
            }
        }
        std::printf("%-48s %9lld\n", "feature rows the incremental save wrote", static_cast<long long>(written));
        std::printf("%-48s %9.1fx\n", "full save / incremental save", double(full) / std::max<qint64>(1, incremental));
    }

    SpatialDocument reopened;
    StallMeter stalls;
    QElapsedTimer wall;
    wall.start();
    reopened.executeCommand(QStringLiteral("spatial.project.open"), { { QStringLiteral("path"), path } });
    if (!waitIdle(reopened) || !error(reopened).isEmpty()) {
        std::fprintf(stderr, "open: %s\n", qPrintable(error(reopened)));
        return 1;
    }
    report("open (project thread)", taskMilliseconds(reopened));
    report("open (command to opened document)", wall.nsecsElapsed() / 1e6);
    report("  GUI thread: longest stall while opening", stalls.longest());
    return 0;
}
