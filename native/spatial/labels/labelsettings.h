#pragma once

#include <QSet>
#include <QString>
#include <QVariantMap>

// Label settings: the 26-key map that says whether and how a layer's or a
// feature's labels are drawn (text source, font, colours, halo, placement,
// rotation, scale range, region arrangement). A layer or feature holds one in
// its `labels`; an empty map means none of its own. Label fields are named by
// keys: "id" for the creation number, "attr:" + field name for attributes.
// Free functions without state; safe on any thread; they never throw.
namespace tessary::spatial {

// A new record with every key at its default, typed as the key is checked:
// switches as bool, `anchor` as int, the other numbers as double, `regions`
// as a string list.
QVariantMap defaultLabelSettings();

// The JSON schema of a complete record (all keys required, nothing else).
QVariantMap labelSettingsSchema();

// Empty when `settings` has the form of a record (every key and nothing
// else, each of its type and within its range, the regions a list of texts),
// whatever fields a layer has; otherwise the first problem as a Chinese
// sentence.
QString validateLabelSettingsForm(const QVariantMap &settings);

// Empty when `settings` is valid for a layer whose label field keys are
// `fieldKeys`; otherwise the first problem as a Chinese sentence.
QString validateLabelSettings(const QVariantMap &settings, const QSet<QString> &fieldKeys);

// The stored form of a validated record: every number a double, `regions` a
// string list; other keys untouched.
QVariantMap normalizeLabelSettings(QVariantMap settings);

// Text regions of a fixed arrangement: 1 "single", 2 "two", 4 "four", else 3.
int regionSlotCount(const QString &layout);

} // namespace tessary::spatial
