#pragma once

// What the model suites share: the document fixtures, a counter of a
// model's structural signals, and the ids of a row list.

#include "sourcejobfixture.h"

#include <QAbstractItemModel>
#include <QSignalSpy>

namespace tessary::spatial::test {

// Counts the signals a view reacts to; reset() starts a new count.
struct ModelSignals
{
    QSignalSpy inserted;
    QSignalSpy removed;
    QSignalSpy moved;
    QSignalSpy resets;
    QSignalSpy changed;

    explicit ModelSignals(QAbstractItemModel *model)
        : inserted(model, &QAbstractItemModel::rowsInserted)
        , removed(model, &QAbstractItemModel::rowsRemoved)
        , moved(model, &QAbstractItemModel::rowsMoved)
        , resets(model, &QAbstractItemModel::modelReset)
        , changed(model, &QAbstractItemModel::dataChanged)
    {
    }

    void reset()
    {
        inserted.clear();
        removed.clear();
        moved.clear();
        resets.clear();
        changed.clear();
    }

    // "i<first>-<last> r<first>-<last> c<first>-<last> reset" in emission
    // order per kind, so a comparison shows what differed.
    QString summary() const
    {
        QStringList parts;
        const auto blocks = [&parts](const QSignalSpy &spy, const QString &tag) {
            for (const QList<QVariant> &call : spy)
                parts.append(tag + QString::number(call.at(1).toInt()) + QLatin1Char('-') + QString::number(call.at(2).toInt()));
        };
        blocks(removed, QStringLiteral("r"));
        blocks(inserted, QStringLiteral("i"));
        for (const QList<QVariant> &call : changed)
            parts.append(QStringLiteral("c") + QString::number(call.at(0).toModelIndex().row()) + QLatin1Char('-')
                + QString::number(call.at(1).toModelIndex().row()));
        for (qsizetype i = 0; i < resets.size(); ++i)
            parts.append(QStringLiteral("reset"));
        for (qsizetype i = 0; i < moved.size(); ++i)
            parts.append(QStringLiteral("move"));
        return parts.join(QLatin1Char(' '));
    }
};

// What the suites that load real files set up once: their own settings and
// cache, and the Natural Earth countries without Antarctica (whose coast
// lies beyond the Web-Mercator map the cache refuses), kept in Latin-1 with
// its .cpg.
struct ModelSourceEnvironment : SourceJobEnvironment
{
    tessary::test::TempFolder data;
    QString countries;

    void prepare()
    {
        isolate();
        countries = data.filePath(QStringLiteral("countries.shp"));
        runTool(QStringLiteral("ogr2ogr"),
            { QStringLiteral("-lco"), QStringLiteral("ENCODING=ISO-8859-1"), countries,
                tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_lowres")), QStringLiteral("-where"),
                QStringLiteral("continent <> 'Antarctica'") });
    }
};

inline QVariantMap modelData(const QAbstractItemModel &model, int row)
{
    return model.data(model.index(row, 0), Qt::UserRole).toMap();
}

} // namespace tessary::spatial::test
