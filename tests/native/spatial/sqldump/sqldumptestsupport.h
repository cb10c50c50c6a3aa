#pragma once

#include <QString>
#include <memory>

namespace tessary::spatial {
class SqlDataset;
}

namespace tessary::test::sqldump {

// Every layer of an opened dump as text, one line per layer and one per row:
// the layer's name, geometry type, spatial reference, row count and fields,
// then each row's FID, field values ("NULL" for null; tab, LF, CR, "|" and
// the backslash escaped) and ISO WKT geometry ("-" for none), read through
// the layers' C++ interface.
QString describeDataset(tessary::spatial::SqlDataset &dataset);

// Opens the dump with a fresh cache below `cacheRoot` and describes it, or
// answers "error: " followed by the failure text.
QString describeDump(const QString &path, const QString &cacheRoot);

} // namespace tessary::test::sqldump
