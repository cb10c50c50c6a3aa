#pragma once

#include <QObject>
#include <QString>

class QQmlEngine;

namespace tessary::ui {

// The singleton IconImages of Tessary.Ui 1.0: the address prefix of icons
// drawn from SVG text (`prefix` followed by the encodeURIComponent of the
// document). Making it for an engine installs that engine's
// SvgTextImageProvider, so every engine that asks for the prefix can draw
// what it names. GUI thread.
class IconImages : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString prefix READ prefix CONSTANT)
public:
    explicit IconImages(QObject *parent = nullptr);

    static QString prefix();

    // Adds the provider to `engine` unless it has one already.
    static void install(QQmlEngine *engine);

    // Registers the singleton IconImages of Tessary.Ui 1.0.
    static void registerQmlTypes();
};

} // namespace tessary::ui
