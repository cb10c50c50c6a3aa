#pragma once

#include "spatial/core/variantkinds.h"

#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// Values of the page's controls, plans and the canvas compared by what they
// mean: a plan or layout that crossed JS or JSON holds 800 where the canvas
// holds 800.0, so numbers compare by value whatever their variant type, and
// maps and lists compare entry by entry.
namespace tessary::spatial::uiinput {

inline bool sameValue(const QVariant &left, const QVariant &right)
{
    if (isNumericVariant(left) && isNumericVariant(right))
        return left.toDouble() == right.toDouble();
    if (left.typeId() == QMetaType::QVariantMap && right.typeId() == QMetaType::QVariantMap) {
        const QVariantMap a = left.toMap();
        const QVariantMap b = right.toMap();
        if (a.size() != b.size())
            return false;
        for (auto it = a.cbegin(); it != a.cend(); ++it) {
            if (!b.contains(it.key()) || !sameValue(it.value(), b.value(it.key())))
                return false;
        }
        return true;
    }
    if (left.typeId() == QMetaType::QVariantList && right.typeId() == QMetaType::QVariantList) {
        const QVariantList a = left.toList();
        const QVariantList b = right.toList();
        if (a.size() != b.size())
            return false;
        for (qsizetype index = 0; index < a.size(); ++index) {
            if (!sameValue(a.at(index), b.at(index)))
                return false;
        }
        return true;
    }
    return left == right;
}

} // namespace tessary::spatial::uiinput
