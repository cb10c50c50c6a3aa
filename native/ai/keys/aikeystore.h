#pragma once

#include <QString>

namespace tessary::ai {

// The assistant's API key, kept out of the settings: in the platform's
// secret store when one answers (the Secret Service on Linux; on Windows a
// file sealed with DPAPI for the user), else in a file only the user may
// read (0600), written atomically beside the settings. A clear key left in
// the settings by an older version ("AiAssistant/apiKey") is moved here and
// removed from them on the first load. Neither a lookup nor a save ever
// waits for the user: a locked keyring reads as no key, and a save that the
// Secret Service could take only behind a prompt (no default keyring yet,
// or a locked one) goes to the file. Nor does any call into the secret store
// wait longer than 3 s for one that does not answer: it then reads as absent.
// Those 3 s are too long for the GUI thread, which reaches load and save
// through AiKeyTasks. Any one thread at a time; no throw.
class AiKeyStore
{
public:
    enum class Backend { SecretService, Dpapi, File };

    // The key, or an empty text when none is kept.
    static QString load();
    // The key as far as local files hold it, without asking the secret store:
    // a clear key an older version left in the settings, else the fallback
    // file's; empty when neither holds one. Quick enough for the GUI thread.
    static QString localKey();
    // Keeps `key` (an empty key removes it); false when nothing could keep
    // it. `where` gets the store that took a non-empty key.
    static bool save(const QString &key, Backend *where = nullptr);
    // A Chinese reason why `key` cannot be used, or empty: a control
    // character (a line break would end the request's header line).
    static QString problem(const QString &key);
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
// Stores without any prompt, or not at all.
bool store(const QString &key);
bool clear();
} // namespace secretstore

} // namespace tessary::ai
