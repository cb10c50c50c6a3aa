#pragma once

#include "spatial/cache/multilayerdataset.h"

#include <QString>
#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

// One read-only connection to a PostGIS database, opened for one job: every
// statement runs inside one read-only repeatable-read transaction (one
// snapshot) that is rolled back when the connection goes. GDAL's messages are
// kept quiet on the opening thread for the connection's whole life, so it
// must be destroyed on that thread. Nothing is ever written to the database.
class PostgresConnection : public MultiLayerDataset
{
public:
    PostgresConnection();
    ~PostgresConnection() override;
    PostgresConnection(const PostgresConnection &) = delete;
    PostgresConnection &operator=(const PostgresConnection &) = delete;

    QString error() const override { return m_error; }
    GDALDatasetH dataset() const override { return m_dataset; }
    QString checkLayer(OGRLayerH layer) override;
    OGRLayerH readableLayer(OGRLayerH layer, QString &error) override;
    QVariantMap fieldRenames() const override { return m_aliases; }

private:
    friend std::unique_ptr<PostgresConnection> openPostgresSource(const QVariantMap &connection);
    friend OGRLayerH readPostgresFields(PostgresConnection &connection, OGRLayerH layer, QString &error);

    GDALDatasetH m_dataset = nullptr;
    OGRLayerH m_result = nullptr;
    QVariantMap m_aliases;
    QString m_error;
};

// Connects (the password through GDAL's PASSWORD open option, never in the
// connection string) and checks that PostGIS is installed. Never throws; the
// answer's error() tells why it cannot be used.
std::unique_ptr<PostgresConnection> openPostgresSource(const QVariantMap &connection);

// The table behind `layer` as a result set of its geometry columns and its
// attribute columns under safe aliases (unusual types cast to text); the
// connection's fieldRenames() map the aliases back. Null with `error` set.
OGRLayerH readPostgresFields(PostgresConnection &connection, OGRLayerH layer, QString &error);

// Empty when the layer's geometry column has one known SRID, declared or
// found in every row; else the failure code.
QString checkPostgresSrid(PostgresConnection &connection, OGRLayerH layer);

// 'v' with backslashes doubled and single quotes escaped by a backslash.
QString quotePostgresLiteral(const QString &value);
// "n" with double quotes doubled.
QString quotePostgresIdentifier(const QString &name);

} // namespace tessary::spatial
