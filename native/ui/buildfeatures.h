#pragma once

#include <QObject>

namespace tessary::ui {

// The switches this build of the program was made with, read by QML as the
// singleton BuildFeatures of Tessary.Features.
class BuildFeatures : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool spatial3d READ spatial3d CONSTANT)
public:
    explicit BuildFeatures(QObject *parent = nullptr);

    // The three-dimensional spatial module is not part of this build.
    bool spatial3d() const { return false; }

    static void registerQmlTypes();
};

} // namespace tessary::ui
