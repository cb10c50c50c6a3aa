#pragma once

#include <QString>
#include <QVariantMap>

namespace tessary::spatial {

class SourceTaskControl;

// What the 100 ms ticks of the document's source jobs copy from a job's
// SourceTaskControl into its job map. The job maps are the `sourceJob`
// property that the import dialogs, the status bar and the assistant read;
// these functions only fill maps and run on the document's thread.

// A new job id: a random UUID, 36 characters without braces.
QString newSourceJobId();

// "readBytes" and "readTotal" from the control; while a file is being read
// and the job is not cancelled, also the reading "message" in MiB.
void copyReadProgress(QVariantMap &job, const SourceTaskControl &control);

// One tick of a load or a source export: a raster load shows its integer
// "phase" and the phase's message; a vector load (not a workbook) its
// "processed" and "total", the features-read message and the read progress;
// every kind its "progress".
void copyLoadProgress(QVariantMap &job, const SourceTaskControl &control);

// The phase text of a rewrite job (attribute write, field migration):
// "cancelling" once a cancel was asked for, else by the control's phase 0
// "prepare", 1 `middlePhase` ("copy" or "migrate"), any other "finalize".
QString rewritePhaseText(const SourceTaskControl &control, const QString &middlePhase);

} // namespace tessary::spatial
