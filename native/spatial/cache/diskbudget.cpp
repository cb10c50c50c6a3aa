/*
 * Stops an import by exception once its file or the volume passes a fixed limit.
 */
#include "spatial/cache/diskbudget.h"

#include "common/throwunless.h"

#include <QFileInfo>
#include <QStorageInfo>

namespace tessary::spatial {

namespace {

constexpr qint64 kFileBudget = 68719476736LL; // 64 GiB
constexpr qint64 kFreeSpaceFloor = 268435456LL; // 256 MiB

} // namespace

void checkDiskBudget(const QString &folder, const QString &file)
{
    // A file of exactly 64 GiB still passes, and a missing one counts as size 0.
    throwUnless(QFileInfo(file).size() <= kFileBudget, "source_disk_budget:64GiB");
    const QStorageInfo storage(folder);
    if (storage.isValid() && storage.isReady() && storage.bytesAvailable() >= 0)
        throwUnless(storage.bytesAvailable() >= kFreeSpaceFloor, "source_disk_space_low");
}

} // namespace tessary::spatial
