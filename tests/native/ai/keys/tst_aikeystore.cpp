// Where the API key is kept: a private file without a Secret Service, the
// Secret Service itself (read back with secret-tool) when one answers, and
// the move of a clear key out of the settings.
#include "ai/keys/aikeystore.h"
#include "testsupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <optional>

using namespace tessary::ai;
using namespace tessary::test;

namespace {

QString secretTool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    tool.closeWriteChannel();
    tool.waitForFinished(20000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

QString lookup()
{
    return secretTool({ QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("tessary"),
        QStringLiteral("account"), QStringLiteral("deepseek-api-key") });
}

// One call to the Secret Service on the session bus: the reply, or nothing
// when the call failed.
std::optional<QByteArray> callSecretService(const QString &object, const QString &method, const QStringList &arguments)
{
    QProcess call;
    call.start(QStringLiteral("dbus-send"),
        QStringList { QStringLiteral("--session"), QStringLiteral("--dest=org.freedesktop.secrets"),
            QStringLiteral("--type=method_call"), QStringLiteral("--print-reply"), object, method }
            + arguments);
    if (!call.waitForFinished(10000) || call.exitStatus() != QProcess::NormalExit || call.exitCode() != 0)
        return std::nullopt;
    return call.readAllStandardOutput();
}

bool onSecretService()
{
    return !qEnvironmentVariableIsEmpty("TESSARY_TEST_SECRET_SERVICE");
}

bool onPromptingService()
{
    return qEnvironmentVariable("TESSARY_TEST_SECRET_SERVICE") == QLatin1String("prompt");
}

bool onSilentService()
{
    return qEnvironmentVariable("TESSARY_TEST_SECRET_SERVICE") == QLatin1String("silent");
}

// Whether a name has an owner on the session bus.
bool busNameOwned(const QString &name)
{
    QProcess ask;
    ask.start(QStringLiteral("dbus-send"),
        { QStringLiteral("--session"), QStringLiteral("--dest=org.freedesktop.DBus"),
            QStringLiteral("--type=method_call"), QStringLiteral("--print-reply"),
            QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
            QStringLiteral("string:") + name });
    ask.waitForFinished(10000);
    return ask.readAllStandardOutput().contains("boolean true");
}

// Watches the session bus for the calls that bring up a keyring prompt: a
// client asking a prompt to show itself, or asking for a new keyring (which
// prompts for its password). What it saw is read between two marker calls
// that the monitor itself must have shown, so the answer does not hang on
// how fast the monitor starts or prints.
class PromptWatch
{
public:
    PromptWatch()
    {
        m_monitor.start(QStringLiteral("dbus-monitor"),
            { QStringLiteral("--session"),
                QStringLiteral("type='method_call',interface='org.freedesktop.Secret.Prompt'"),
                QStringLiteral("type='method_call',member='CreateCollection'"),
                QStringLiteral("type='method_call',interface='org.freedesktop.DBus',member='NameHasOwner'") });
        m_ready = m_monitor.waitForStarted(10000) && mark(QStringLiteral("tessary.watch.begin"), m_begin);
    }
    ~PromptWatch()
    {
        m_monitor.kill();
        m_monitor.waitForFinished(10000);
    }
    bool ready() const { return m_ready; }
    // The prompting calls seen from the start of the watch until now, one a
    // line; "monitor lost" when the monitor stopped showing calls.
    QString promptingCalls()
    {
        qsizetype end = 0;
        if (!m_ready || !mark(QStringLiteral("tessary.watch.end%1").arg(++m_ends), end))
            return QStringLiteral("monitor lost");
        const QString seen = QString::fromUtf8(m_output.mid(m_begin, end - m_begin));
        QStringList calls;
        static const QRegularExpression member(QStringLiteral("member=(Prompt|CreateCollection)\\b"));
        for (const QString &line : seen.split(QLatin1Char('\n'))) {
            if (member.match(line).hasMatch())
                calls.append(line.trimmed());
        }
        return calls.join(QLatin1Char('\n'));
    }

private:
    // Asks the bus about `name` until the monitor shows that call; `at` is
    // where it shows in the output.
    bool mark(const QString &name, qsizetype &at)
    {
        const QByteArray wanted = '"' + name.toUtf8() + '"';
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired() && m_monitor.state() == QProcess::Running) {
            busNameOwned(name);
            m_monitor.waitForReadyRead(1000);
            m_output += m_monitor.readAllStandardOutput();
            at = m_output.indexOf(wanted);
            if (at >= 0)
                return true;
        }
        return false;
    }

    QProcess m_monitor;
    QByteArray m_output;
    qsizetype m_begin = 0;
    int m_ends = 0;
    bool m_ready = false;
};

} // namespace

class TestAiKeyStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void fileWithoutBus();
    void settingsKeyMoves();
    void secretService();
    void lockedKeyring();
    void keyringThatWouldPrompt();
    void serviceThatNeverAnswers();
    void controlCharacters();

private:
    std::unique_ptr<TempFolder> m_config;
};

void TestAiKeyStore::init()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tessary"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessary"));
    m_config = std::make_unique<TempFolder>();
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config->path());
}

void TestAiKeyStore::fileWithoutBus()
{
    if (onSecretService())
        QSKIP("runs without a session bus");
    EnvOverride noBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    EnvOverride noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    QCOMPARE(AiKeyStore::backend(), AiKeyStore::Backend::File);
    QCOMPARE(AiKeyStore::load(), QString());
    QVERIFY(AiKeyStore::save(QStringLiteral("sk-file-1")));
    const QFileInfo file(AiKeyStore::fallbackPath());
    QCOMPARE(file.absolutePath(), QFileInfo(QSettings().fileName()).absolutePath());
    QVERIFY(QFileInfo::exists(file.filePath()));
    QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
        QFile::Permissions());
    QCOMPARE(AiKeyStore::load(), QStringLiteral("sk-file-1"));
    // Replaced atomically: no temporary file stays beside it.
    QVERIFY(AiKeyStore::save(QStringLiteral("sk-file-2")));
    QCOMPARE(QDir(file.absolutePath()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("assistant-key")),
        QStringList { QStringLiteral("assistant-key") });
    QCOMPARE(AiKeyStore::load(), QStringLiteral("sk-file-2"));
    QVERIFY(AiKeyStore::save(QString()));
    QVERIFY(!QFileInfo::exists(file.filePath()));
    QCOMPARE(AiKeyStore::load(), QString());
    // A folder that cannot be made fails the save instead of losing the key quietly.
    QDir(m_config->filePath(QStringLiteral("Tessary"))).removeRecursively();
    const QString blocker = m_config->writeFile(QStringLiteral("Tessary"), "a file");
    QVERIFY(!AiKeyStore::save(QStringLiteral("sk-file-3")));
    QFile::remove(blocker);
}

void TestAiKeyStore::settingsKeyMoves()
{
    if (onSecretService())
        QSKIP("runs without a session bus");
    EnvOverride noBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    EnvOverride noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    {
        QSettings settings;
        settings.setValue(QStringLiteral("AiAssistant/apiKey"), QStringLiteral("sk-clear"));
        settings.setValue(QStringLiteral("AiAssistant/model"), QStringLiteral("m"));
    }
    QCOMPARE(AiKeyStore::load(), QStringLiteral("sk-clear"));
    QSettings settings;
    QVERIFY(!settings.contains(QStringLiteral("AiAssistant/apiKey")));
    QCOMPARE(settings.value(QStringLiteral("AiAssistant/model")).toString(), QStringLiteral("m"));
    QFile ini(settings.fileName());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(!ini.readAll().contains("sk-clear"));
    QCOMPARE(AiKeyStore::load(), QStringLiteral("sk-clear"));
}

void TestAiKeyStore::secretService()
{
    if (!onSecretService())
        QSKIP("needs the private Secret Service of secret-session.sh");
    QCOMPARE(AiKeyStore::backend(), AiKeyStore::Backend::SecretService);
    {
        QSettings settings;
        settings.setValue(QStringLiteral("AiAssistant/apiKey"), QStringLiteral("sk-moved"));
    }
    QCOMPARE(AiKeyStore::load(), QStringLiteral("sk-moved"));
    QCOMPARE(lookup(), QStringLiteral("sk-moved"));
    QVERIFY(!QSettings().contains(QStringLiteral("AiAssistant/apiKey")));
    QVERIFY(AiKeyStore::save(QStringLiteral("sk-secret-77")));
    QCOMPARE(lookup(), QStringLiteral("sk-secret-77"));
    QVERIFY(!QFileInfo::exists(AiKeyStore::fallbackPath()));
    QCOMPARE(AiKeyStore::load(), QStringLiteral("sk-secret-77"));
    QVERIFY(AiKeyStore::save(QString()));
    QCOMPARE(lookup(), QString());
    QCOMPARE(AiKeyStore::load(), QString());
}

void TestAiKeyStore::lockedKeyring()
{
    if (!onSecretService())
        QSKIP("needs the private Secret Service of secret-session.sh");
    QVERIFY(AiKeyStore::save(QStringLiteral("sk-locked")));
    // secret-tool's own lock command is unreliable; the service's Lock is not.
    QVERIFY(callSecretService(QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service.Lock"),
        { QStringLiteral("array:objpath:/org/freedesktop/secrets/collection/login") }));
    // A lookup never asks for an unlock (nobody would answer its prompt): a
    // locked keyring reads as no key and stays locked.
    QCOMPARE(AiKeyStore::load(), QString());
    const std::optional<QByteArray> locked
        = callSecretService(QStringLiteral("/org/freedesktop/secrets/collection/login"),
            QStringLiteral("org.freedesktop.DBus.Properties.Get"),
            { QStringLiteral("string:org.freedesktop.Secret.Collection"), QStringLiteral("string:Locked") });
    QVERIFY(locked);
    QVERIFY2(locked->contains("boolean true"), "the lookup unlocked the keyring");
    // Nor does a save wait for one: the key goes to the file, and that is
    // what the next start reads.
    AiKeyStore::Backend where = AiKeyStore::Backend::SecretService;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(AiKeyStore::save(QStringLiteral("sk-while-locked"), &where));
    QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(where, AiKeyStore::Backend::File);
    QCOMPARE(AiKeyStore::load(), QStringLiteral("sk-while-locked"));
}

// A session whose keyring daemon starts on demand and has no keyring yet
// (a fresh account): storing into the default keyring raises its "choose a
// password for the new keyring" prompt, which nobody answers. Setting the
// key must not wait for it.
void TestAiKeyStore::keyringThatWouldPrompt()
{
    if (!onPromptingService())
        QSKIP("needs the prompting Secret Service of prompting-session.sh");
    // First, that this session really prompts: a plain store of secret-tool
    // asks for the keyring's prompt and brings up its prompter. (Whether the
    // prompter then stays up is left aside: on a starved X server it may give
    // up and dismiss the prompt.)
    PromptWatch probeWatch;
    QVERIFY(probeWatch.ready());
    QProcess probe;
    probe.start(QStringLiteral("secret-tool"),
        { QStringLiteral("store"), QStringLiteral("--label=probe"), QStringLiteral("service"), QStringLiteral("probe"),
            QStringLiteral("account"), QStringLiteral("probe") });
    probe.write("probe-secret");
    probe.closeWriteChannel();
    QString probed;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (probed = probeWatch.promptingCalls()).contains(QStringLiteral("member=Prompt")), qPrintable(probed), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(busNameOwned(QStringLiteral("org.gnome.keyring.SystemPrompter")), 60000);
    probe.kill();
    probe.waitForFinished(5000);

    // The store chose the file without asking for a prompt at all (one given
    // up after the 3 s limit would still have been asked for). The prompt is
    // never answered, so a call that waited for it for good would never
    // return; the bound only tells that apart, on however busy a machine.
    PromptWatch watch;
    QVERIFY(watch.ready());
    QCOMPARE(AiKeyStore::load(), QString());
    constexpr qint64 kNoWaitMs = 30000;
    AiKeyStore::Backend where = AiKeyStore::Backend::SecretService;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(AiKeyStore::save(QStringLiteral("sk-fresh-account-1"), &where));
    QVERIFY2(timer.elapsed() < kNoWaitMs, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(watch.promptingCalls(), QString());
    QCOMPARE(where, AiKeyStore::Backend::File);
    const QFileInfo file(AiKeyStore::fallbackPath());
    QVERIFY(file.exists());
    QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
        QFile::Permissions());
    // The next start reads it back, again without a prompt.
    timer.restart();
    QCOMPARE(AiKeyStore::load(), QStringLiteral("sk-fresh-account-1"));
    QVERIFY2(timer.elapsed() < kNoWaitMs, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(watch.promptingCalls(), QString());
    QVERIFY(AiKeyStore::save(QString()));
    QVERIFY(!QFileInfo::exists(file.filePath()));
    QCOMPARE(AiKeyStore::load(), QString());
}

// A Secret Service that owns its bus name but never answers (a hung keyring
// daemon): the bus itself would let every call wait 25 s. Each step of the
// key store (which the program runs on the key store's own thread, see the
// start-up test beside this service) gives up after the 3 s limit of a
// keyring call and goes on with the file.
void TestAiKeyStore::serviceThatNeverAnswers()
{
    if (!onSilentService())
        QSKIP("needs the silent Secret Service of silent-session.sh");
    QVERIFY(busNameOwned(QStringLiteral("org.freedesktop.secrets")));
    // A step that waited for the service would end only with the bus's 25 s
    // reply timeout; one under the 3 s limit ends far below this, with room
    // for a machine with every core busy.
    constexpr qint64 kLongestBlockMs = 12000;
    QElapsedTimer timer;
    auto blocked = [&timer](const char *step) {
        return QByteArray(step) + " blocked for " + QByteArray::number(timer.elapsed()) + " ms";
    };

    timer.start();
    QCOMPARE(AiKeyStore::load(), QString());
    QVERIFY2(timer.elapsed() < kLongestBlockMs, blocked("the first lookup").constData());
    {
        QSettings settings;
        settings.setValue(QStringLiteral("AiAssistant/apiKey"), QStringLiteral("sk-legacy"));
    }
    timer.restart();
    QCOMPARE(AiKeyStore::load(), QStringLiteral("sk-legacy"));
    QVERIFY2(timer.elapsed() < kLongestBlockMs, blocked("moving a key out of the settings").constData());
    QVERIFY(!QSettings().contains(QStringLiteral("AiAssistant/apiKey")));

    AiKeyStore::Backend where = AiKeyStore::Backend::SecretService;
    timer.restart();
    QVERIFY(AiKeyStore::save(QStringLiteral("sk-silent-1"), &where));
    QVERIFY2(timer.elapsed() < kLongestBlockMs, blocked("saving").constData());
    QCOMPARE(where, AiKeyStore::Backend::File);
    timer.restart();
    QCOMPARE(AiKeyStore::load(), QStringLiteral("sk-silent-1"));
    QVERIFY2(timer.elapsed() < kLongestBlockMs, blocked("reading the saved key").constData());
    timer.restart();
    QCOMPARE(AiKeyStore::backend(), AiKeyStore::Backend::File);
    QVERIFY2(timer.elapsed() < kLongestBlockMs, blocked("asking where a save would go").constData());
    timer.restart();
    QVERIFY(AiKeyStore::save(QString()));
    QVERIFY2(timer.elapsed() < kLongestBlockMs, blocked("clearing").constData());
    QVERIFY(!QFileInfo::exists(AiKeyStore::fallbackPath()));
    timer.restart();
    QCOMPARE(AiKeyStore::load(), QString());
    QVERIFY2(timer.elapsed() < kLongestBlockMs, blocked("the lookup after clearing").constData());
}

void TestAiKeyStore::controlCharacters()
{
    QCOMPARE(AiKeyStore::problem(QStringLiteral("sk-abc123")), QString());
    for (const QString &key : { QStringLiteral("sk-abc\r\nX-Other: 1"), QStringLiteral("sk-a\tb"),
             QStringLiteral("sk-a\u0000b"), QStringLiteral("sk-a\u0085b") }) {
        const QString problem = AiKeyStore::problem(key);
        QVERIFY2(problem.contains(QStringLiteral("控制字符")), qPrintable(problem));
    }
}

QTEST_GUILESS_MAIN(TestAiKeyStore)
#include "tst_aikeystore.moc"
