#pragma once

#include <QString>
#include <QStringList>

namespace tessary::test {

// Writes into `folder` what a user may keep there that only looks like the
// leftovers of a job naming its work `prefix` + six letters and digits (with
// a lock file named by adding ".lock"): none of it holds the lock record of
// a process, so a clean-up of killed jobs must leave all of it.
//  - prefix + "abc123": a folder with notes.txt and no lock;
//  - prefix + "Zz9Zz9": a file without a lock;
//  - prefix + "abcdef-wal": a database log without any work file;
//  - prefix + "notes1.lock": a text file;
//  - prefix + "Ab12Cd" with prefix + "Ab12Cd.lock": a folder beside an empty
//    lock-named file;
//  - each of `lockNames`: a text file.
// The lock-named files are a minute old, past the few seconds a holder needs
// to write its record. Answers the names made at the top of `folder`, or an
// empty list when one could not be made.
QStringList writeWorkLookalikes(const QString &folder, const QString &prefix, const QStringList &lockNames = {});

} // namespace tessary::test
