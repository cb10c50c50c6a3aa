#pragma once

#include "spatial/document/spatialdocument.h"

#include <QString>
#include <QVariantMap>

namespace tessary::spatial {

// The command a UI intent expects while the UI automation operates the
// controls. It lives in the frame of `SpatialDocument::evaluateUiCommand`;
// the document points to it only while the input step runs. GUI thread only.
struct SpatialDocument::PendingUiCommand
{
    // Empty when the input must not submit any command.
    QString name;
    QVariantMap arguments;
    // The revision the intent was made for; the accepted command runs
    // against it.
    qint64 expectedRevision = -1;
    // Empty while waiting; {"ok": false, "error": "command_in_progress"} while
    // the accepted command runs; then the result it ended with. Any non-empty
    // result makes every later command a mismatch.
    QVariantMap result;
    // Raised just before the accepted command is handed to the dispatcher,
    // whose first look at a pending intent lowers it again and lets that one
    // call through; commands issued while it runs are compared like any
    // other.
    bool forwarding = false;
};

} // namespace tessary::spatial
