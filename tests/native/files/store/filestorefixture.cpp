/*
 * Gives the file store tests throwaway homes and sqlite databases. The fixture points two
 * environment variables into its temporary folder, so code that reads them works there. The
 * project makers compose SQL text and pipe it into the sqlite3 tool, a separate process that must
 * be on the search path; an archived project is a plain one with the archive tables and rows
 * passed on as extra SQL.
 */
#include "filestorefixture.h"

#include "common/shorthash.h"
#include "programrunner.h"

#include <QDir>
#include <QJsonDocument>
#include <QProcess>

namespace tessary::test {

FilesHomeFixture::FilesHomeFixture()
{
    m_files = std::make_unique<EnvOverride>("TESSARY_FILES_HOME", home().toUtf8());
    m_projects = std::make_unique<EnvOverride>("TESSARY_PROJECT_HOME", projects().toUtf8());
    QDir().mkpath(projects());
}

QString FilesHomeFixture::writeFile(const QString &relative, const QByteArray &content) const
{
    return m_folder.writeFile(relative, content);
}

QString FilesHomeFixture::makeFolder(const QString &relative) const
{
    const QString path = m_folder.filePath(relative);
    QDir().mkpath(path);
    return path;
}

QByteArray sqliteTool(const QString &database, const QString &sql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), { database });
    process.waitForStarted();
    process.write(sql.toUtf8());
    // Closing the input tells the tool that no more SQL follows; otherwise it would wait for more
    // until the 60 second limit.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    // A failure is only logged, so a test notices it through the output or the database it checks
    // next.
    if (process.exitCode() != 0)
        qWarning("sqlite3 failed: %s", process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

void makeProjectFile(const QString &path, const QString &id, const QString &name, const QString &layerId,
    const QString &layerName, const QString &extraSql)
{
    const QString prefix = QStringLiteral("l_") + shortHash(layerId);
    // Doubles inner quotes for SQL: it's becomes 'it''s'.
    const auto quoted = [](QString text) { return u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\''; };
    // All five values go in during one pass, so a %1 inside a name stays text. The prefix goes in
    // bare because it forms table names.
    QString sql = QStringLiteral(
        "PRAGMA application_id=1414746713; PRAGMA user_version=1;"
        "CREATE TABLE project(id TEXT PRIMARY KEY,name TEXT NOT NULL);"
        "INSERT INTO project VALUES(%1,%2);"
        "CREATE TABLE layers(id TEXT PRIMARY KEY,name TEXT NOT NULL,position INTEGER,storage_prefix TEXT NOT NULL "
        "UNIQUE);"
        "INSERT INTO layers VALUES(%3,%4,0,'%5');"
        "CREATE TABLE %5_objects(id TEXT PRIMARY KEY,name TEXT NOT NULL);"
        "CREATE TABLE %5_features(id INTEGER PRIMARY KEY,name TEXT);"
        "CREATE TABLE %5_deleted(source_row INTEGER PRIMARY KEY);")
                      .arg(quoted(id), quoted(name), quoted(layerId), quoted(layerName), prefix);
    sqliteTool(path, sql + extraSql);
}

void makeArchivedProject(const QString &path, const QString &rows)
{
    makeProjectFile(path, QStringLiteral("p1"), QStringLiteral("n"), QStringLiteral("roads"), QStringLiteral("r"),
        QStringLiteral(
            "CREATE TABLE file_archive(path TEXT PRIMARY KEY,directory INTEGER,size INTEGER,modified INTEGER,"
            "metadata BLOB);CREATE TABLE file_archive_chunks(path TEXT,part INTEGER,data BLOB,PRIMARY "
            "KEY(path,part));")
            + rows);
}

QByteArray describe(const QVariantMap &result)
{
    return QJsonDocument::fromVariant(result).toJson(QJsonDocument::Compact);
}

} // namespace tessary::test
