#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

namespace tessary::spatial {

// The text of attribute values for QML views that hold the values themselves
// (the properties panel): the same text the attribute table's cells show,
// numbers in plain decimal notation. A stateless singleton of the GUI thread.
class SpatialValueText : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The empty text for null or undefined.
    Q_INVOKABLE QString display(const QVariant &value) const;
};

} // namespace tessary::spatial
