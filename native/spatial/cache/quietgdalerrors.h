#pragma once

namespace tessary::spatial {

// Keeps GDAL's messages off the console for the calling thread while a reader
// runs; GDAL still records the last error, which the readers check.
class QuietGdalErrors
{
public:
    QuietGdalErrors();
    ~QuietGdalErrors();
    QuietGdalErrors(const QuietGdalErrors &) = delete;
    QuietGdalErrors &operator=(const QuietGdalErrors &) = delete;
};

} // namespace tessary::spatial
