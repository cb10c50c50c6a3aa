/*
 * Ties one image provider id to both the address prefix and the provider installed on an engine,
 * so the two cannot drift apart.
 */
#include "ui/iconimages.h"

#include "ui/svgtextimageprovider.h"

#include <QQmlEngine>

namespace tessary::ui {

namespace {

const QString providerId = QStringLiteral("tessary-svg");

} // namespace

IconImages::IconImages(QObject *parent)
    : QObject(parent)
{
}

QString IconImages::prefix()
{
    return QStringLiteral("image://") + providerId + QLatin1Char('/');
}

void IconImages::install(QQmlEngine *engine)
{
    // Adding under an id already in use would replace that provider; the engine owns what it is
    // given.
    if (engine && !engine->imageProvider(providerId))
        engine->addImageProvider(providerId, new SvgTextImageProvider);
}

void IconImages::registerQmlTypes()
{
    qmlRegisterSingletonType<IconImages>("Tessary.Ui", 1, 0, "IconImages", [](QQmlEngine *engine, QJSEngine *) {
        install(engine);
        return static_cast<QObject *>(new IconImages);
    });
}

} // namespace tessary::ui
