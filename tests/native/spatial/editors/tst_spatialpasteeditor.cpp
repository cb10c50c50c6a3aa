/*
 * Drives a paste editor against a real document and checks the state map it offers a dialog, the
 * outcome of apply() and the sentences made from error codes. The usual path is to copy features,
 * call begin() with a target layer, adjust mappings or options, then apply(). begin() ties the
 * editor to the document and clipboard as they are at that moment. Once either moves on, canApply
 * turns false and the revision sentence shows until begin() runs again.
 */
#include "spatial/editors/spatialpasteeditor.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace tessary::spatial;

namespace {

// Expected after a document or clipboard change, and also before the first begin(). Sharing it
// keeps the staleness tests and the clipboard_changed row on the same wording.
const QString revisionSentence = u"文档或剪贴板已更改，请关闭并重新打开粘贴窗口。"_qs;

// Two point layers, two features in the first, both copied.
struct EditorFixture
{
    // Declared before the editor on purpose: members are destroyed in reverse order, so the
    // editor, which is given a pointer to this document, goes first.
    SpatialDocument document;
    SpatialPasteEditor editor;
    QString group, first, second;
    QStringList features;

    EditorFixture()
    {
        group = document.createGroup(u"G"_qs);
        first = document.createLayer(group, u"Wells"_qs, u"point"_qs);
        second = document.createLayer(group, u"Pumps"_qs, u"point"_qs);
        features.append(
            document.addFeature(first, u"point"_qs, QVariantList { QVariant(QVariantList { 116.0, 40.0 }) }, {}));
        features.append(
            document.addFeature(first, u"point"_qs, QVariantList { QVariant(QVariantList { 116.1, 40.1 }) }, {}));
        editor.setDocument(&document);
    }

    // Returns void because QVERIFY needs that. The selection comes first, since the copy takes
    // what is selected at that moment.
    void copy()
    {
        document.selectFeatures(features);
        QVERIFY(document.copySelectedFeatures());
    }
};

} // namespace

class TestSpatialPasteEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void emptyClipboard();
    void mappingAndApply();
    void staleness();
    void errorTexts_data();
    void errorTexts();

private:
    QTemporaryDir settingsFolder;
};

void TestSpatialPasteEditor::initTestCase()
{
    // The names and the format must be set before a default-constructed QSettings is used;
    // user-scope values then land in the temporary folder and not in the real profile.
    QCoreApplication::setOrganizationName(QStringLiteral("Tessary"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessary"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
}

void TestSpatialPasteEditor::emptyClipboard()
{
    // An editor without a document has an empty state map and refuses to apply.
    SpatialPasteEditor lone;
    QVERIFY(lone.state().isEmpty());
    QVERIFY(!lone.apply());

    EditorFixture f;
    // Before the first begin the editor counts as stale.
    QCOMPARE(f.editor.state().value(u"errorText"_qs), QVariant(revisionSentence));
    f.editor.begin({});
    const QVariantMap state = f.editor.state();
    QCOMPARE(state.value(u"canApply"_qs), QVariant(false));
    QCOMPARE(state.value(u"errorText"_qs), QVariant(u"请先复制或剪切图形。"_qs));
    QVERIFY(state.value(u"mappings"_qs).toList().isEmpty());
    QCOMPARE(state.value(u"page"_qs).toMap().value(u"total"_qs), QVariant(2));
}

void TestSpatialPasteEditor::mappingAndApply()
{
    EditorFixture f;
    f.copy();
    QSignalSpy changed(&f.editor, &SpatialPasteEditor::changed);
    f.editor.begin(f.second);
    QVERIFY(changed.count() >= 2);
    QVariantMap state = f.editor.state();
    QCOMPARE(state.value(u"canApply"_qs), QVariant(true));
    QCOMPARE(state.value(u"targetName"_qs), QVariant(u"Pumps"_qs));
    const QVariantList rows = state.value(u"mappings"_qs).toList();
    QVERIFY(!rows.isEmpty());
    // The calls to setMapping(0, ...) below rely on the name field being the first row.
    QCOMPARE(rows.first().toMap().value(u"source"_qs), QVariant(u"KVR_NAME"_qs));

    // The own-layer mode sends no layer id.
    f.editor.choose({});
    QCOMPARE(f.editor.state().value(u"targetName"_qs), QVariant(u"各原图层"_qs));
    f.editor.choose(f.second);

    // Row 0 is the name field. Pointing it at another name blocks the paste, and mapping it back
    // to itself lifts the block.
    f.editor.setMapping(0, u"other"_qs);
    state = f.editor.state();
    QCOMPARE(state.value(u"canApply"_qs), QVariant(false));
    QCOMPARE(state.value(u"errorText"_qs), QVariant(u"名称字段 KVR_NAME 必须保留，其他属性不能映射到该字段。"_qs));
    QVERIFY(!f.editor.apply());
    f.editor.setMapping(0, u"KVR_NAME"_qs);
    // There is no row 99; the call must leave a state that can still be applied, as checked
    // further down.
    f.editor.setMapping(99, u"x"_qs);
    const int before = int(changed.count());
    f.editor.setOption(u"unknown"_qs, false);
    QCOMPARE(changed.count(), before + 1);
    f.editor.setOption(u"preserveStyle"_qs, false);
    QCOMPARE(f.editor.state().value(u"preserveStyle"_qs), QVariant(false));
    QVERIFY(f.editor.state().value(u"canApply"_qs).toBool());

    QVERIFY(f.editor.apply());
    // The target layer started empty, so a total of 2 is exactly the two copied features.
    QCOMPARE(f.document.queryFeatures(f.second).value(u"total"_qs).toInt(), 2);
    // The document moved on: the dialog must be opened again.
    QCOMPARE(f.editor.state().value(u"canApply"_qs), QVariant(false));
    QCOMPARE(f.editor.state().value(u"errorText"_qs), QVariant(revisionSentence));
}

void TestSpatialPasteEditor::staleness()
{
    EditorFixture f;
    f.copy();
    // The second argument is the revision the caller last saw. One less than the current revision
    // makes the editor stale from the start.
    f.editor.begin(f.second, qlonglong(f.document.revision()) - 1);
    QCOMPARE(f.editor.state().value(u"canApply"_qs), QVariant(false));
    QCOMPARE(f.editor.state().value(u"errorText"_qs), QVariant(revisionSentence));

    f.editor.begin(f.second);
    QVERIFY(f.editor.state().value(u"canApply"_qs).toBool());
    // A copy while the dialog is open moves the clipboard revision only.
    QSignalSpy changed(&f.editor, &SpatialPasteEditor::changed);
    f.copy();
    QVERIFY(changed.count() > 0);
    QCOMPARE(f.editor.state().value(u"canApply"_qs), QVariant(false));
    QCOMPARE(f.editor.state().value(u"errorText"_qs), QVariant(revisionSentence));
}

// Text after the first colon of a code is a detail. Some sentences drop it, as with feature-3,
// others end with it, as with Code. A code without a sentence of its own comes back whole after a
// general prefix.
void TestSpatialPasteEditor::errorTexts_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("clipboard changed") << u"clipboard_changed"_qs << revisionSentence;
    QTest::newRow("busy") << u"edit_job_busy"_qs << u"数据任务正在执行，请完成后重试。"_qs;
    QTest::newRow("cut changed") << u"cut_source_changed:feature-3"_qs
                                 << u"待剪切图形已被修改或删除，请重新剪切；本次未移动任何图形。"_qs;
    QTest::newRow("layer not found") << u"layer_not_found"_qs
                                     << u"请选择几何类型兼容的矢量图层；点、线、面不能混合粘贴到同一图层。"_qs;
    QTest::newRow("field value") << u"paste_field_value:a → b"_qs
                                 << u"属性值无法转换到目标字段，请改用新字段名或调整映射：a → b"_qs;
    QTest::newRow("case conflict") << u"paste_field_case_conflict:Code"_qs
                                   << u"目标字段名重复或大小写冲突，请调整映射：Code"_qs;
    QTest::newRow("invalid field")
        << u"invalid_layer_field:0:name"_qs
        << u"字段名称或类型无效（名称需以文字或下划线开头，不能使用 ID），每层最多 256 个字段。"_qs;
    QTest::newRow("business conflict") << u"paste_business_conflict:巡检"_qs
                                       << u"同一业务表的结构不一致，请调整目标图层或取消保留业务数据：巡检"_qs;
    QTest::newRow("field limit") << u"clipboard_field_limit:256"_qs << u"粘贴未完成：clipboard_field_limit:256"_qs;
    QTest::newRow("project busy") << u"project_busy"_qs << u"粘贴未完成：project_busy"_qs;
    // No code means no text, so not even the general prefix may appear.
    QTest::newRow("empty") << QString() << QString();
}

void TestSpatialPasteEditor::errorTexts()
{
    QFETCH(QString, code);
    QFETCH(QString, text);
    QCOMPARE(pasteErrorText(code), text);
}

QTEST_GUILESS_MAIN(TestSpatialPasteEditor)
#include "tst_spatialpasteeditor.moc"
