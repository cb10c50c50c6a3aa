#pragma once

#include <QString>
#include <QStringList>
#include <gdal.h>

namespace tessary::spatial {

struct ConversionError;

// What an output driver says while one thing (a layer, a field, a feature)
// is written into it: every GDAL message of this thread from construction
// to destruction, kept instead of printed. Made on the stack around the
// driver's call.
//
// A write fails only when the driver refuses it: an error return, or a
// message of the failure level. A warning is no failed write: most tell
// something that changes nothing (GDAL warns once per process that a
// longitude/latitude option does nothing for a projected geometry, or that
// a GeoPackage layer gets a type it did not declare); the few that tell of
// a value written otherwise are named to the user in the end message
// (DriverValueNotes), the others go to the log.
class DriverWriteCheck
{
public:
    DriverWriteCheck();
    ~DriverWriteCheck();
    DriverWriteCheck(const DriverWriteCheck &) = delete;
    DriverWriteCheck &operator=(const DriverWriteCheck &) = delete;

    // A failure-level message was reported meanwhile.
    bool refused() const { return !m_state.failures.isEmpty(); }
    bool warned() const { return !m_state.warnings.isEmpty(); }
    const QStringList &failures() const { return m_state.failures; }
    const QStringList &warnings() const { return m_state.warnings; }
    // GDAL's words for a sentence's detail: "（GDAL：…）", the failures' texts
    // after the warnings that led to them; empty when GDAL said nothing.
    QString detail() const;

    struct State
    {
        QStringList failures;
        QStringList warnings;
    };

private:
    State m_state;
};

// Whether a driver's warning says that it wrote a value otherwise than it
// was given (cut, rounded, skipped) rather than something that changes
// nothing.
bool driverWarningChangesAValue(const QString &warning);

// Puts a driver's warnings that change nothing into the program's log.
void logDriverWarnings(const QStringList &warnings);

// The warnings of a run's writes: those that changed a value, counted for
// the end message by their text, and the others, each text put into the log
// once per run.
class DriverValueNotes
{
public:
    // Takes the warnings of one write: of a feature (`ordinal`, from 1, of
    // the source layer `layer`), or of a layer or a field (ordinal 0). With
    // `logOnly` all go to the log: the writer checked the values itself.
    void take(const QStringList &warnings, const QString &layer, qint64 ordinal, bool logOnly = false);
    // One sentence per warning text that changed values: how many features,
    // the first of them and GDAL's words.
    QStringList sentences() const;

private:
    struct Change
    {
        QString text;
        qint64 features = 0;
        QString firstLayer;
        qint64 firstOrdinal = 0;
        QString lastLayer;
        qint64 lastOrdinal = 0;
    };
    QList<Change> m_changes;
    QStringList m_logged;
};

// The failure of a feature the output driver refused to write,
// "conversion_record_failed": the layer, the feature (`ordinal` from 1 in
// reading order, its `fid`), the cause in Chinese as the driver's words tell
// it, advice that fits that cause and the output format `formatId`, and the
// driver's words as the detail. A driver that tells of a failed write of
// its file gives "conversion_write_failed" instead.
ConversionError refusedFeature(
    const QString &layer, qint64 ordinal, GIntBig fid, const QString &formatId, const DriverWriteCheck &check);

} // namespace tessary::spatial
