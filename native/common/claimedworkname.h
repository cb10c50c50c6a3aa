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
// and its lock file, when no live process claims it. Answers false, and
// removes nothing, while a live job holds the claim.
bool removeWorkIfAbandoned(const QString &path, const QStringList &companionSuffixes = {});

// Removes the lock file `lockPath` when its holder died, and only then: what
// is left of a claim whose work is gone already.
void removeAbandonedLock(const QString &lockPath);

// Removes from `folder` the abandoned work of this program's jobs: every
// entry named by one of `prefixes` followed by exactly six letters and
// digits (the names ClaimedWorkName makes), with the files beside it named
// by the same name and one of `companionSuffixes` (a database's journal and
// log, say) and its lock; a lock of such a name whose work is gone goes when
// its holder died. Work a live job claims stays, and so does every name of
// another form.
void removeAbandonedWork(const QString &folder, const QStringList &prefixes, const QStringList &companionSuffixes = {});
// The same among `names`, the entries of `folder` that the caller listed
// already: a folder of many files is read once.
void removeAbandonedWorkAmong(const QString &folder, const QStringList &names, const QStringList &prefixes,
    const QStringList &companionSuffixes = {});

} // namespace tessary
