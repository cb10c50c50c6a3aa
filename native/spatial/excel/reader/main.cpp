#include "spatial/excel/workbookreader.h"

// The workbook reader that ships beside the program: reads one workbook
// through GDAL into the cache file of the build that started it, so that a
// workbook that crashes GDAL ends this process, never the program.
int main(int argc, char **argv)
{
    return tessary::spatial::workbookReaderMain(argc, argv);
}
