#pragma once

#include <QString>

class QLockFile;

namespace tessary {

// Takes a lock that only a dead holder loses (stale time 0), waiting up to
// `timeoutMs`. A holder killed after it created its lock file and before it
// wrote its process id there leaves a file that names no one: QLockFile never
// counts such a file stale, so every later taker would wait on it for good
// (a project that never opens again, a restore that never ends). Such a file
// is removed once it is older than any holder needs to write it and no one
// holds its native lock, and the lock is then taken. Callers read `error()`
// as after `tryLock`.
//
// A lock file, or its removal guard, that is there and is not a regular file
// is never opened (see irregularLockFileError): the answer is false, made
// without an attempt, so `error()` stays as it was (NoError on a lock never
// tried).
bool tryLockFile(QLockFile &lock, int timeoutMs = 0);

// The refusal "not_regular_file:…", with a Chinese sentence that names the
// file, when the lock file at `lockPath` or the guard a taker makes beside it
// to remove a stale one ("<lockPath>.rmlock") is there and is not a regular
// file; empty otherwise. A taker reads a lock file to learn its holder: a
// named pipe there would stop it for good, out of reach of any cancel, and a
// device node would be read from. Reads only the files' status; any thread.
QString irregularLockFileError(const QString &lockPath);

// Throws std::runtime_error with irregularLockFileError's text for the lock's
// file when there is one; for takers whose failure is an exception.
void throwIfIrregularLockFile(const QLockFile &lock);

} // namespace tessary
