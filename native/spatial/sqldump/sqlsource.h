#pragma once

#include "spatial/cache/multilayerdataset.h"
#include "sqlite/sqlitehelpers.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <vector>

class OGRLayer;

namespace tessary::spatial {

class SourceTaskControl;

// An opened PostgreSQL plain-SQL dump: the staging database of its parsed
// rows (read-only), one layer per table in the dump's order, and what the
// open found out. The layers throw ("canceled", "sql_cache_invalid", SQLite
// messages): read them through OGRLayer's C++ interface, never the C API.
class SqlDataset : public MultiLayerDataset
{
public:
    SqlDataset();
    ~SqlDataset() override;
    SqlDataset(const SqlDataset &) = delete;
    SqlDataset &operator=(const SqlDataset &) = delete;

    int layerCount() const override { return int(m_layers.size()); }
    OGRLayer *layer(int index) const override;
    OGRLayer *layerByName(const QString &name) const override;
    // "format" "sql", "sha256", "parsedCacheHit", "sourceBytes",
    // "parserVersion", "skippedRows" (rows of PostGIS's own tables that
    // were read past, per table), "skippedObjects" (views, functions,
    // triggers and other objects without rows that were read past, as
    // "VIEW schema.name") and "truncated" (the dump opens with
    // pg_dump's header but its closing comment is missing: cut short).
    QVariantMap info() const override { return m_info; }

    QString error() const override { return QString(); }
    GDALDatasetH dataset() const override { return nullptr; }
    QString checkLayer(OGRLayerH) override { return QString(); }
    OGRLayerH readableLayer(OGRLayerH layer, QString &) override { return layer; }
    QVariantMap fieldRenames() const override { return QVariantMap(); }

private:
    friend std::unique_ptr<SqlDataset> openSqlSource(
        const QString &path, const QString &cacheRoot, const std::shared_ptr<SourceTaskControl> &control);
    friend struct SqlDatasetBuilder;

    SqliteDatabase m_connection;
    std::vector<std::unique_ptr<OGRLayer>> m_layers;
    QVariantMap m_info;
};

// Opens a dump through its staging cache "sql-v1-<SHA-256 of its bytes>"
// below `cacheRoot`, parsing it once under a cross-process lock when the
// entry is missing; an entry that exists but cannot be read is set aside
// and built again. Throws the failure text.
std::unique_ptr<SqlDataset> openSqlSource(
    const QString &path, const QString &cacheRoot, const std::shared_ptr<SourceTaskControl> &control);

// The 32-byte SHA-256 of the dump's bytes, read in 1 MiB chunks.
QByteArray hashSqlDump(const QString &path, const std::shared_ptr<SourceTaskControl> &control);

// Parses the dump into the open staging connection (its tables created and a
// transaction begun) and answers the table catalogue; "skippedRows" and
// "skippedObjects" of the info map go to `skippedRows` and `skippedObjects`
// when given.
QVariantList parseSqlDump(const QString &path, sqlite3 *staging, const std::shared_ptr<SourceTaskControl> &control,
    const QByteArray &expectedDigest, QVariantMap *skippedRows = nullptr, QStringList *skippedObjects = nullptr);

} // namespace tessary::spatial
