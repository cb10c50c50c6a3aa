#pragma once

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
bool tryLockFile(QLockFile &lock, int timeoutMs = 0);

} // namespace tessary
