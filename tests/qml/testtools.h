#pragma once

#include "filesizelimit.h"

#include <QObject>
#include <QStringList>
#include <memory>

// What QML tests need of the system beside the program: running an outside
// oracle (ogrinfo, gdalinfo, cs2cs, GeodSolve …) and reading its answer,
// file facts, and a process-wide limit on file sizes that makes writes fail.
// Registered as the creatable type TestTools of Tessary.Test.
class TestTools : public QObject
{
    Q_OBJECT
public:
    explicit TestTools(QObject *parent = nullptr);
    ~TestTools() override;

    static void registerQmlType();

    // Runs `program` with `arguments`, writes `input` to its standard input
    // and answers its standard output; empty when it fails to start, times
    // out after 60 s or exits with an error.
    Q_INVOKABLE QString run(const QString &program, const QStringList &arguments, const QString &input = {});
    // The size of a file in bytes, -1 when there is none.
    Q_INVOKABLE qint64 fileSize(const QString &path) const;
    Q_INVOKABLE bool copyFile(const QString &from, const QString &to) const;
    Q_INVOKABLE bool writeFile(const QString &path, const QString &text) const;
    Q_INVOKABLE QString environment(const QString &name) const;
    // Refuses writes past `bytes` in every file of the process until lifted
    // (or until this object goes); false when the limit cannot be set.
    Q_INVOKABLE bool limitFileSize(qint64 bytes);
    Q_INVOKABLE void liftFileSizeLimit();
    // Whether the assistants' key store has ended every call asked of it,
    // so that a key saved is in its file.
    Q_INVOKABLE bool keyStoreIdle() const;

private:
    std::unique_ptr<tessary::test::ScopedFileSizeLimit> m_limit;
};
