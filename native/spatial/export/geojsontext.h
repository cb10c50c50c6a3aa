#pragma once

#include <cstddef>

namespace tessary::spatial {

// The texts of values in a GeoJSON file as GDAL's GeoJSON driver (with
// json-c) prints them, so that a file written feature by feature reads the
// same, byte for byte, as the one the driver writes from the same features.

// Room that one number text may need (a double printed with seven decimals
// after up to 309 digits).
constexpr std::size_t kGeoJsonNumberRoom = 400;

// Writes the text of one coordinate of a file after RFC 7946 (seven
// decimals, GDAL's rounding of runs of 0 and 9 at the end, no trailing zeros
// but one) at `out`, which has kGeoJsonNumberRoom bytes; answers the end.
// `value` is finite.
char *writeGeoJsonCoordinate(char *out, double value);

// Writes the text of a real property value (17 significant digits, fewer
// where that ends in a run of six 0 or 9, ".0" after a whole number) at
// `out`, which has kGeoJsonNumberRoom bytes; answers the end. `value` is
// finite.
char *writeGeoJsonReal(char *out, double value);

// The bytes `size` a JSON string `text` needs (quotes and escapes included).
std::size_t jsonStringSize(const char *text, std::size_t size, bool escapeSlash);

// Writes `text` (UTF-8) as a JSON string at `out`, which has
// jsonStringSize() bytes: quote, backslash and the control characters
// escaped as json-c escapes them, and the slash too when `escapeSlash`;
// other bytes as they are. Answers the end.
char *writeJsonString(char *out, const char *text, std::size_t size, bool escapeSlash);

} // namespace tessary::spatial
