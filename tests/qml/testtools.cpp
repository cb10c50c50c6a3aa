/*
 * Gives QML tests blocking calls for processes, files and environment variables, and reports
 * failure through the returned value. The one piece of state is m_limit: the file size limit lasts
 * as long as that object does.
 */
#include "testtools.h"

#include "ai/keys/aikeytasks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QQmlEngine>

TestTools::TestTools(QObject *parent)
    : QObject(parent)
{
}

TestTools::~TestTools() = default;

void TestTools::registerQmlType()
{
    qmlRegisterType<TestTools>("Tessary.Test", 1, 0, "TestTools");
}

QString TestTools::run(const QString &program, const QStringList &arguments, const QString &input)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return {};
    process.write(input.toUtf8());
    // Tells the program that its input has ended; one that reads to the end would otherwise wait
    // until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

qint64 TestTools::fileSize(const QString &path) const
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : -1;
}

bool TestTools::copyFile(const QString &from, const QString &to) const
{
    // QFile::copy refuses to overwrite, so an existing target has to go first.
    QFile::remove(to);
    return QDir().mkpath(QFileInfo(to).absolutePath()) && QFile::copy(from, to);
}

bool TestTools::writeFile(const QString &path, const QString &text) const
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text.toUtf8()) >= 0;
}

bool TestTools::limitFileSize(qint64 bytes)
{
    // Without this, the new limit would be made while the old one still held, because the
    // assignment destroys the old object last.
    m_limit.reset();
    m_limit = std::make_unique<tessary::test::ScopedFileSizeLimit>(bytes);
    if (!m_limit->active())
        m_limit.reset();
    return m_limit != nullptr;
}

void TestTools::liftFileSizeLimit()
{
    m_limit.reset();
}

bool TestTools::keyStoreIdle() const
{
    return tessary::ai::AiKeyTasks::waitForDone(0);
}

QString TestTools::environment(const QString &name) const
{
    // An unset variable gives an empty string.
    return qEnvironmentVariable(name.toLocal8Bit().constData());
}
