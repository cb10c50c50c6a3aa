#include "ai/keys/aikeystore.h"

#include "ai/keys/aikeyfile.h"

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

bool saveKey(const QString &key)
{
    if (key.isEmpty()) {
        const bool cleared = !secretstore::available() || secretstore::clear();
        const bool removed
            = !QFileInfo::exists(AiKeyStore::fallbackPath()) || QFile::remove(AiKeyStore::fallbackPath());
        return cleared && removed;
    }
    if (secretstore::available() && secretstore::store(key)) {
        // The secret store holds it now; an older file copy goes.
        QFile::remove(AiKeyStore::fallbackPath());
        return true;
    }
    return writePrivateFile(AiKeyStore::fallbackPath(), key.toUtf8());
}

} // namespace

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
        if (legacy.isEmpty() || saveKey(legacy)) {
            settings.remove(kSettingsKey);
            settings.sync();
        }
        if (!legacy.isEmpty())
            return legacy;
    }
    QString key;
    if (secretstore::available() && secretstore::lookup(&key) && !key.isEmpty())
        return key;
    return readFallback();
}

bool AiKeyStore::save(const QString &key)
{
    QSettings settings;
    if (settings.contains(kSettingsKey)) {
        settings.remove(kSettingsKey);
        settings.sync();
    }
    return saveKey(key);
}

} // namespace tessary::ai
