#pragma once

#include <QString>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;

// The workbook read in a process of its own. GDAL's readers, its .xls reader
// above all, trust the bytes of the workbook, and damaged workbooks keep
// finding new ways to crash them; whatever reads a workbook's bytes through
// GDAL therefore runs in the helper program "tessary-workbook-reader" beside
// the program, which writes the cache file "workbook.sqlite" into the build's
// work folder and, once it is committed and closed, the marker "complete".
// Its refusals ("code:中文说明") reach the caller unchanged; a helper that
// crashes, is killed or ends without a complete file ends the build with
// "excel_reader_failed:…". Both sides of that exchange live here.

// The parent side: runs the helper for the workbook at `path` with the work
// folder `workFolder` and answers the path of the complete cache file in it.
// Polls the job's cancel flag while the helper runs and, once it is raised,
// kills the helper's process group and throws "canceled". Runs on a source
// job's worker thread.
QString runWorkbookReader(
    const QString &path, const QString &workFolder, const std::shared_ptr<SourceTaskControl> &control);

// For a test process that is itself the watched child of a test reading
// thousands of damaged workbooks: from now on this process reads workbooks
// itself, as the helper would, so that a crash ends it and its parent sees
// the crash, without a helper's start for each workbook. Never called by the
// program.
void readWorkbooksInThisProcess();

// The helper side: main() of "tessary-workbook-reader WORKBOOK WORKFOLDER".
int workbookReaderMain(int argc, char **argv);

} // namespace tessary::spatial
