#pragma once

#include <QString>

namespace tessary::spatial {

// The two limits of every file that an import writes into the source cache:
// throws "source_disk_budget:64GiB" when `file` has grown beyond 64 GiB, and
// otherwise "source_disk_space_low" when the volume holding `folder` can be
// queried and has less than 256 MiB left for the user. Called while writing,
// so a runaway conversion stops before it fills the disk.
void checkDiskBudget(const QString &folder, const QString &file);

} // namespace tessary::spatial
