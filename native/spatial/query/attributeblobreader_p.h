#pragma once

#include "spatial/query/conditionprogram_p.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// Reads chosen values out of an `attrs` blob (one QVariant holding a
// QVariantMap, written by QDataStream version 22) without building the whole
// map: a condition or a sort over a million rows needs one or two values of
// each row, and decoding every key and value of every row would dominate the
// query. Values of the plain attribute types (null, bool, integers, double,
// text) are read directly; for anything else the caller falls back to
// decoding the whole blob.
namespace tessary::spatial {

// The whole map of an `attrs` blob when it holds only the plain types, read
// directly, each key after `keyPrefix`; false (and `attributes` meaningless)
// otherwise, so that the caller decodes the blob through the stream.
bool readAttributeMap(const char *data, qsizetype size, QVariantMap &attributes, QStringView keyPrefix = {});

// One stored value of the plain types as the blob holds it: the QMetaType id
// and payload bits, a text as its UTF-16 big-endian bytes inside the blob.
struct StoredAttributeValue
{
    bool found = false;
    quint32 type = QMetaType::UnknownType;
    quint64 bits = 0;
    const uchar *text = nullptr;
    quint32 textBytes = 0;
};

class AttributeBlobReader
{
public:
    explicit AttributeBlobReader(const QStringList &names);

    // Fills `values` (one per name, in order; invalid for a missing name).
    // False when the blob holds something this reader does not parse; the
    // values are then meaningless.
    bool read(const char *data, qsizetype size, QList<QVariant> &values) const;

    // As read(), falling back to decoding the whole blob; throws
    // "invalid_source_cache" when the blob cannot be read at all.
    void readAll(const char *data, qsizetype size, QList<QVariant> &values) const;

    // The values as a condition compares them, one per name, straight from
    // the blob: the text of value n goes into texts[n] (its capacity reused
    // from row to row), and a value of a type not parsed directly is kept in
    // variants[n]. Each array holds one entry per name. Throws
    // "invalid_source_cache" when the blob cannot be read at all.
    void readConditionValues(
        const char *data, qsizetype size, ConditionValue *values, QString *texts, QVariant *variants) const;

    // The value of the first name, untouched: false when the blob holds
    // something this reader does not parse (readAll() then decodes it).
    // A name stored twice answers its last value, as read() does.
    bool readStored(const char *data, qsizetype size, StoredAttributeValue &value) const;

    const QStringList &names() const { return m_names; }

private:
    QStringList m_names;
    // The names as the stream holds them: UTF-16 big-endian code units.
    QList<QByteArray> m_encoded;
};

} // namespace tessary::spatial
