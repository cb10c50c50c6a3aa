#pragma once

#include <QString>

namespace tessary::ai {

// The assistant's API key, kept out of the settings: in the platform's
// secret store when one answers (the Secret Service on Linux; on Windows a
// file sealed with DPAPI for the user), else in a file only the user may
// read (0600), written atomically beside the settings. A clear key left in
// the settings by an older version ("AiAssistant/apiKey") is moved here and
// removed from them on the first load. A lookup never waits for the user to
// unlock a keyring: a locked one reads as no key. GUI thread; no throw.
class AiKeyStore
{
public:
    enum class Backend { SecretService, Dpapi, File };

    // The key, or an empty text when none is kept.
    static QString load();
    // Keeps `key` (an empty key removes it); false when nothing could keep it.
    static bool save(const QString &key);
    // Where a save would go now.
    static Backend backend();
    // The fallback file: "assistant-key" in the settings folder.
    static QString fallbackPath();
};

// The platform layer: the secret store itself. `available` says whether it
// answers at all; lookup gives false when it could not be asked.
namespace secretstore {
bool available();
bool lookup(QString *key);
bool store(const QString &key);
bool clear();
} // namespace secretstore

} // namespace tessary::ai
