#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;

// The limits of one drawing's decoding. The defaults are the product's; tests
// lower them to reach each limit in seconds.
struct DwgLimits
{
    // The converter program; empty for "tools/dwg/dwg2dxf" below the program
    // folder ("dwg2dxf.exe" on Windows).
    QString converter;
    // The converter's data size limit.
    qint64 memoryBytes = 2147483648LL; // 2 GiB
    // How long the converter may run.
    int timeLimitMs = 300000;
    // How long an open waits for another job or process decoding the same drawing.
    int lockWaitMs = 60000;

    QString converterProgram() const;
};

// The scan of the converter's merged output: counts the lines that begin
// with "Warning", "ERROR" or "Error" and keeps the first five lines (up to 512
// bytes each) as examples. Holds at most 8 KiB of an unfinished line.
class ConverterOutputCollector
{
public:
    void append(const QByteArray &output);
    int warnings() const { return m_warnings; }
    QStringList examples() const { return m_examples; }

private:
    QByteArray m_pending;
    int m_warnings = 0;
    QStringList m_examples;
};

// The converter's output version for a drawing's version tag ("AC1015" →
// "r2000"); empty for a tag without one.
QString dwgOutputVersion(const QString &tag);

// Copies the drawing to "input.dwg" in `folder`, runs the converter there
// ("-v1 -a <version> -o drawing.dxf input.dwg") in its own process group
// under the memory and time limits, and answers {"decoderWarnings",
// "decoderWarningExamples"}. The memory limit holds for the converter's whole
// process group, and a converter that exits with status 3 ran out of memory.
// Throws the failure code; every way out kills the converter and everything
// it started.
QVariantMap runDwgConverter(const QString &path, const QString &folder, const QString &tag,
    const std::shared_ptr<SourceTaskControl> &control, const DwgLimits &limits = DwgLimits());

// Removes the thickness pairs (group code 39) of the ENTITIES and BLOCKS
// sections from "drawing.dxf" in `folder`, streaming, and answers how many it
// removed; everything else is kept byte for byte, line endings included.
qint64 stripDxfThickness(const QString &folder, const std::shared_ptr<SourceTaskControl> &control);

} // namespace tessary::spatial
