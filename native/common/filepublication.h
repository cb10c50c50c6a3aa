#pragma once

#include <QString>
#include <functional>

namespace tessary {

// Moves the finished file or folder `from` to the free name `to` in one step
// and never replaces what is there: false when `to` exists (a link counts,
// even one that leads nowhere) or the move fails, and then `from` stays where
// it was. A plain rename would overwrite a file that another program put at
// `to` since the name was last checked, and QFile::rename falls back to
// copying over it. A file system without an exclusive rename takes a hard
// link (which refuses an existing name just as well) and, where it has none
// either (FAT), a rename right after the name was found free. Never copies.
// Any thread.
bool renameWithoutReplacing(const QString &from, const QString &to);

// Writes what the system holds of the file or folder `path` to the disk
// (fsync) and waits for it: a file before it is published by a rename, and
// the folders whose entries the rename changes after it, so that a power cut
// cannot leave a published name over a file that was never written out.
// False when it cannot be opened or the disk reports a failure. Any thread.
bool syncToDisk(const QString &path);

// A function that every publication of a finished database calls with the
// target's path right before it looks at that name for the last time, on
// the publishing thread. It lets a test put another program's file at the
// name at exactly that moment. Unset (the default) nothing is called. Set it
// only while no publication runs; an empty function unsets it.
void setPublicationPause(std::function<void(const QString &target)> pause);
// Calls the function set with setPublicationPause, if any.
void pauseBeforePublication(const QString &target);

} // namespace tessary
