#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace tessary::spatial {
class SqlDataset;
}

namespace tessary::test::sqldump {

// Every layer of an opened dump as text, one line per layer and one per row:
// the layer's name, geometry type, spatial reference, row count and fields,
// then each row's FID, field values ("NULL" for null; tab, LF, CR, "|" and
// the backslash escaped) and ISO WKT geometry ("-" for none), read through
// the layers' C++ interface.
QString describeDataset(tessary::spatial::SqlDataset &dataset);

// Opens the dump with a fresh cache below `cacheRoot` and describes it, or
// answers "error: " followed by the failure text.
QString describeDump(const QString &path, const QString &cacheRoot);

// The throwaway cluster that CTest starts for these tests
// (TESSARY_POSTGIS_CLUSTER): its folder and port, and psql as its superuser.
struct TestCluster
{
    QString dir;
    int port = 0;

    // False when the variable is not set or the port cannot be read.
    bool find();
    // Runs psql on `database` with ON_ERROR_STOP; the output, or "ERROR "
    // and the failure text.
    QString psql(const QString &database, const QStringList &arguments) const;
    // Creates `database` afresh with PostGIS, the schema "other" and the
    // tables of tests/data/sqldump-source.sql; empty on success.
    QString createSourceDatabase(const QString &database) const;
    // "host=... port=... dbname=<database> user=postgres"
    QString connection(const QString &database) const;
};

} // namespace tessary::test::sqldump
