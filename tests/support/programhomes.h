#pragma once

#include "testsupport.h"

#include <QProcessEnvironment>
#include <QString>
#include <memory>
#include <vector>

namespace tessary::test {

// Where a Tessary program keeps what it writes: its settings, projects, files
// catalogue, the assistant's conversations, the source and map caches, and
// the per-user folders that QStandardPaths reads (HOME and the XDG folders),
// each a folder below `folder` (made here). A test that runs the program, in
// its own process or as a child, hands it these so that nothing lands in the
// user's own folders.
class ProgramHomes
{
public:
    // Sets the program's homes in this process for the life of the object;
    // the program's start-up steps and a child started meanwhile see them.
    // HOME and the XDG folders stay as they are: the home guard gave the
    // process folders of its run, and a test may point one somewhere.
    explicit ProgramHomes(const QString &folder);
    ProgramHomes(const ProgramHomes &) = delete;
    ProgramHomes &operator=(const ProgramHomes &) = delete;

    // The folder of one variable, such as "TESSARY_PROJECT_HOME".
    QString folder(const char *variable) const;

    // `base` with every home and cache below `folder`, for a child process.
    static QProcessEnvironment environment(
        const QString &folder, QProcessEnvironment base = QProcessEnvironment::systemEnvironment());

private:
    QString m_folder;
    std::vector<std::unique_ptr<EnvOverride>> m_overrides;
};

} // namespace tessary::test
