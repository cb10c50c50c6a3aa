#pragma once

namespace tessary::spatial {

// Makes every read-only open of a local file by GDAL, and every open by
// SQLite (GDAL's GeoPackage and SQLite drivers open through it), an open
// that never waits: the file is opened without waiting, its type is read from
// the descriptor, and a named pipe or socket is refused at once (counted by
// countIrregularOpen) before the descriptor is used. A path that another
// process swaps for a named pipe after a job checked it would otherwise hold
// the job in its open until a writer came, beyond the reach of its cancel
// and of the program's exit. Folders and regular files open as before;
// writing opens by GDAL are left to GDAL. Once per process, before GDAL or
// SQLite open anything on a job's behalf (initGdalProj calls it).
void checkEveryDataFileOpen();

} // namespace tessary::spatial
