// The label editor's preview: samples of a source-backed layer (the Natural
// Earth countries) read in the background and compared with ogrinfo's first
// rows, superseded reads that change nothing while the pool is held busy, and
// the preview map's messages, text, list values and rendered image.

#include "editorfixture.h"
#include "spatial/editors/spatiallabeleditor.h"
#include "spatial/labels/labelsettings.h"

#include <QImage>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <cmath>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// The "name" values of the first rows of a shapefile, as ogrinfo reads them.
QStringList ogrNames(const QString &path, const QString &layer, int count)
{
    // Feature numbers in a shapefile start at 0, so "FID < 3" selects the rows 0, 1 and 2.
    const QByteArray out = runTool(QStringLiteral("ogrinfo"),
        { QStringLiteral("-ro"), QStringLiteral("-q"), QStringLiteral("-sql"),
            QStringLiteral("SELECT name FROM \"%1\" WHERE FID < %2").arg(layer).arg(count), path });
    QStringList names;
    // Matches output lines such as "name (String) = Fiji" and captures what follows the equals
    // sign. The dot stops at the line break, and trimming removes a carriage return left at the
    // end.
    static const QRegularExpression line(QStringLiteral("name \\(String\\) = (.*)"));
    for (auto it = line.globalMatch(QString::fromUtf8(out)); it.hasNext();)
        names.append(it.next().captured(1).trimmed());
    return names;
}

// Polls while running the event loop, so that results queued for the editor's thread can arrive; a
// plain sleep would block them. Gives false if samples are still loading after 30 seconds, so
// callers must check the result.
bool waitForSamples(const SpatialLabelEditor &editor)
{
    return QTest::qWaitFor([&editor] { return !editor.loadingSamples(); }, 30000);
}

} // namespace

// The two source files are prepared once and shared by the tests, which load them into documents
// of their own. The temporary folder is a member because the countries file in it has to outlast
// each test that reads it.
class TestLabelPreview : public QObject
{
    Q_OBJECT

    SourceJobEnvironment environment;
    tessary::test::TempFolder data;
    QString countriesFile;
    QString citiesFile;

private slots:
    void initTestCase()
    {
        environment.isolate();
        countriesFile = data.filePath(QStringLiteral("countries.shp"));
        writeCountries(countriesFile);
        citiesFile = tessary::test::naturalEarthShapefile(QStringLiteral("naturalearth_cities"));
    }
    // Runs after each test and data row. It stands here and not at the end of the tests because a
    // failed check returns early and would skip it.
    void cleanup() { settleSourceWork(); }

    void samplesOfASourceLayer();
    void quickBeginsApplyOnlyTheLast();
    void emptyLayer();
    void messages_data();
    void messages();
    void sampleAndScaleControls();
    void imageAndCache();
    void listValues();
};

// Loads the countries from their source file and checks both phases of begin(): the state while
// samples are being read, and the samples once they are there, with ogrinfo as an independent
// reader of the same file.
void TestLabelPreview::samplesOfASourceLayer()
{
    SpatialDocument document;
    const QString layer = loadSource(document, countriesFile);
    QVERIFY(!layer.isEmpty());
    const QStringList expected = ogrNames(countriesFile, QStringLiteral("countries"), 3);
    // Makes sure that ogrinfo gave usable output before the loop below indexes into it.
    QCOMPARE(expected.size(), 3);

    SpatialLabelEditor editor;
    editor.setDocument(&document);
    QVERIFY(editor.begin(layer));
    // No event loop has run since begin(), so this looks at the editor before it could process a
    // queued result.
    QVERIFY(editor.loadingSamples());
    QCOMPARE(editor.details().value(QStringLiteral("samples")).toList(), QVariantList());
    // The field and the switch are set while the read is still running. The previews further down
    // depend on them, so the arrival of the samples must not reset the user's edits.
    editor.setValue(QStringLiteral("field"), QStringLiteral("attr:name"));
    editor.setValue(QStringLiteral("enabled"), true);
    // Labels are on and a field is chosen, yet the preview reports that it is still reading
    // features, since it has none to show.
    QCOMPARE(editor.preview().value(QStringLiteral("message")).toString(), QStringLiteral("正在读取预览要素…"));
    QVERIFY(waitForSamples(editor));
    QCOMPARE(editor.feedback(), QString());
    const QVariantList samples = editor.details().value(QStringLiteral("samples")).toList();
    QCOMPARE(samples.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Sample ids count rows from 1, while setSample() counts from 0: sample 0 has the id "1".
        QCOMPARE(samples.at(i).toMap().value(QStringLiteral("id")).toString(), QString::number(i + 1));
        editor.setSample(i);
        const QVariantMap preview = editor.preview();
        QCOMPARE(preview.value(QStringLiteral("text")).toString(), expected.at(i));
        QCOMPARE(preview.value(QStringLiteral("message")).toString(), QString());
        QVERIFY(preview.value(QStringLiteral("image")).toString().startsWith(QLatin1String("data:image/png;base64,")));
    }
    // The creation number of row 1 is the layer's first id.
    editor.setValue(QStringLiteral("field"), QStringLiteral("id"));
    // The loop left sample 2 selected, so the first one must be chosen again before comparing with
    // the first id.
    editor.setSample(0);
    QCOMPARE(editor.preview().value(QStringLiteral("text")).toString(),
        QString::number(document.lookupNode(layer)->sourceFirstId));
}

// Makes the race between two reads repeatable. A blocking task occupies the pool, both reads queue
// behind it, and releasing it lets them run after the second begin() has already superseded the
// first.
void TestLabelPreview::quickBeginsApplyOnlyTheLast()
{
    SpatialDocument document;
    const QString countries = loadSource(document, countriesFile);
    const QString cities = loadSource(document, citiesFile);
    QVERIFY(!countries.isEmpty() && !cities.isEmpty());
    const QStringList expected = ogrNames(citiesFile, QStringLiteral("naturalearth_cities"), 3);

    // Hold the preview pool's one thread.
    QSemaphore release;
    QSemaphore started;
    // The task refers to both semaphores by reference, so it has to finish before this function
    // returns; the waits for the pool further down see to that.
    labelPreviewPool()->start([&] {
        started.release();
        release.acquire();
    });
    // Waits until the blocker really holds the thread. Without this, the first read could start
    // before it and finish early.
    started.acquire();

    SpatialLabelEditor editor;
    editor.setDocument(&document);
    QVERIFY(editor.begin(countries));
    QVERIFY(editor.begin(cities));
    QVERIFY(editor.loadingSamples());
    // Created after both begin() calls, so that signals they emit themselves are not counted.
    QSignalSpy changed(&editor, &SpatialLabelEditor::changed);
    release.release();
    QVERIFY(waitForSamples(editor));
    // The wait for samples ends with the first delivery. Draining the pool and then the event
    // queue gives a stale result the chance to arrive before the signals are counted.
    QVERIFY(labelPreviewPool()->waitForDone(10000));
    QCoreApplication::processEvents();
    // Only the second read reached the editor: its samples, no failure
    // from the cancelled first read.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(editor.feedback(), QString());
    editor.setValue(QStringLiteral("field"), QStringLiteral("attr:name"));
    for (int i = 0; i < 3; ++i) {
        // The names must be those of the cities; samples of the superseded countries layer would
        // show here.
        editor.setSample(i);
        QCOMPARE(editor.preview().value(QStringLiteral("text")).toString(), expected.at(i));
    }

    // An editor destroyed while its read waits is never called back.
    labelPreviewPool()->start([&] {
        started.release();
        release.acquire();
    });
    // The earlier acquire took the count back to 0, so this one waits for the second blocker and
    // not for a leftover signal.
    started.acquire();
    {
        // The inner scope destroys the editor while its read is still queued behind the blocker.
        SpatialLabelEditor doomed;
        doomed.setDocument(&document);
        QVERIFY(doomed.begin(countries));
    }
    release.release();
    // Lets the orphaned read run and then delivers whatever it queued. There is no value to
    // compare; a call into the destroyed editor would have to happen here.
    QVERIFY(labelPreviewPool()->waitForDone(10000));
    QCoreApplication::processEvents();
}

// A layer created in the document has no background read, so the empty sample list is final at
// once and the message differs from the one shown while loading. The scale keeps its starting
// value of 2000.
void TestLabelPreview::emptyLayer()
{
    SpatialDocument document;
    const QString layer = createLayer(document, QStringLiteral("point"), QStringLiteral("空图层"));
    SpatialLabelEditor editor;
    editor.setDocument(&document);
    QVERIFY(editor.begin(layer));
    QVERIFY(!editor.loadingSamples());
    QCOMPARE(editor.details().value(QStringLiteral("samples")).toList(), QVariantList());
    QCOMPARE(editor.preview().value(QStringLiteral("message")).toString(), QStringLiteral("当前图层没有可预览的要素"));
    QCOMPARE(editor.preview().value(QStringLiteral("scale")).toDouble(), 2000.0);
}

// "feature" chooses between beginning on a feature and on the layer. "text" and "image" say
// whether the preview map has these keys at all, not what they hold.
void TestLabelPreview::messages_data()
{
    QTest::addColumn<bool>("feature");
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("text");
    QTest::addColumn<bool>("image");

    // The name field is set because messages() compares the text with the "name" attribute of the
    // first city.
    const QVariantMap on { { QStringLiteral("enabled"), true },
        { QStringLiteral("field"), QStringLiteral("attr:name") } };
    QVariantMap off = on;
    off.insert(QStringLiteral("enabled"), false);
    QVariantMap outOfRange = on;
    outOfRange.insert(QStringLiteral("scaleEnabled"), true);
    // The preview starts at scale 2000, which lies below this minimum of 5000.
    outOfRange.insert(QStringLiteral("scaleMin"), 5000.0);
    QVariantMap invalid = on;
    invalid.insert(QStringLiteral("color"), QStringLiteral("red"));
    // An expression that gives the empty text.
    QVariantMap empty = on;
    empty.insert(QStringLiteral("source"), QStringLiteral("expression"));
    empty.insert(QStringLiteral("regions"), QStringList { QStringLiteral("\"\""), QString(), QString(), QString() });

    QTest::newRow("drawn") << false << on << "" << true << true;
    // Switched-off labels still give the text but no image, and the wording depends on whether a
    // layer or a feature is being edited.
    QTest::newRow("layer labels off") << false << off << "本图层的标注已关闭" << true << false;
    QTest::newRow("feature labels off") << true << off << "本要素的标注已关闭" << true << false;
    QTest::newRow("outside the scale range") << false << outOfRange << "当前比例尺不在显示范围内" << true << false;
    // Invalid settings stop the preview before there is a text, so this is the one row without the
    // text key.
    QTest::newRow("invalid settings") << false << invalid << "请输入 #RRGGBB 颜色" << false << false;
    // The text key is expected although its value is empty; what is left out is the image.
    QTest::newRow("empty label") << true << empty << "当前要素的标注内容为空" << true << false;
}

void TestLabelPreview::messages()
{
    QFETCH(bool, feature);
    QFETCH(QVariantMap, changes);
    QFETCH(QString, message);
    QFETCH(bool, text);
    QFETCH(bool, image);

    SpatialDocument document;
    const QString cities = importCities(document, 5);
    // A layer's preview starts at its first sample and the feature rows use the first city, so the
    // expected text is the same for both.
    QString id = cities;
    if (feature) {
        id = featureIds(document, cities).first();
    }
    SpatialLabelEditor editor;
    editor.setDocument(&document);
    QVERIFY(editor.begin(id));
    // The keys are applied one by one in sorted order. None of the rows contains "position", the
    // key whose edit would also change the anchor.
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        editor.setValue(it.key(), it.value());
    const QVariantMap preview = editor.preview();
    QCOMPARE(preview.value(QStringLiteral("message")).toString(), message);
    QCOMPARE(preview.contains(QStringLiteral("text")), text);
    // The regions come and go together with the text, and the offset x together with the image.
    QCOMPARE(preview.contains(QStringLiteral("regions")), text);
    QCOMPARE(preview.contains(QStringLiteral("image")), image);
    QCOMPARE(preview.contains(QStringLiteral("x")), image);
    if (text && message != u"当前要素的标注内容为空")
        QCOMPARE(preview.value(QStringLiteral("text")).toString(),
            document.lookupNode(featureIds(document, cities).first())
                ->attributes.value(QStringLiteral("name"))
                .toString());
}

// Sample indexes are kept as given, while scales are limited to a range. The last part deletes the
// feature behind the chosen sample.
void TestLabelPreview::sampleAndScaleControls()
{
    SpatialDocument document;
    const QString cities = importCities(document, 5);
    SpatialLabelEditor editor;
    editor.setDocument(&document);
    QVERIFY(editor.begin(cities));
    editor.setValue(QStringLiteral("field"), QStringLiteral("attr:name"));
    // The layer has five cities, but the editor offers three samples at most here.
    QCOMPARE(editor.details().value(QStringLiteral("samples")).toList().size(), 3);
    // Covers one below the range, the first index past the three samples, and one far beyond. The
    // editor stores each unchanged and the preview reports that there is no feature; nothing is
    // clamped to a valid sample.
    for (int index : { -1, 3, 50 }) {
        editor.setSample(index);
        QCOMPARE(editor.sampleIndex(), index);
        QCOMPARE(
            editor.preview().value(QStringLiteral("message")).toString(), QStringLiteral("当前图层没有可预览的要素"));
    }
    editor.setSample(2);
    QCOMPARE(editor.preview().value(QStringLiteral("text")).toString(),
        document.lookupNode(featureIds(document, cities).at(2))->attributes.value(QStringLiteral("name")).toString());
    // Pairs of the scale asked for and the one kept: 10 rises to the lower limit 125, 1000000
    // falls to the upper limit 128000, and 4000 passes unchanged. NaN, which compares false with
    // any number, has to end at 125 and not get through.
    const QList<std::pair<double, double>> scales { { 10, 125 }, { 1000000, 128000 }, { 4000, 4000 },
        { std::nan(""), 125 } };
    for (const auto &[asked, stored] : scales) {
        editor.setScale(asked);
        QCOMPARE(editor.preview().value(QStringLiteral("scale")).toDouble(), stored);
    }
    // A deleted sample yields no sample feature.
    QVERIFY(selectFeatures(document, { featureIds(document, cities).at(2) }).value(QStringLiteral("ok")).toBool());
    document.deleteSelectedFeatures();
    // Four cities remain, enough to offer a third sample again. The preview still finds no
    // feature, so the sample list made by begin() is not refilled after the deletion.
    QCOMPARE(featureIds(document, cities).size(), 4);
    QCOMPARE(editor.preview().value(QStringLiteral("message")).toString(), QStringLiteral("当前图层没有可预览的要素"));
}

// Decodes the image from the preview map, then checks that an unchanged editor gives an equal map
// and that a changed size gives a new image.
void TestLabelPreview::imageAndCache()
{
    SpatialDocument document;
    const QString cities = importCities(document, 5);
    SpatialLabelEditor editor;
    editor.setDocument(&document);
    QVERIFY(editor.begin(cities));
    editor.setValue(QStringLiteral("enabled"), true);
    editor.setValue(QStringLiteral("field"), QStringLiteral("attr:name"));
    const QVariantMap first = editor.preview();
    const QString url = first.value(QStringLiteral("image")).toString();
    QVERIFY(url.startsWith(QLatin1String("data:image/png;base64,")));
    QImage image;
    // The prefix "data:image/png;base64," is 22 characters long; what follows is the encoded PNG.
    QVERIFY(image.loadFromData(QByteArray::fromBase64(url.mid(22).toLatin1()), "PNG"));
    // Low bounds that rule out an empty or one-pixel image without depending on the fonts
    // installed.
    QVERIFY(image.width() > 10 && image.height() > 5);
    // Centred on the anchor by default.
    QVERIFY(first.value(QStringLiteral("x")).toDouble() < 0);
    QVERIFY(first.value(QStringLiteral("y")).toDouble() < 0);
    // Nothing was edited in between, so the second map must equal the first in every key, the
    // encoded image included.
    QCOMPARE(editor.preview(), first);
    editor.setValue(QStringLiteral("size"), 28);
    const QVariantMap bigger = editor.preview();
    QImage large;
    QVERIFY(large.loadFromData(
        QByteArray::fromBase64(bigger.value(QStringLiteral("image")).toString().mid(22).toLatin1()), "PNG"));
    // If the earlier image were served again after the edit, both heights would be equal and this
    // would fail.
    QVERIFY(large.height() > image.height());
}

// Previews a list while the expression page is still open, so the values come from the unsaved
// draft.
void TestLabelPreview::listValues()
{
    SpatialDocument document;
    const QString cities = importCities(document, 5);
    SpatialLabelEditor editor;
    editor.setDocument(&document);
    QVERIFY(editor.begin(cities));
    editor.setValue(QStringLiteral("enabled"), true);
    // Rows can be added just on the expression page with the list layout, so both come before the
    // row calls.
    editor.beginExpression();
    editor.setValue(QStringLiteral("layout"), QStringLiteral("list"));
    editor.setRow(0, QStringLiteral("城市"), QStringLiteral("[attr:name]"));
    QCOMPARE(editor.addRow(), 1);
    editor.setRow(1, QStringLiteral("编号"), QStringLiteral("[id]"));
    const QVariantMap preview = editor.preview();
    const QString name = document.lookupNode(featureIds(document, cities).first())
                             ->attributes.value(QStringLiteral("name"))
                             .toString();
    // The [id] field shows the feature's creation number, not the node id used to look the feature
    // up.
    const QString id = QString::number(document.lookupNode(featureIds(document, cities).first())->creationId);
    // listValues holds the bare values, while the regions compared next carry the names in front
    // of them.
    QCOMPARE(preview.value(QStringLiteral("listValues")).toStringList(), QStringList({ name, id }));
    QCOMPARE(preview.value(QStringLiteral("regions")).toStringList(),
        QStringList({ QStringLiteral("城市：") + name, QStringLiteral("编号：") + id }));
    // The single text joins the rows with " / ", names included.
    QCOMPARE(preview.value(QStringLiteral("text")).toString(),
        QStringLiteral("城市：") + name + QStringLiteral(" / 编号：") + id);
}

QTEST_MAIN(TestLabelPreview)
#include "tst_labelpreview.moc"
