/*
 * Turns an SQL dump, as the reader presents it, into plain text that tests can compare, and
 * manages databases on the test cluster through psql. describeDump opens a dump and hands it to
 * describeDataset, which walks the layers and their rows; an exception from either step becomes
 * the answer. TestCluster::find has to succeed before the other members are used, since they build
 * their arguments from the folder and port it stores. createSourceDatabase relies on psql
 * answering with empty text when a command succeeds.
 */
#include "sqldumptestsupport.h"

#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/sqldump/sqlsource.h"

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <cpl_conv.h>
#include <ogrsf_frmts.h>
#include <stdexcept>

namespace tessary::test::sqldump {

using namespace tessary::spatial;

namespace {

// Goes through the text once, so a backslash added for one character is not escaped again. The
// cell a|b becomes a\|b, which leaves a bare "|" to mean the border between two cells.
QString escaped(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '|':
            out += QStringLiteral("\\|");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

QString describeDataset(SqlDataset &dataset)
{
    QStringList lines;
    for (int i = 0; i < dataset.layerCount(); ++i) {
        OGRLayer *layer = dataset.layer(i);
        OGRFeatureDefn *definition = layer->GetLayerDefn();
        QStringList fields;
        for (int f = 0; f < definition->GetFieldCount(); ++f) {
            OGRFieldDefn *field = definition->GetFieldDefn(f);
            QString type = QString::fromLatin1(OGRFieldDefn::GetFieldTypeName(field->GetType()));
            // OGR keeps a boolean as an integer field with a subtype, so the type name alone would
            // hide the difference.
            if (field->GetSubType() == OFSTBoolean)
                type = QStringLiteral("Boolean");
            fields << QString::fromUtf8(field->GetNameRef()) + u':' + type;
        }
        const OGRSpatialReference *reference = layer->GetSpatialRef();
        QString srs = QStringLiteral("none");
        // A reference without an authority code is written as "none", the same as a missing one.
        if (reference && reference->GetAuthorityCode(nullptr))
            srs = QString::fromLatin1(reference->GetAuthorityName(nullptr)) + u':'
                + QString::fromLatin1(reference->GetAuthorityCode(nullptr));
        // FALSE asks for the row count without forcing a scan; an OGR layer may then answer -1.
        lines << QStringLiteral("layer %1 type=%2 srs=%3 rows=%4 fields=%5")
                     .arg(QString::fromUtf8(layer->GetName()),
                         QString::fromLatin1(OGRGeometryTypeToName(layer->GetGeomType())).replace(u' ', u'_'), srs)
                     .arg(layer->GetFeatureCount(FALSE))
                     .arg(fields.join(u','));
        // Starts at the first row, whatever has been read from the layer before.
        layer->ResetReading();
        // GetNextFeature gives the feature to the caller, hence the delete at the end of the loop.
        // The geometry belongs to the feature and must be written out before that.
        while (OGRFeature *feature = layer->GetNextFeature()) {
            QStringList cells { QString::number(feature->GetFID()) };
            for (int f = 0; f < definition->GetFieldCount(); ++f) {
                if (!feature->IsFieldSetAndNotNull(f))
                    cells << QStringLiteral("NULL");
                else if (definition->GetFieldDefn(f)->GetType() == OFTReal)
                    cells << QString::number(feature->GetFieldAsDouble(f), 'g', 17);
                else
                    cells << escaped(QString::fromUtf8(feature->GetFieldAsString(f)));
            }
            QString wkt = QStringLiteral("-");
            if (const OGRGeometry *geometry = feature->GetGeometryRef()) {
                char *text = nullptr;
                // Allocates the text, which has to be released with CPLFree.
                geometry->exportToWkt(&text, wkbVariantIso);
                wkt = QString::fromUtf8(text);
                CPLFree(text);
            }
            cells << wkt;
            lines << cells.join(u'|');
            delete feature;
        }
    }
    // QVariantMap is sorted by key, so the lines come in the same order on every run.
    const QVariantMap skipped = dataset.info().value(QStringLiteral("skippedRows")).toMap();
    for (auto it = skipped.cbegin(); it != skipped.cend(); ++it)
        lines << QStringLiteral("skipped %1=%2").arg(it.key()).arg(it.value().toLongLong());
    return lines.join(u'\n') + u'\n';
}

QString describeDump(const QString &path, const QString &cacheRoot)
{
    try {
        // The dataset lives inside the try block, so it is closed before the error text is
        // returned.
        auto dataset = openSqlSource(path, cacheRoot, std::make_shared<SourceTaskControl>());
        return describeDataset(*dataset);
    } catch (const std::exception &error) {
        return QStringLiteral("error: ") + QString::fromUtf8(error.what()) + u'\n';
    }
}

bool TestCluster::find()
{
    dir = qEnvironmentVariable("TESSARY_POSTGIS_CLUSTER");
    QFile portFile(QDir(dir).filePath(QStringLiteral("port")));
    // With the variable unset, QDir would stand for the current folder. The empty check comes
    // first so that a file named "port" there is not opened.
    if (dir.isEmpty() || !portFile.open(QIODevice::ReadOnly))
        return false;
    // Text that is not a number gives 0, which the next line turns into false.
    port = portFile.readAll().trimmed().toInt();
    return port > 0;
}

QString TestCluster::psql(const QString &database, const QStringList &arguments) const
{
    QProcess process;
    // The quiet, unaligned, tuples-only output leaves bare values, so a plain CREATE answers with
    // nothing.
    process.start(QStringLiteral("psql"),
        QStringList { QStringLiteral("-h"), dir, QStringLiteral("-p"), QString::number(port), QStringLiteral("-U"),
            QStringLiteral("postgres"), QStringLiteral("-d"), database, QStringLiteral("-v"),
            QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-qAt") }
            + arguments);
    // Waits up to five minutes. waitForFinished is also false when psql could not be started, so
    // that ends here too.
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("ERROR ") + QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString TestCluster::createSourceDatabase(const QString &database) const
{
    // DROP and CREATE DATABASE go in separate calls because neither may run inside a transaction
    // block, which several commands in one -c would form. The reply to the first is ignored; a
    // database still in place makes the CREATE fail.
    psql(QStringLiteral("postgres"), { QStringLiteral("-c"), QStringLiteral("DROP DATABASE IF EXISTS ") + database });
    QString failure = psql(QStringLiteral("postgres"), { QStringLiteral("-c"), QStringLiteral("CREATE DATABASE ") + database });
    // Each later step runs only while no failure is recorded, so the first error text is the one
    // returned.
    if (failure.isEmpty())
        failure = psql(database, { QStringLiteral("-c"), QStringLiteral("CREATE EXTENSION postgis; CREATE SCHEMA other") });
    if (failure.isEmpty())
        failure = psql(database, { QStringLiteral("-f"), testDataDir() + QStringLiteral("/sqldump-source.sql") });
    return failure;
}

QString TestCluster::connection(const QString &database) const
{
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=postgres").arg(dir).arg(port).arg(database);
}

} // namespace tessary::test::sqldump
