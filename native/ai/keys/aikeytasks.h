#pragma once

#include "ai/keys/aikeystore.h"

#include <QString>
#include <functional>

class QObject;

namespace tessary::ai {

// The key store's calls that may wait for the secret store, run off the GUI
// thread: each of them may wait up to the store's 3 s limit when a keyring
// hangs, and the window must keep answering meanwhile. They run on one
// thread of their own, one after another in the order asked, so that a save
// asked after a load (or after another save) lands after it. Each answer is
// handed to `done` on the GUI thread, and dropped when `context` (a GUI
// thread object) is gone by then. The thread is made on first use and lives
// until the process ends.
class AiKeyTasks
{
public:
    // AiKeyStore::load on the key store's thread.
    static void load(QObject *context, std::function<void(const QString &key)> done);
    // AiKeyStore::save on the key store's thread.
    static void save(
        const QString &key, QObject *context, std::function<void(bool saved, AiKeyStore::Backend where)> done);
    // Waits until every call asked for so far has ended, at most `msecs`
    // (-1: no limit; 0: only asks); true when none is left. The program waits
    // before it ends, so that a key still being saved is kept.
    static bool waitForDone(int msecs = -1);
};

} // namespace tessary::ai
