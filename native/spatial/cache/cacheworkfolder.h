#pragma once

#include <QString>
#include <memory>

namespace tessary {
class ClaimedWorkName;
}

namespace tessary::spatial {

class SourceTaskControl;

// A private temporary folder below the source cache root in which a builder
// fills a cache entry ("loading-XXXXXX", "point-preparing-XXXXXX", ...), and
// its publication by one folder rename.
//
// While the folder lives, its name is claimed (ClaimedWorkName: a lock file
// beside it, the folder's name + ".lock"), so that the clean-up of folders
// left behind by a crashed process (removeAbandoned) never takes a folder that
// a running builder still fills. The folder and its lock go away with the
// object unless the folder was published.
class CacheWorkFolder
{
public:
    // Creates the folder "<prefix>XXXXXX" inside `root` (which must exist).
    // isValid() is false when it could not be created.
    CacheWorkFolder(const QString &root, const QString &prefix);
    ~CacheWorkFolder();
    CacheWorkFolder(const CacheWorkFolder &) = delete;
    CacheWorkFolder &operator=(const CacheWorkFolder &) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }

    enum class Publish {
        Published, // the folder is now the entry
        EntryExists, // another builder published the same entry first
        Failed, // the rename failed and no entry exists
    };
    // Renames the folder to `entryFolder`; never replaces an existing entry.
    Publish publish(const QString &entryFolder);
    // The same with the retried renames of publishDirectory; throws
    // "canceled" when the job is cancelled between tries.
    Publish publishRetrying(const QString &entryFolder, const std::shared_ptr<SourceTaskControl> &control);

    // Removes work folders below `root` whose lock no live process holds:
    // the leftovers of builders that crashed. Done once per root and process.
    static void removeAbandoned(const QString &root);

private:
    std::unique_ptr<ClaimedWorkName> m_claim;
    QString m_path;
    bool m_published = false;
};

} // namespace tessary::spatial
