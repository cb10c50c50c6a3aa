/*
 * Gives every exported column a name that is unique in the written table. Names are settled in
 * column order against a growing set of taken ones, which starts with the reserved names, so an
 * earlier column keeps its name and a later one gets the suffix. PostgreSQL names are also cut to
 * the byte limit, both before and after a suffix is added.
 */
#include "spatial/export/exportcolumns.h"

#include <QSet>
#include <QVariantMap>
#include <stdexcept>

namespace tessary::spatial {

namespace {

constexpr int kPostgresNameBytes = 63;

// Drops the last character, both halves of a surrogate pair at once.
void dropLastCharacter(QString &text)
{
    qsizetype end = text.size() - 1;
    if (end > 0 && text.at(end).isLowSurrogate() && text.at(end - 1).isHighSurrogate())
        --end;
    text.truncate(end);
}

} // namespace

QString postgresIdentifier(const QString &name, int limit)
{
    if (name.contains(QChar(u'\0')))
        throw std::runtime_error("export_invalid_identifier");
    QString cut = name;
    // The limit is in bytes but the cut is by character: 22 Chinese characters of three bytes each
    // make 66 bytes, and dropping one gives 63. The limit must not be negative, or the loop would
    // not end.
    while (cut.toUtf8().size() > limit)
        dropLastCharacter(cut);
    return cut;
}

ExportColumns nameExportColumns(const QVariantList &fields, bool postgres)
{
    // Columns the writers use themselves: the feature id and geometry columns
    // of the written table and of the staging GeoPackage.
    QSet<QString> taken { QStringLiteral("__tessary_fid"), QStringLiteral("__tessary_geometry"),
        QStringLiteral("__tessary_stage_fid"), QStringLiteral("__tessary_stage_geometry") };
    if (postgres) {
        for (const char *name : { "geom", "tableoid", "xmin", "cmin", "xmax", "cmax", "ctid" })
            taken.insert(QLatin1String(name));
    }
    // Outside PostgreSQL "Name" and "NAME" share a key, so the second becomes "NAME_1".
    const auto takenKey = [postgres](const QString &name) { return postgres ? name : name.toCaseFolded(); };

    ExportColumns result;
    for (const QVariant &entry : fields) {
        QVariantMap column = entry.toMap();
        const QString name = column.value(QStringLiteral("name")).toString();
        const QString base = name.isEmpty() ? QStringLiteral("field") : name;
        QString exportName = postgres ? postgresIdentifier(base, kPostgresNameBytes) : base;
        for (int n = 1; taken.contains(takenKey(exportName)); ++n) {
            const QString suffix = u'_' + QString::number(n);
            if (postgres) {
                // Each try cuts the base afresh so that suffixes don't pile up: a 63-letter ASCII
                // name keeps 61 letters before "_1" and 60 before "_10".
                QString cut = postgresIdentifier(base, kPostgresNameBytes);
                while ((cut + suffix).toUtf8().size() > kPostgresNameBytes)
                    dropLastCharacter(cut);
                exportName = cut + suffix;
            } else {
                exportName = base + suffix;
            }
        }
        taken.insert(takenKey(exportName));
        // The record keeps the source name as it was, even when empty, beside the exported one.
        result.fieldNames.append(QVariantMap { { QStringLiteral("key"), column.value(QStringLiteral("key")) },
            { QStringLiteral("name"), name }, { QStringLiteral("exportName"), exportName } });
        column.insert(QStringLiteral("name"), exportName);
        result.columns.append(column);
    }
    return result;
}

} // namespace tessary::spatial
