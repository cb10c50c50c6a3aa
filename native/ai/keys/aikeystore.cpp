#include "ai/keys/aikeystore.h"

#include "ai/keys/aikeyfile.h"
#include "common/textcut.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace tessary::ai {

namespace {

const QString kSettingsKey = QStringLiteral("AiAssistant/apiKey");

QString readFallback()
{
    QFile file(AiKeyStore::fallbackPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

bool saveKey(const QString &key, AiKeyStore::Backend *where)
{
    const bool secretStore = secretstore::available();
    if (key.isEmpty()) {
        const bool cleared = !secretStore || secretstore::clear();
        const bool removed
            = !QFileInfo::exists(AiKeyStore::fallbackPath()) || QFile::remove(AiKeyStore::fallbackPath());
        return cleared && removed;
    }
    if (secretStore && secretstore::store(key)) {
        // The secret store holds it now; an older file copy goes.
        QFile::remove(AiKeyStore::fallbackPath());
        if (where) {
#ifdef Q_OS_WIN
            *where = AiKeyStore::Backend::Dpapi;
#else
            *where = AiKeyStore::Backend::SecretService;
#endif
        }
        return true;
    }
    if (!writePrivateFile(AiKeyStore::fallbackPath(), key.toUtf8()))
        return false;
    // The file is read first, so an older key left in a keyring that is
    // locked now never comes back; it goes when the store lets it go.
    if (secretStore)
        secretstore::clear();
    if (where)
        *where = AiKeyStore::Backend::File;
    return true;
}

} // namespace

QString AiKeyStore::problem(const QString &key)
{
    if (hasControlOrLoneSurrogate(key))
        return QStringLiteral("API Key 不能包含换行、制表符等控制字符，请重新复制");
    return {};
}

QString AiKeyStore::fallbackPath()
{
#ifdef Q_OS_WIN
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
#else
    const QString folder = QFileInfo(QSettings().fileName()).absolutePath();
#endif
    return folder + QStringLiteral("/assistant-key");
}

AiKeyStore::Backend AiKeyStore::backend()
{
#ifdef Q_OS_WIN
    return Backend::Dpapi;
#else
    return secretstore::available() ? Backend::SecretService : Backend::File;
#endif
}

QString AiKeyStore::load()
{
    QSettings settings;
    if (settings.contains(kSettingsKey)) {
        // A key an older version left in the clear moves into the store.
        const QString legacy = settings.value(kSettingsKey).toString();
        if (legacy.isEmpty() || saveKey(legacy, nullptr)) {
            settings.remove(kSettingsKey);
            settings.sync();
        }
        if (!legacy.isEmpty())
            return legacy;
    }
    // A key in the file is the newer one: a save into the secret store
    // removes the file.
    QString key = readFallback();
    if (key.isEmpty() && secretstore::available())
        secretstore::lookup(&key);
    return key;
}

QString AiKeyStore::localKey()
{
    QSettings settings;
    if (settings.contains(kSettingsKey))
        return settings.value(kSettingsKey).toString();
    return readFallback();
}

bool AiKeyStore::save(const QString &key, Backend *where)
{
    QSettings settings;
    if (settings.contains(kSettingsKey)) {
        settings.remove(kSettingsKey);
        settings.sync();
    }
    return saveKey(key, where);
}

} // namespace tessary::ai
