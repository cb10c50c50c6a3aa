#pragma once

#include <QString>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;

// The workbook read in a process of its own. GDAL's readers, its .xls reader
// above all, trust the bytes of the workbook, and damaged workbooks keep
// finding new ways to crash them; whatever reads a workbook's bytes through
// GDAL therefore runs outside the program, under the helper program
// "tessary-workbook-reader" beside it. The program forks the helper from
// itself at its start (or, where it could not, starts the helper program at
// its first workbook) and hands it every read after that; the helper
// registers GDAL's drivers at its first workbook, and forks a process of its
// own for each read (in a process group of its own, under the data limit, killed
// when the helper dies), which writes the cache file "workbook.sqlite" into
// the build's work folder and, once it is committed and closed, the marker
// "complete". A read's refusals ("code:中文说明") reach the caller unchanged; a
// read that crashes, is killed or ends without a complete, readable file ends
// the build with "excel_reader_failed:…". The helper ends when the program
// does (its control socket closes), and a helper that has died is started
// again, from the helper program, at the next workbook. Both sides of that exchange live here.

// The program side: has the helper read the workbook at `path` into the work
// folder `workFolder` and answers the path of the complete cache file in it.
// Polls the job's cancel flag while the read runs and, once it is raised,
// has the read's process group killed and throws "canceled" when it has
// ended. Runs on a source job's worker thread; any number at once.
QString runWorkbookReader(
    const QString &path, const QString &workFolder, const std::shared_ptr<SourceTaskControl> &control);

// At the very start of the program's main(), before any thread or Qt object
// exists: forks the helper from the program itself and hands it to the
// reads as their first helper, so that it needs neither the helper's exec
// nor the loading of GDAL's libraries, which the program has done already.
// It registers GDAL's drivers only at its first workbook, and otherwise
// behaves as the started helper does; once it has died, the next workbook
// starts "tessary-workbook-reader" as ever. Does nothing in a process that
// already runs a second thread.
void forkWorkbookReaderAtStart();

// For a test process that is itself the watched child of a test reading
// thousands of damaged workbooks: from now on this process reads workbooks
// itself, as the helper would, so that a crash ends it and its parent sees
// the crash, without a helper's start for each workbook. Never called by the
// program.
void readWorkbooksInThisProcess();

// The helper side: main() of "tessary-workbook-reader", started by the
// program with its control socket as descriptor 3.
int workbookReaderMain(int argc, char **argv);

} // namespace tessary::spatial
