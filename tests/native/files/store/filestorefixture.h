#pragma once

#include "testsupport.h"

#include <QString>
#include <QVariantMap>
#include <memory>

namespace tessary::test {

// A files home and a project home of their own for one test: both
// environment variables point into a temporary folder for the fixture's life.
class FilesHomeFixture
{
public:
    FilesHomeFixture();
    QString root() const { return m_folder.path(); }
    QString home() const { return m_folder.path() + QStringLiteral("/home"); }
    QString projects() const { return m_folder.path() + QStringLiteral("/projects"); }
    // Writes a file (with parent folders) below the temporary folder.
    QString writeFile(const QString &relative, const QByteArray &content) const;
    QString makeFolder(const QString &relative) const;

private:
    TempFolder m_folder;
    std::unique_ptr<EnvOverride> m_files;
    std::unique_ptr<EnvOverride> m_projects;
};

// A project file made the way the project store makes one, with the tables
// the catalogue reads: identification, `project`, `layers` and one layer's
// objects, features and deleted rows. Built with the sqlite3 tool so the
// fixture shares no code with the reader under test.
void makeProjectFile(const QString &path, const QString &id, const QString &name, const QString &layerId,
    const QString &layerName, const QString &extraSql = QString());

// A project file "p1" (made by makeProjectFile) whose archive tables hold
// what `rows` inserts.
void makeArchivedProject(const QString &path, const QString &rows);

// Runs SQL through the sqlite3 tool and answers its output.
QByteArray sqliteTool(const QString &database, const QString &sql);

// The command result's error for the failure messages of QVERIFY2.
QByteArray describe(const QVariantMap &result);

} // namespace tessary::test
