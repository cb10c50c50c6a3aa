/*
 * Checks how label text turns into a path, a bounding box and finally an image. The slots take a
 * settings record from settingsWith and pass it to layoutLabel for geometry or to renderLabel for
 * pixels; renderLabelImage paints a layout that was computed beforehand. Path and bounds are
 * measured in logical pixels, and the last argument, the device pixel ratio, scales them up to
 * imageSize. An empty imageSize means that there is nothing to draw or that a size limit was
 * passed. Expected sizes mostly come from the metrics of the same font, so they hold whichever
 * font the machine picks.
 */
#include "spatial/labels/labellayout.h"
#include "spatial/labels/labelsettings.h"
#include "testsupport.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTextLayout>
#include <cmath>

using namespace tessary::spatial;
using namespace Qt::StringLiterals;

namespace {

// Labels are switched on before the changes go in, so a test can still pass enabled = false and
// win, as nothingToDraw does. The keys in changes replace the defaults one by one; the others keep
// their default value.
QVariantMap settingsWith(const QVariantMap &changes = {})
{
    QVariantMap settings = defaultLabelSettings();
    settings.insert(u"enabled"_s, true);
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        settings.insert(it.key(), it.value());
    return settings;
}

QFont labelFont(const QVariantMap &settings)
{
    QFont font(settings.value(u"font"_s).toString());
    // Sizes are in points and the font needs pixels at 96 per inch: 72 points give 96 pixels, 14
    // points give 18.67, rounded to 19. The metrics taken from this font are compared with
    // layoutLabel's output, so both must reach the same pixel size.
    font.setPixelSize(int(std::lround(settings.value(u"size"_s).toDouble() * 96.0 / 72.0)));
    return font;
}

bool near(double a, double b, double tolerance = 0.01)
{
    return std::abs(a - b) <= tolerance;
}

} // namespace

class TestLabelLayout : public QObject
{
    Q_OBJECT

private slots:
    void nothingToDraw()
    {
        // Two regions that are both empty count as no text at all, even though the list itself has
        // entries.
        QVERIFY(layoutLabel(settingsWith(), { QString(), QString() }, 1).imageSize.isEmpty());
        QVERIFY(layoutLabel(settingsWith({ { u"enabled"_s, false } }), { u"长江"_s }, 1).imageSize.isEmpty());
        const LabelImage none = renderLabel(settingsWith(), {}, 1);
        QVERIFY(none.image.isNull());
        QCOMPARE(none.origin, QPointF());
        // Six points is an 8 pixel font and a full stop covers very little of it, yet the image
        // must keep at least one pixel each way, because an empty size would mean that nothing is
        // drawn.
        const LabelLayout tiny = layoutLabel(settingsWith({ { u"size"_s, 6 } }), { u"."_s }, 1);
        QVERIFY(tiny.imageSize.width() >= 1 && tiny.imageSize.height() >= 1);
    }

    void anchorsAlignTheBlock()
    {
        const QStringList lines { u"Label"_s };
        // The anchor point is the origin of the path's coordinates. With anchor 0 the block's top
        // left corner lies on it, with 8 the bottom right corner, and with the default the centre.
        const QRectF topLeft = layoutLabel(settingsWith({ { u"anchor"_s, 0 } }), lines, 1).path.boundingRect();
        QVERIFY(near(topLeft.left(), 0) && near(topLeft.top(), 0));
        const QRectF bottomRight = layoutLabel(settingsWith({ { u"anchor"_s, 8 } }), lines, 1).path.boundingRect();
        QVERIFY(near(bottomRight.right(), 0) && near(bottomRight.bottom(), 0));
        const QRectF centred = layoutLabel(settingsWith(), lines, 1).path.boundingRect();
        QVERIFY(near(centred.center().x(), 0) && near(centred.center().y(), 0));
        // A quarter turn clockwise: the wide block becomes tall.
        const QRectF turned = layoutLabel(settingsWith({ { u"rotation"_s, 90 } }), lines, 1).path.boundingRect();
        QVERIFY(near(turned.width(), centred.height(), 0.5));
        QVERIFY(near(turned.height(), centred.width(), 0.5));
    }

    void blocksAndLines()
    {
        const QVariantMap settings = settingsWith({ { u"anchor"_s, 0 } });
        const QFontMetricsF metrics(labelFont(settings));
        // Three lines in one block: the last baseline two line spacings down.
        const QRectF one = layoutLabel(settings, { u"H"_s }, 1).path.boundingRect();
        // The blank line between the two letters has no ink but still takes a full line spacing,
        // hence two spacings and not one.
        const QRectF three = layoutLabel(settings, { u"H\n\nH"_s }, 1).path.boundingRect();
        QVERIFY(near(three.height(), one.height() + 2 * metrics.lineSpacing(), 0.5));
        // Vertical: every code point on its own line, a surrogate pair once.
        const QRectF vertical = layoutLabel(
            settingsWith({ { u"anchor"_s, 0 }, { u"direction"_s, u"vertical"_s } }), { u"H\U00010400H"_s }, 1)
                                    .path.boundingRect();
        // The string holds four UTF-16 units but three code points. Splitting the surrogate pair
        // would give four lines and a height one spacing too large.
        QVERIFY(near(vertical.height(), one.height() + 2 * metrics.lineSpacing(), 0.5));

        // "three": region 1 left, 2 and 3 in a column 8 pixels to its right.
        QVariantMap composed
            = settingsWith({ { u"anchor"_s, 0 }, { u"source"_s, u"expression"_s }, { u"layout"_s, u"three"_s } });
        const QRectF h = one;
        const QRectF arranged = layoutLabel(composed, { u"H"_s, u"H"_s, u"H"_s }, 1).path.boundingRect();
        const double blockWidth = metrics.horizontalAdvance(u"H"_s);
        // The bounding box measures ink, so only the last column counts with its ink width; the
        // first counts with its full advance, up to where the gap begins. The height works the
        // same way: one full line spacing, a gap of 4, then the ink of the lower letter.
        QVERIFY(near(arranged.width(), blockWidth + 8 + h.width(), 0.5));
        QVERIFY(near(arranged.height(), metrics.lineSpacing() + 4 + h.height(), 0.5));
        // "four": a two by two grid.
        composed.insert(u"layout"_s, u"four"_s);
        const QRectF grid = layoutLabel(composed, { u"H"_s, u"H"_s, u"H"_s, u"H"_s }, 1).path.boundingRect();
        QVERIFY(near(grid.width(), arranged.width(), 0.5));
        QVERIFY(near(grid.height(), arranged.height(), 0.5));
        // Field mode stacks as one block whatever the layout says.
        const QRectF field
            = layoutLabel(settingsWith({ { u"anchor"_s, 0 }, { u"layout"_s, u"four"_s } }), { u"H"_s, u"H"_s }, 1)
                  .path.boundingRect();
        // Stacked strings are as wide as a single letter; a grid would have added a second column.
        QVERIFY(near(field.width(), h.width(), 0.5));
    }

    void placement()
    {
        const QStringList lines { u"北京"_s };
        const QPointF centre = layoutLabel(settingsWith(), lines, 1).origin;
        // Y grows downwards, so "top" moves the origin by -10. The offsetY setting counts upwards
        // instead: in the next check 5 lifts the label further, from -10 to -15, while offsetX
        // keeps its sign.
        QCOMPARE(layoutLabel(settingsWith({ { u"position"_s, u"top"_s } }), lines, 1).origin, centre + QPointF(0, -10));
        QCOMPARE(layoutLabel(
                     settingsWith({ { u"position"_s, u"top"_s }, { u"offsetY"_s, 5 }, { u"offsetX"_s, -5 } }), lines, 1)
                     .origin,
            centre + QPointF(-5, -15));
        QCOMPARE(
            layoutLabel(settingsWith({ { u"position"_s, u"top-right"_s } }), lines, 1).origin, centre + QPointF(9, -8));
        // Margins: no halo leaves 2 pixels whatever the halo width says.
        const LabelLayout plain
            = layoutLabel(settingsWith({ { u"outline"_s, false }, { u"outlineWidth"_s, 10 } }), lines, 1);
        QCOMPARE(plain.bounds, plain.path.boundingRect().adjusted(-2, -2, 2, 2));
        const LabelLayout halo = layoutLabel(settingsWith({ { u"outlineWidth"_s, 3 } }), lines, 2);
        // The margin is the halo width plus the same 2 pixels as without a halo: 3 + 2 = 5 on each
        // side. It is in logical pixels, and the ratio of 2 is applied only afterwards, with any
        // fraction of a pixel rounded up.
        QCOMPARE(halo.bounds, halo.path.boundingRect().adjusted(-5, -5, 5, 5));
        QCOMPARE(
            halo.imageSize, QSize(int(std::ceil(halo.bounds.width() * 2)), int(std::ceil(halo.bounds.height() * 2))));
        // The ratio is not passed again here; the image takes it from the layout, together with
        // the origin.
        const LabelImage image = renderLabelImage(settingsWith({ { u"outlineWidth"_s, 3 } }), halo);
        QCOMPARE(image.image.size(), halo.imageSize);
        QCOMPARE(image.image.devicePixelRatio(), 2.0);
        QCOMPARE(image.origin, halo.origin);
    }

    void sizeLimits()
    {
        const QVariantMap big = settingsWith({ { u"size"_s, 72 } });
        QString text;
        // Adds letters until one more would make the layout come back empty, so text ends as the
        // longest line that fits. The bound of 500 ends the loop if no limit applies, and the
        // check after it then fails.
        while (!layoutLabel(big, { text + u"W"_s }, 1).imageSize.isEmpty() && text.size() < 500)
            text += u"W"_s;
        QVERIFY(text.size() > 10 && text.size() < 500);
        const LabelLayout widest = layoutLabel(big, { text }, 1);
        // The limit is 2048 logical pixels of width. The lower bound shows that the line stopped
        // because of that limit and not much earlier for some other reason.
        QVERIFY(widest.bounds.width() <= 2048 && widest.bounds.width() > 1800);
        QVERIFY(layoutLabel(big, { text + u"W"_s }, 1).imageSize.isEmpty());

        // Between a quarter and all of the pixel budget at ratio 1.
        QStringList lines { u"WWWWW"_s };
        auto area = [&] {
            const QRectF b = layoutLabel(big, lines, 1).bounds;
            return b.width() * b.height();
        };
        // Stops at the first area of 300000 or more. At ratio 1 that fits the budget of 1048576
        // pixels, but ratio 2 needs four times as many, at least 1200000, so the same lines must
        // be refused there.
        while (area() < 300000)
            lines.append(u"WWWWW"_s);
        QVERIFY(area() <= 1048576);
        QVERIFY(!layoutLabel(big, lines, 1).imageSize.isEmpty());
        QVERIFY(layoutLabel(big, lines, 2).imageSize.isEmpty());
    }

    void colours()
    {
        // A large filled square glyph, no halo: its middle shows the fill.
        const QVariantMap settings = settingsWith(
            { { u"size"_s, 72 }, { u"outline"_s, false }, { u"color"_s, u"#ff0000"_s }, { u"opacity"_s, 50 } });
        const LabelImage image = renderLabel(settings, { u"■"_s }, 1);
        QVERIFY(!image.image.isNull());
        const QColor middle = image.image.pixelColor(image.image.width() / 2, image.image.height() / 2);
        // Half opacity is 127.5 of 255, so the tolerance of 2 covers rounding in either direction.
        // The red channel stays at 255 because pixelColor returns the colour with the alpha
        // divided out.
        QVERIFY2(std::abs(middle.alpha() - 128) <= 2, qPrintable(QString::number(middle.alpha())));
        QCOMPARE(middle.red(), 255);
        // An invisible halo keeps its margin and draws nothing around.
        const QVariantMap hidden
            = settingsWith({ { u"size"_s, 72 }, { u"outlineOpacity"_s, 0 }, { u"outlineWidth"_s, 8 } });
        const LabelImage halo = renderLabel(hidden, { u"■"_s }, 1);
        // The margin is 8 + 2 = 10 pixels, so the pixel at (2, 2) lies in the halo's zone and
        // outside the glyph.
        QCOMPARE(halo.image.pixelColor(2, 2).alpha(), 0);
        // The image without a halo has a margin of 2 on each side and this one has 10, which makes
        // 8 more on both sides.
        QCOMPARE(halo.image.width(), image.image.width() + 16);
    }

    // Chinese country names through the label font's fallback: every glyph
    // found, and a label image with ink in it.
    void chineseNamesHaveGlyphs()
    {
        QFile file(tessary::test::testDataDir() + u"/labels/chinese-countries.geojson"_s);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonArray features = QJsonDocument::fromJson(file.readAll()).object().value(u"features"_s).toArray();
        // Without a minimum count an empty or unreadable document would skip the loop and pass.
        QVERIFY(features.size() >= 12);
        const QVariantMap settings = settingsWith({ { u"outlineWidth"_s, 2 } });
        for (const QJsonValue &feature : features) {
            const QString name = feature.toObject().value(u"properties"_s).toObject().value(u"full_name"_s).toString();
            QTextLayout layout(name, labelFont(settings));
            layout.beginLayout();
            // Glyph runs exist only for text that has been placed in a line, so one line is
            // created although nothing is drawn from this layout.
            layout.createLine();
            layout.endLayout();
            for (const QGlyphRun &run : layout.glyphRuns()) {
                // Glyph index 0 is the font's "missing glyph" box. A run can come from a fallback
                // font, so the message names the run's own font and not the requested one.
                for (const quint32 glyph : run.glyphIndexes())
                    QVERIFY2(glyph != 0, qPrintable(name + u" in "_s + run.rawFont().familyName()));
            }
            const LabelImage image = renderLabel(settings, { name }, 2);
            QVERIFY2(!image.image.isNull(), qPrintable(name));
            // Samples every second pixel in both directions, a quarter of the image, and asks for
            // more than ten inked samples per character. A name of four characters needs at least
            // 41.
            int inked = 0;
            for (int y = 0; y < image.image.height(); y += 2) {
                for (int x = 0; x < image.image.width(); x += 2)
                    inked += image.image.pixelColor(x, y).alpha() > 0;
            }
            QVERIFY2(inked > name.size() * 10, qPrintable(name));
        }
    }
};

// Fonts and text layout need a QGuiApplication, which this main creates because the Qt Gui headers
// are included.
QTEST_MAIN(TestLabelLayout)
#include "tst_labellayout.moc"
