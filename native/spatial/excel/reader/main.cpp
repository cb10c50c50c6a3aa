#include "spatial/excel/workbookreader.h"

// The workbook reader that ships beside the program: reads each workbook the
// program hands it through GDAL, in a process forked for it, into the cache
// file of the build that asked, so that a workbook that crashes GDAL ends
// that process, never the program.
int main(int argc, char **argv)
{
    return tessary::spatial::workbookReaderMain(argc, argv);
}
