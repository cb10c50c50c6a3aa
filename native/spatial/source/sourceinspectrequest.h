#pragma once

#include <QString>
#include <QVariantMap>
#include <memory>

namespace tessary::spatial {

class SourceTaskControl;

// One checked "spatial.source.inspect": a summary of a shapefile or GeoJSON
// file, or a page of the layer catalogue (or one layer's preview) of a file
// geodatabase, drawing, SQL dump or database. A plain value copied into the
// worker; `postgres` (with its password) goes to the worker only and `path`
// of a database is its display URL.
struct SourceInspectRequest
{
    QString path;
    int offset = 0;
    int limit = 100;
    QString search;
    QString layer;
    bool geodatabase = false;
    bool drawing = false;
    bool sqlDump = false;
    QString encoding;
    QVariantMap postgres;

    // A catalogue (or layer preview) rather than a file summary.
    bool wantsCatalog() const { return !postgres.isEmpty() || geodatabase || drawing || sqlDump; }
};

// Checks the arguments of "spatial.source.inspect" in the documented order
// (all but the busy job slot) and fills `request`. Answers the first
// refusal's code, or the empty text.
QString readSourceInspectRequest(const QVariantMap &arguments, SourceInspectRequest &request);

// The inspection worker: the catalogue reader for catalogue sources, else the
// file summary reader. Never throws; the answer holds "error" (empty on
// success) and never the database password.
QVariantMap runSourceInspect(const SourceInspectRequest &request, const std::shared_ptr<SourceTaskControl> &control);

} // namespace tessary::spatial
