#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QLockFile;

namespace tessary {

// A private name that a long job fills with its unfinished work (a file or a
// folder beside where the result goes) and publishes by a rename at the end,
// claimed by a lock file beside it (the name + ".lock") for as long as the
// job lives. The claim comes before the work exists, so a clean-up that
// finds the work always finds it claimed while its job runs. A job killed on
// the way leaves its work under a lock that no live process holds: the
// clean-up below takes such leftovers away and never a running job's.
//
// The claim does not remove the work: its owner removes or publishes it,
// then releases the claim (the destructor releases it too). Used on one
// thread.
class ClaimedWorkName
{
public:
    enum class Kind {
        File, // an empty file is created under the name
        Folder, // an empty folder is created under the name
        PrivateFolder, // the same, that only its owner may enter (0700)
    };
    // Claims a new name `prefix` + six random letters and digits in the
    // existing `folder` and creates it. isValid() is false when no name
    // could be claimed and created (a folder that cannot be written).
    ClaimedWorkName(const QString &folder, const QString &prefix, Kind kind);
    ~ClaimedWorkName();
    ClaimedWorkName(const ClaimedWorkName &) = delete;
    ClaimedWorkName &operator=(const ClaimedWorkName &) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }

    // Gives the claim up (unlocks and removes the lock file).
    void release();

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

// Removes the work at `path` (a file, a link itself or a folder with
// everything in it) with the files named `path` + each of `companionSuffixes`
// and its lock file, when no live process claims it: also when no lock is
// there at all. Answers false, and removes nothing, while a live job holds
// the claim. For folders that are this program's own only.
bool removeWorkIfAbandoned(const QString &path, const QStringList &companionSuffixes = {});

// Takes the lock file `lockPath` when it is a regular file that records a
// holder that no longer runs (a process of this host), and only then: the
// claim of a job that was killed. A file that records no holder is never
// taken, however old: this program writes its record at once, and a file of
// that name without one is somebody else's. The caller removes what the
// claim covered, then unlocks (which removes the file).
std::unique_ptr<QLockFile> takeAbandonedLock(const QString &lockPath);

// Removes the lock file `lockPath` when takeAbandonedLock takes it.
void removeAbandonedLock(const QString &lockPath);

// Removes from `folder` each lock file named "*" + `suffix` that
// takeAbandonedLock takes, but `ownLock` and a lock beside a file of its own
// name without ".lock" (that file's, a project's say): the locks that killed
// jobs left on their destinations.
void removeAbandonedLocks(const QString &folder, const QString &suffix, const QString &ownLock);
// The same among `names`, the entries of `folder` that the caller listed
// already.
void removeAbandonedLocksAmong(
    const QString &folder, const QStringList &names, const QString &suffix, const QString &ownLock);

// Removes from `folder` the abandoned work of this program's jobs: for every
// lock file named by one of `prefixes`, exactly six letters and digits (the
// names ClaimedWorkName makes) and ".lock" that takeAbandonedLock takes, the
// work of that name, the files beside it named by the same name and one of
// `companionSuffixes` (a database's journal and log), and the lock. Work a
// live job claims stays; so does every entry without such a lock, whatever
// its name: a job's claim comes before its work, so only a user's entry can
// lack one.
void removeAbandonedWork(const QString &folder, const QStringList &prefixes, const QStringList &companionSuffixes = {});
// The same among `names`, the entries of `folder` that the caller listed
// already: a folder of many files is read once.
void removeAbandonedWorkAmong(const QString &folder, const QStringList &names, const QStringList &prefixes,
    const QStringList &companionSuffixes = {});

} // namespace tessary
