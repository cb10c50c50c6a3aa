#pragma once

#include <QString>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;

// Moves a finished build folder to its entry name. Another process (an
// indexer, a virus scanner) may hold a file of the folder open for a moment,
// so a failed rename is tried again, up to 50 times 20 ms apart; a target that
// already exists is never replaced and answers false at once. Throws
// "canceled" when the job is cancelled before a try.
bool publishDirectory(const QString &from, const QString &to, const std::shared_ptr<SourceTaskControl> &control);

// Moves a cache entry that exists but cannot be used out of the way, to its
// path followed by ".invalid-" and a random UUID, so that it is rebuilt
// instead of failing every later open. False when the rename fails.
bool setAsideBrokenEntry(const QString &entryPath);

} // namespace tessary::spatial
