#pragma once

#include <QtGlobal>

namespace tessary::spatial {

// Walks the data-stream (version 22) form of one QVariant without building it
// and answers the number of bytes it occupies, or -1 when the bytes do not
// hold a value of the types a project stores (null, numbers, texts, byte
// arrays, dates and times, points, sizes, rectangles, colours and nested lists
// and maps of those) or when a count promises more items than the bytes can
// hold. Nesting deeper than 64 levels is refused as well.
//
// It runs before Qt's own reader, whose containers reserve room for the count
// they read: after this walk every count is bounded by the bytes really
// present, and no value type can run code of its own while being read.
qint64 scanProjectRecord(const char *data, qint64 size);

} // namespace tessary::spatial
