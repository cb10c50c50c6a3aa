#pragma once

#include "files/store/catalogdatabase.h"
#include "files/store/folderlistingcache.h"

#include <QVariantMap>

namespace tessary::files {

inline constexpr int kRecursiveListingLimit = 1000;

// One sorted page of a folder (local or virtual) with the counts, the store
// revision and the folder's catalogue location. Rows stream into a temporary
// table of the query's own connection; only the page is read back. Raising
// `canceled` ends the walk with "canceled". Never throws: failures answer
// {"ok": false, "error"}. `folders`, when given, keeps the names of the
// folders walked for the next query (see walkFolder).
QVariantMap fileQuery(const QString &directory, const QVariantMap &options, int page, int pageSize,
    const CancelFlag &canceled, FolderListingCache *folders = nullptr);

} // namespace tessary::files
