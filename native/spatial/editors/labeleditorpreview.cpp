// The label editor's live preview: the sample features (read in the
// background for a source-backed layer), the sample and scale controls, and
// the preview map with the label rendered as the map draws it.

#include "spatial/core/sourceedits.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/core/spatialsource.h"
#include "spatial/editors/spatiallabeleditor.h"
#include "spatial/labels/labellayout.h"
#include "spatial/labels/labelsettings.h"
#include "spatial/labels/labeltext.h"
#include "spatial/query/sourceattributequery.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent>
#include <cmath>

namespace tessary::spatial {

namespace {

constexpr int kSampleRows = 3;
constexpr double kMinimumScale = 125.0;
constexpr double kMaximumScale = 128000.0;
// A sample read is at most three rows; teardown waits that long at most.
constexpr int kShutdownWaitMs = 5000;

// Set when the pool is first created, so that the shutdown routine can reach it without creating a
// pool.
QThreadPool *createdPool = nullptr;

// Runs in the application object's destructor: no read may go on while the
// process tears down the caches and statics it uses.
void finishPreviewReads()
{
    // Reads still queued are dropped first, so the wait covers only the one that is running.
    createdPool->clear();
    createdPool->waitForDone(kShutdownWaitMs);
}

} // namespace

QThreadPool *labelPreviewPool()
{
    // A function-local static is initialized once, even with concurrent first calls.
    static QThreadPool *const pool = [] {
        // Never deleted: a read of an editor already gone may still finish.
        auto *created = new QThreadPool;
        // One thread makes the reads run one after another, so a superseded read can still be
        // canceled while it waits in the queue.
        created->setMaxThreadCount(1);
        // Assigned before the routine is registered, so the routine never finds a null pointer.
        createdPool = created;
        qAddPostRoutine(finishPreviewReads);
        return created;
    }();
    return pool;
}

void SpatialLabelEditor::cancelSampleJob()
{
    // The worker and the finished handler hold their own references to the control, so they still
    // see the flag after the editor lets go of it.
    if (m_sampleControl)
        m_sampleControl->canceled = true;
    m_sampleControl.reset();
}

void SpatialLabelEditor::startSampleJob()
{
    // Canceling first makes the answer of the earlier read void. That read will not clear
    // `m_loading` any more, so it is cleared here.
    cancelSampleJob();
    m_samples.clear();
    m_loading = false;
    const SpatialNode *layer = m_document ? m_document->lookupNode(m_contextId) : nullptr;
    // Without a source there is nothing to read in the background; `sampleFeature` then looks the
    // samples up in the document.
    if (!layer || layer->kind != SpatialNode::Layer || !layer->source)
        return;
    auto control = std::make_shared<SourceTaskControl>();
    m_sampleControl = control;
    m_loading = true;
    // The worker gets shared references to the source and the edits, never the layer node, which
    // the document may change or drop meanwhile.
    const std::shared_ptr<const SpatialSource> source = layer->source;
    // An empty set stands in for missing edits because the worker dereferences the pointer.
    const std::shared_ptr<const SourceEdits> edits
        = layer->edits ? layer->edits : std::make_shared<const SourceEdits>();
    const qint64 base = layer->sourceFirstId;
    auto *watcher = new QFutureWatcher<QVariantMap>(this);
    // Connected before `setFuture`, so that a read which finishes at once is still noticed. The
    // watcher is a child of the editor, so the handler cannot run once the editor is gone.
    connect(watcher, &QFutureWatcher<QVariantMap>::finished, this, [this, watcher, control, base] {
        watcher->deleteLater();
        applyPreviewSamples(watcher->result(), control, base);
    });
    watcher->setFuture(QtConcurrent::run(labelPreviewPool(), [source, edits, control] {
        // A read canceled while queued ends without touching the source; its answer is discarded
        // by `applyPreviewSamples`.
        if (control->isCanceled())
            return QVariantMap { { QStringLiteral("ok"), false },
                { QStringLiteral("error"), QStringLiteral("canceled") } };
        return querySourceAttributePage(*source, *edits, {}, 0, kSampleRows, {}, control, 1);
    }));
}

void SpatialLabelEditor::applyPreviewSamples(
    const QVariantMap &answer, const std::shared_ptr<SourceTaskControl> &control, qint64 base)
{
    // A superseded or abandoned read changes nothing.
    if (control->isCanceled())
        return;
    m_loading = false;
    m_samples.clear();
    QVariantList samples;
    for (const QVariant &itemValue : answer.value(QStringLiteral("items")).toList()) {
        const QVariantMap item = itemValue.toMap();
        const qint64 row = item.value(QStringLiteral("row")).toLongLong();
        SpatialNode feature;
        feature.kind = SpatialNode::Feature;
        feature.name = item.value(QStringLiteral("name")).toString();
        feature.attributes = item.value(QStringLiteral("attributes")).toMap();
        // Rows from 1 up count on from the layer's first id: with a base of 1000, row 1 gives 1000
        // and row 3 gives 1002. Rows below 1 give their negation, so -5 becomes 5.
        feature.creationId = row < 1 ? -row : base + row - 1;
        // Both lists grow in step, so one sample index selects the same feature in either.
        m_samples.append(feature);
        samples.append(
            QVariantMap { { QStringLiteral("id"), QString::number(row) }, { QStringLiteral("name"), feature.name } });
    }
    m_details.insert(QStringLiteral("samples"), samples);
    // A failed read without items still replaces the old samples by an empty list, so no stale
    // feature remains selectable.
    if (!answer.value(QStringLiteral("ok")).toBool())
        m_feedback = QStringLiteral("预览读取失败：") + answer.value(QStringLiteral("error")).toString();
    emit changed();
}

void SpatialLabelEditor::setSample(int index)
{
    if (!onOwnThread())
        return;
    // Stored unchecked: `sampleFeature` tests the range, and an index outside it leads to a
    // message in place of a picture.
    m_sampleIndex = index;
    emit changed();
}

void SpatialLabelEditor::setScale(double scale)
{
    if (!onOwnThread())
        return;
    // NaN is caught first because `std::clamp` would pass it through.
    m_scale = std::isnan(scale) ? kMinimumScale : std::clamp(scale, kMinimumScale, kMaximumScale);
    emit changed();
}

// The result points either into `storage` or into the document, so the caller must keep `storage`
// alive as long as it uses the feature. Samples read in the background come first, then the
// document is asked by id. Null means there is nothing to preview.
const SpatialNode *SpatialLabelEditor::sampleFeature(SpatialNode &storage) const
{
    if (m_sampleIndex >= 0 && m_sampleIndex < m_samples.size()) {
        storage = m_samples.at(m_sampleIndex);
        return &storage;
    }
    const QVariantList samples = m_details.value(QStringLiteral("samples")).toList();
    if (!m_tracked || m_sampleIndex < 0 || m_sampleIndex >= samples.size())
        return nullptr;
    return m_tracked->lookupNode(samples.at(m_sampleIndex).toMap().value(QStringLiteral("id")).toString());
}

QVariantMap SpatialLabelEditor::preview() const
{
    if (!onOwnThread())
        return {};
    // The result is kept because rendering and encoding the label again on each read would be
    // costly; it is computed anew only while `m_previewValid` is false.
    if (!m_previewValid) {
        m_previewCache = computePreview();
        m_previewValid = true;
    }
    return m_previewCache;
}

QVariantMap SpatialLabelEditor::computePreview() const
{
    const QVariantMap settings = currentSettings();
    QVariantMap preview { { QStringLiteral("scale"), m_scale } };
    // Invalid settings end here with their message, before any text is composed or drawn.
    const QString invalid = validateLabelSettings(settings, fieldKeys());
    preview.insert(QStringLiteral("message"), invalid);
    if (!invalid.isEmpty())
        return preview;
    SpatialNode storage;
    const SpatialNode *feature = sampleFeature(storage);
    if (!feature) {
        preview.insert(QStringLiteral("message"),
            m_loading ? QStringLiteral("正在读取预览要素…") : QStringLiteral("当前图层没有可预览的要素"));
        return preview;
    }
    QString error;
    // An error does not stop the work: the lines go into the answer and the error becomes the
    // message further down.
    const QStringList lines = composeLabelText(settings, *feature, error);
    preview.insert(QStringLiteral("text"), lines.join(QStringLiteral(" / ")));
    preview.insert(QStringLiteral("regions"), lines);
    // For a list, the text is composed a second time with each region cut down to its value part,
    // giving the values without their names. Any error was already found with the full regions, so
    // this one is ignored.
    if (settings.value(QStringLiteral("layout")).toString() == u"list") {
        QStringList values;
        const int rows = int(settings.value(QStringLiteral("regions")).toStringList().size());
        for (int row = 0; row < rows; ++row)
            values.append(rowParts(row).value(QStringLiteral("value")).toString());
        QVariantMap valueSettings = settings;
        valueSettings.insert(QStringLiteral("regions"), values);
        QString valueError;
        preview.insert(QStringLiteral("listValues"), composeLabelText(valueSettings, *feature, valueError));
    }
    QString message;
    const double scaleMin = settings.value(QStringLiteral("scaleMin")).toDouble();
    const double scaleMax = settings.value(QStringLiteral("scaleMax")).toDouble();
    // The first reason that applies wins, so a label that is both switched off and out of range is
    // reported as switched off. The range includes its ends: with 500 to 2000, a scale of 2000 is
    // drawn and 2001 is not.
    if (!error.isEmpty()) {
        message = error;
    } else if (!settings.value(QStringLiteral("enabled")).toBool()) {
        message = m_featureMode ? QStringLiteral("本要素的标注已关闭") : QStringLiteral("本图层的标注已关闭");
    } else if (settings.value(QStringLiteral("scaleEnabled")).toBool() && (m_scale < scaleMin || m_scale > scaleMax)) {
        message = QStringLiteral("当前比例尺不在显示范围内");
    } else {
        const LabelImage label = renderLabel(settings, lines, 1.0);
        if (label.image.isNull()) {
            // A null image has two causes here. If all lines are empty there was nothing to draw;
            // otherwise the label was too large.
            message = lines.join(QString()).isEmpty() ? QStringLiteral("当前要素的标注内容为空")
                                                      : QStringLiteral("标注超过预览尺寸预算");
        } else {
            // The picture travels inside the map as a data URL, so no file or image provider is
            // needed. The image and its origin are present only when a label was drawn.
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            label.image.save(&buffer, "PNG");
            preview.insert(QStringLiteral("image"),
                QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
            preview.insert(QStringLiteral("x"), label.origin.x());
            preview.insert(QStringLiteral("y"), label.origin.y());
        }
    }
    preview.insert(QStringLiteral("message"), message);
    return preview;
}

} // namespace tessary::spatial
