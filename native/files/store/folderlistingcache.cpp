/*
 * Packs a folder's names into one byte buffer and caches such listings by path under a mutex. find
 * answers only for an unchanged stamp, and keep stores a listing unless the folder changed too
 * recently. m_names must equal the sum of names over the kept folders, as the size limit rests on
 * it.
 */
#include "files/store/folderlistingcache.h"

#include <cstring>

namespace tessary::files {

void FolderNames::append(const char *name, unsigned char type, const std::optional<NameFolds> &folds)
{
    const auto add = [this](std::string_view text) {
        // An offset and not a pointer, since a later append may move the buffer.
        const qsizetype at = bytes.size();
        bytes.append(text.data(), qsizetype(text.size()));
        bytes.append('\0');
        return at;
    };
    Entry entry;
    entry.name = add(name);
    entry.type = type;
    if (folds) {
        entry.search = add(folds->search);
        entry.key = add(folds->key);
    }
    entries.push_back(entry);
}

FolderStamp folderStamp(const struct stat &status)
{
    return { status.st_dev, status.st_ino, qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
        qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec };
}

std::shared_ptr<const FolderNames> FolderListingCache::find(const QByteArray &path, const FolderStamp &stamp) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_folders.constFind(path);
    // The shared pointer keeps the names alive for its holder after a clear or a replacement.
    return found != m_folders.cend() && found->stamp == stamp ? found->names : nullptr;
}

void FolderListingCache::keep(const QByteArray &path, const FolderStamp &stamp, qint64 readNs, FolderNames names)
{
    // Both times come from the clock the file system stamps with. A folder
    // whose stamp lies in the future (a clock set back) is not kept either.
    const qint64 latest = std::max(stamp.modifiedNs, stamp.changedNs);
    // With the default of 3 seconds, a folder changed 2 seconds before its listing is not kept.
    if (readNs - latest < m_settledNs)
        return;
    const qsizetype count = qsizetype(names.entries.size());
    const std::lock_guard lock(m_mutex);
    const auto old = m_folders.constFind(path);
    // The replaced listing leaves the count first, so 600 names in place of 500 add 100.
    if (old != m_folders.cend())
        m_names -= qsizetype(old->names->entries.size());
    if (m_names + count > kMaxNames) {
        m_folders.clear();
        m_names = 0;
        if (count > kMaxNames)
            return;
    }
    m_folders.insert(path, { stamp, std::make_shared<const FolderNames>(std::move(names)) });
    m_names += count;
}

void FolderListingCache::clear()
{
    const std::lock_guard lock(m_mutex);
    m_folders.clear();
    m_names = 0;
}

} // namespace tessary::files
