#pragma once

#include <QString>
#include <QStringList>

// Finding the map-service keys. Exactly one source gives the key list, tried
// in this order: the environment variable TESSARY_TDT_KEY, an explicit key
// file, the key file named by TESSARY_TDT_KEY_FILE, "company_key.txt" beside
// the program, in its parent folder and in the current folder, and last the
// built-in key of the key-provider library loaded from the program's folder.
//
// The functions keep no state and may be called from any thread at once:
// every call reads the environment, the files and the library again. A source
// that fails only gives an empty result; nothing is logged, so no key ever
// reaches a log.
namespace tessary::spatial {

// The ordered key list; empty when no key was found.
QStringList mapServiceKeys(const QString &keyFilePath);
// The first key of mapServiceKeys, or an empty string.
QString mapServiceKey(const QString &keyFilePath);
// The keys of one key file: up to 8 lines of exactly 32 hexadecimal digits,
// in file order, without repeats; other lines are skipped. Empty when the file
// cannot be read, is larger than 64 KiB or holds no key.
QStringList readKeyFile(const QString &path);
// The built-in key of the key-provider library beside the program, or empty.
QString readBuiltInKey();

// The same lookups with the program's folder given instead of taken from the
// running application (the lookup above passes applicationDirPath()).
QStringList mapServiceKeysIn(const QString &keyFilePath, const QString &programFolder);
// Calls the key-provider function of the library at `libraryPath` (a full
// path; the system's library search path is never used).
QString readBuiltInKeyFrom(const QString &libraryPath);
// The key-provider library's file name on this platform
// ("TessaryPrivate.dll", "libTessaryPrivate.so", "libTessaryPrivate.dylib").
QString keyProviderLibraryName();

} // namespace tessary::spatial
