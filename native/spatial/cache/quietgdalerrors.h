#pragma once

#include <string>
#include <vector>

namespace tessary::spatial {

// Keeps GDAL's messages off the console for the calling thread while a reader
// runs; GDAL still records the last error, which the readers check. It also
// remembers whether GDAL reported a failure at all while it lived: a driver
// that meets damaged data may report it once, at the start of a lazy read,
// and then hand out what it read before the damage as if that were all.
class QuietGdalErrors
{
public:
    QuietGdalErrors();
    ~QuietGdalErrors();
    QuietGdalErrors(const QuietGdalErrors &) = delete;
    QuietGdalErrors &operator=(const QuietGdalErrors &) = delete;

    // A failure or a fatal error was reported on this thread meanwhile,
    // whatever was reset since.
    bool sawFailure() const { return m_state.failed; }
    // The texts of the first failures reported meanwhile: a refused open
    // ends in a summary that hides what the driver met before it.
    const std::vector<std::string> &failures() const { return m_state.messages; }

    struct State
    {
        bool failed = false;
        std::vector<std::string> messages;
    };

private:
    State m_state;
};

} // namespace tessary::spatial
