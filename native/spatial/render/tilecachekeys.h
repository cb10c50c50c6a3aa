#pragma once

#include <QString>

// The keys that name source tiles in the tile files, in the scene's memory
// cache and in its bookkeeping. A key holds everything that changes a tile's
// pixels: the source, the symbol, the display system, the display threshold,
// the zoom, the position and the view zoom; digests are SHA-256 in 64
// lower-case hexadecimal digits.
namespace tessary::spatial {

struct SourceTileRequest;

// The key of a request without its tile position: for a composite request
// "composite-v3-threshold/" and a digest of its layers; for one layer
// "symbols-v6-threshold/<threshold>/<source key>/<crs>/<0|1>/<style digest>/
// <layer key while edits are pending>/<edit generation>".
QString requestCacheKey(const SourceTileRequest &request);

// `cacheKey` (or requestCacheKey when empty), "/z/x/y" and, with a view zoom
// of 0 or more, "/screen-v1/" and the view zoom as printf's %.17g writes it.
QString tileCacheKey(const SourceTileRequest &request);

} // namespace tessary::spatial
