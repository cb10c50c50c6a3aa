// Template replacement on the Natural Earth countries (a source-backed
// layer): the template list and choice, the initial mapping, smart match by
// name and by a unique label, the impact summary, the job that writes the
// mapped values (checked against ogr2ogr), a conversion that fails and
// changes nothing, and the input plan replayed on a second controller.

#include "spatial/editors/spatialtemplatereplacement.h"
#include "templateeditorfixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// Keeps the order of the entries, and an entry without a name yields an empty string. The result
// can therefore be compared position by position.
QStringList namesOf(const QVariantList &briefs)
{
    QStringList names;
    for (const QVariant &entry : briefs)
        names.append(entry.toMap().value(QStringLiteral("name")).toString());
    return names;
}

// A row outside the mappings gives an empty string, so a wrong row fails the comparison instead of
// stopping the test.
QString mode(const QVariantMap &state, int row)
{
    return state.value(QStringLiteral("mappings")).toList().value(row).toMap().value(QStringLiteral("mode")).toString();
}

} // namespace

// The countries file is written once and is the reference for all results, while each test gets a
// new document, labels and template. Replacements run as background jobs, so the tests start one,
// wait for a signal or a phase, and then export the layer to compare its fields and values with
// the file.
class TestTemplateReplacement : public QObject
{
    Q_OBJECT
    SourceJobEnvironment environment;
    // Lives as long as the test object and holds both the source and the exports. Each export has
    // its own file name, so no test reads the result of another.
    tessary::test::TempFolder data;
    QString countriesFile;
    std::unique_ptr<SpatialDocument> document;
    QString layerId;
    QString templateId;

    // Labels set beforehand through the field editor: two fields share one.
    void labelFields()
    {
        SpatialTemplateEditor fields;
        fields.setDocument(document.get());
        QVERIFY(fields.beginLayer(layerId));
        // The two cases for matching by label: 区域 stands on two fields and is ambiguous, 国内生产总值
        // stands on gdp_md_est alone.
        const QList<std::pair<QString, QString>> labels { { QStringLiteral("continent"), QStringLiteral("区域") },
            { QStringLiteral("iso_a3"), QStringLiteral("区域") },
            { QStringLiteral("gdp_md_est"), QStringLiteral("国内生产总值") } };
        for (const auto &[name, label] : labels)
            fields.setField(rowOf(fields.fields(), name), QStringLiteral("label"), label);
        // Set up before save, because a signal sent earlier than the spy would be missed and the
        // wait would run to its limit.
        QSignalSpy finished(&fields, &SpatialTemplateEditor::layerSaveFinished);
        // A false return is not taken as a failure: the save may still be running and reports its
        // end by the signal. The feedback text checked afterwards decides whether it worked.
        if (!fields.save())
            QVERIFY(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 120000));
        QCOMPARE(fields.feedback(), QStringLiteral("已保存字段修改"));
    }

private slots:
    void initTestCase()
    {
        environment.isolate();
        countriesFile = data.filePath(QStringLiteral("countries.shp"));
        writeWorldCountries(countriesFile);
    }
    void init()
    {
        document = std::make_unique<SpatialDocument>();
        layerId = loadSource(*document, countriesFile);
        QVERIFY(!layerId.isEmpty());
        // The labels must be saved before a test calls begin, as they are what the smart match
        // compares.
        labelFields();
        // One field for each outcome: name matches a source by name, gdp only by its unique label,
        // region only by a label two sources share, and pop matches nothing but has the default 0.
        templateId = saveTemplate(*document, QStringLiteral("国家概况"), QStringLiteral("polygon"),
            { fieldDef(QStringLiteral("name"), QStringLiteral("String"), QVariant(), QStringLiteral("国家")),
                fieldDef(
                    QStringLiteral("gdp"), QStringLiteral("Integer64"), QVariant(), QStringLiteral("国内生产总值")),
                fieldDef(QStringLiteral("region"), QStringLiteral("String"), QVariant(), QStringLiteral("区域")),
                fieldDef(QStringLiteral("pop"), QStringLiteral("Integer64"), 0, QStringLiteral("人口")) });
        QVERIFY(!templateId.isEmpty());
        // A template of another geometry is never offered.
        QVERIFY(!saveTemplate(*document, QStringLiteral("道路"), QStringLiteral("line"),
            { fieldDef(QStringLiteral("road"), QStringLiteral("String")) })
                     .isEmpty());
    }
    void cleanup()
    {
        // Background work has to end before the document it was started for is destroyed.
        settleSourceWork();
        document.reset();
    }

    void smartMatchAndReplace()
    {
        SpatialTemplateReplacement replacement;
        replacement.setDocument(document.get());
        QVERIFY(replacement.begin(layerId));
        QVariantMap state = replacement.state();
        const QVariantList offered
            = state.value(QStringLiteral("page")).toMap().value(QStringLiteral("items")).toList();
        QVERIFY(rowOf(offered, QStringLiteral("国家概况")) >= 0);
        QVERIFY(rowOf(offered, QStringLiteral("道路")) < 0);
        // Before any choice is made, the first template offered is the selected one.
        QCOMPARE(state.value(QStringLiteral("selectedId")).toString(),
            offered.value(0).toMap().value(QStringLiteral("id")).toString());
        replacement.query(QStringLiteral("国家概况"), QString(), QStringLiteral("compatible"), QString());
        replacement.choose(templateId);
        state = replacement.state();
        QCOMPARE(state.value(QStringLiteral("selectedId")).toString(), templateId);
        // Pins the number of entries in the state, so adding or dropping a key there means
        // changing this number too.
        QCOMPARE(state.size(), 26);
        QVERIFY(state.value(QStringLiteral("canApply")).toBool());
        QCOMPARE(replacement.preview()->count(), 4);
        // The initial mapping goes by name only. gdp and region have no equal name and no default
        // and become null, although gdp's label would fit; pop falls back to its default.
        QCOMPARE(mode(state, 0), QStringLiteral("source"));
        QCOMPARE(mode(state, 1), QStringLiteral("null"));
        QCOMPARE(mode(state, 2), QStringLiteral("null"));
        QCOMPARE(mode(state, 3), QStringLiteral("default"));

        const QVariantList sources = state.value(QStringLiteral("sources")).toList();
        const QVariantList choices = replacement.mappingChoices(1);
        // A choice is an index: first the sources in their own order, then two further entries, of
        // which the one at sources.size() is the template's default. gdp has no default, so that
        // entry is shown but disabled.
        QCOMPARE(choices.size(), sources.size() + 2);
        QCOMPARE(choices.at(sources.size()).toMap().value(QStringLiteral("text")).toString(),
            QStringLiteral("模板未设置默认值"));
        QVERIFY(!choices.at(sources.size()).toMap().value(QStringLiteral("enabled")).toBool());
        const int gdpSource = rowOf(sources, QStringLiteral("gdp_md_est"));
        QCOMPARE(choices.at(gdpSource).toMap().value(QStringLiteral("text")).toString(),
            QStringLiteral("国内生产总值 · gdp_md_est（整数）"));
        // Choosing the disabled entry must have no effect, so the row stays null.
        replacement.setMapping(1, int(sources.size()));
        QCOMPARE(mode(replacement.state(), 1), QStringLiteral("null"));

        // By label only gdp: region's label is shared by two fields.
        replacement.smartMatch();
        state = replacement.state();
        QCOMPARE(state.value(QStringLiteral("feedback")).toString(),
            QStringLiteral("已补充 1 个映射，已有来源映射已保留。"));
        QCOMPARE(
            state.value(QStringLiteral("mappings")).toList().at(1).toMap().value(QStringLiteral("source")).toString(),
            QStringLiteral("gdp_md_est"));
        QCOMPARE(mode(state, 2), QStringLiteral("null"));
        // Retained lists the template fields that now have a source. Added lists those without
        // one, whether they are filled by a default or by null.
        QCOMPARE(namesOf(state.value(QStringLiteral("retained")).toList()),
            (QStringList { QStringLiteral("name"), QStringLiteral("gdp") }));
        QCOMPARE(namesOf(state.value(QStringLiteral("added")).toList()),
            (QStringList { QStringLiteral("region"), QStringLiteral("pop") }));
        // Everything but the two mapped sources is given up, and the list is expected in the order
        // of the sources.
        QStringList removed;
        for (const QVariant &source : sources) {
            const QString name = source.toMap().value(QStringLiteral("name")).toString();
            if (name != QStringLiteral("name") && name != QStringLiteral("gdp_md_est"))
                removed.append(name);
        }
        QCOMPARE(namesOf(state.value(QStringLiteral("removed")).toList()), removed);
        // The three counts cover the template's four fields: name and gdp are mapped, pop has its
        // default, region is null.
        QCOMPARE(state.value(QStringLiteral("mappedCount")).toLongLong(), 2);
        QCOMPARE(state.value(QStringLiteral("defaultCount")).toInt(), 1);
        QCOMPARE(state.value(QStringLiteral("nullCount")).toInt(), 1);
        replacement.smartMatch();
        QCOMPARE(replacement.state().value(QStringLiteral("feedback")).toString(),
            QStringLiteral("没有可补充的匹配，可逐行选择数据来源。"));

        // The plan of the current mapping is empty; of another, a second
        // controller reaches it by its choices.
        const QVariantMap current { { QStringLiteral("layerId"), layerId },
            { QStringLiteral("templateId"), templateId },
            { QStringLiteral("mappings"), replacement.state().value(QStringLiteral("mappings")) } };
        QVariantList requested;
        for (const QVariant &row : current.value(QStringLiteral("mappings")).toList()) {
            QVariantMap map = row.toMap();
            // These three keys belong to the rows of the state and are left out, so the request
            // holds only the mapping itself.
            for (const char *key : { "choice", "tone", "description" })
                map.remove(QLatin1String(key));
            requested.append(map);
        }
        QVariantMap arguments = current;
        arguments.insert(QStringLiteral("mappings"), requested);
        QCOMPARE(replacement.replacementInputPlan(arguments).value(QStringLiteral("inputs")).toList(), QVariantList());
        SpatialTemplateReplacement second;
        second.setDocument(document.get());
        QVERIFY(second.begin(layerId));
        second.query(QStringLiteral("国家概况"), QString(), QStringLiteral("compatible"), QString());
        second.choose(templateId);
        const QVariantMap plan = second.replacementInputPlan(arguments);
        QVERIFY2(plan.value(QStringLiteral("ok")).toBool(), qPrintable(plan.value(QStringLiteral("error")).toString()));
        // The second controller has the initial mapping and lacks only the label match, so one
        // input is enough: gdp's row set to gdp_md_est. An empty plan afterwards shows that the
        // inputs reached the request.
        QCOMPARE(plan.value(QStringLiteral("inputs")).toList().size(), 1);
        for (const QVariant &input : plan.value(QStringLiteral("inputs")).toList())
            second.setMapping(input.toMap().value(QStringLiteral("row")).toInt(),
                input.toMap().value(QStringLiteral("choice")).toInt());
        QCOMPARE(second.replacementInputPlan(arguments).value(QStringLiteral("inputs")).toList(), QVariantList());
        // The plan sets mappings only for the template already chosen; a request for another id is
        // refused instead of switching templates.
        arguments.insert(QStringLiteral("templateId"), QStringLiteral("another"));
        QCOMPARE(second.replacementInputPlan(arguments).value(QStringLiteral("error")).toString(),
            QStringLiteral("ui_template_not_editable"));

        // The job writes exactly the mapped values.
        QSignalSpy finished(&replacement, &SpatialTemplateReplacement::finished);
        QVERIFY(replacement.apply());
        QVERIFY(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 120000));
        state = replacement.state();
        QCOMPARE(state.value(QStringLiteral("phase")).toString(), QStringLiteral("success"));
        QCOMPARE(state.value(QStringLiteral("feedback")).toString(), QStringLiteral("属性模板替换完成"));
        QVERIFY(!state.value(QStringLiteral("canApply")).toBool());
        const QString written = exportLayer(*document, layerId, data.filePath(QStringLiteral("replaced.shp")));
        QVERIFY(!written.isEmpty());
        QCOMPARE(ogrFieldTexts(written, QStringLiteral("name")), ogrFieldTexts(countriesFile, QStringLiteral("name")));
        QCOMPARE(
            ogrFieldTexts(written, QStringLiteral("gdp")), ogrFieldTexts(countriesFile, QStringLiteral("gdp_md_est")));
        // All 176 records must hold the default, as no source is mapped to pop.
        QCOMPARE(ogrFieldTexts(written, QStringLiteral("pop")), QStringList(176, QStringLiteral("0")));
        // An empty type means the field is absent: an unmapped source does not survive the
        // replacement.
        QCOMPARE(ogrFieldType(written, QStringLiteral("continent")), QString());

        // Once completed, nothing more is taken until the next begin.
        replacement.smartMatch();
        QVERIFY(!replacement.apply());
    }

    void unconvertibleValueChangesNothing()
    {
        const QString numbers = saveTemplate(*document, QStringLiteral("编号"), QStringLiteral("polygon"),
            { fieldDef(QStringLiteral("name"), QStringLiteral("Integer64"), QVariant(), QStringLiteral("编号")) });
        SpatialTemplateReplacement replacement;
        replacement.setDocument(document.get());
        QVERIFY(replacement.begin(layerId));
        replacement.query(QStringLiteral("编号"), QString(), QStringLiteral("polygon"), QString());
        replacement.choose(numbers);
        QVariantMap state = replacement.state();
        QCOMPARE(state.value(QStringLiteral("selectedId")).toString(), numbers);
        // The difference in type is already visible before the job runs, as a mapping that needs
        // conversion and not as an error. That is why apply below still starts.
        QCOMPARE(
            state.value(QStringLiteral("mappings")).toList().at(0).toMap().value(QStringLiteral("tone")).toString(),
            QStringLiteral("convert"));
        const quint64 revision = document->revision();
        QSignalSpy changed(&replacement, &SpatialTemplateReplacement::changed);
        QVERIFY(replacement.apply());
        // The values are only read in the job, so the failure arrives later, through the phase.
        QVERIFY(QTest::qWaitFor(
            [&] { return replacement.state().value(QStringLiteral("phase")).toString() == QStringLiteral("failed"); },
            120000));
        state = replacement.state();
        const QString feedback = state.value(QStringLiteral("feedback")).toString();
        QVERIFY2(feedback.startsWith(QStringLiteral("记录 ID ")), qPrintable(feedback));
        QVERIFY2(feedback.contains(QStringLiteral("编号存在无法转换为整数的值，整次替换未提交。 原值：")),
            qPrintable(feedback));
        // The message ends with the value that failed. Which record is met first is left open, so
        // any name found in the source is accepted.
        const QString value = feedback.section(QStringLiteral("原值："), 1);
        QVERIFY2(ogrFieldTexts(countriesFile, QStringLiteral("name")).contains(value), qPrintable(value));
        QCOMPARE(
            state.value(QStringLiteral("mappings")).toList().at(0).toMap().value(QStringLiteral("tone")).toString(),
            QStringLiteral("error"));
        // The whole replacement is dropped with the first bad value: the revision stays, and the
        // export below still has the original names.
        QCOMPARE(document->revision(), revision);
        const QString kept = exportLayer(*document, layerId, data.filePath(QStringLiteral("kept.shp")));
        QCOMPARE(ogrFieldTexts(kept, QStringLiteral("name")), ogrFieldTexts(countriesFile, QStringLiteral("name")));

        // Back to editing keeps the mapping; a document change makes the plan
        // a conflict.
        replacement.resumeMapping();
        QCOMPARE(replacement.state().value(QStringLiteral("phase")).toString(), QStringLiteral("mapping"));
        // The new group has nothing to do with the layer, but it changes the document after begin,
        // which is enough for a conflict.
        document->createGroup(QStringLiteral("组"));
        QCOMPARE(replacement
                     .replacementInputPlan(
                         { { QStringLiteral("layerId"), layerId }, { QStringLiteral("templateId"), numbers } })
                     .value(QStringLiteral("error"))
                     .toString(),
            QStringLiteral("revision_conflict"));
        emit document->projectOpened();
        state = replacement.state();
        QCOMPARE(state.value(QStringLiteral("feedback")).toString(),
            QStringLiteral("工程已切换，请关闭此窗口后重新选择目标图层。"));
        QVERIFY(state.value(QStringLiteral("stale")).toBool());
    }

    void cancelledReplacementKeepsTheLayer()
    {
        SpatialTemplateReplacement replacement;
        replacement.setDocument(document.get());
        QVERIFY(replacement.begin(layerId));
        replacement.query(QStringLiteral("国家概况"), QString(), QStringLiteral("compatible"), QString());
        replacement.choose(templateId);
        {
            // The gate covers the start, the check of "saving" and the cancel, so the job can't
            // finish before it is cancelled. It ends with the block, ahead of the wait, which
            // needs the pool to move on.
            SpatialDocumentTestAccess::PoolGate gate(sourceThreadPool());
            QVERIFY(replacement.apply());
            QVERIFY(replacement.state().value(QStringLiteral("saving")).toBool());
            replacement.cancel();
        }
        QVERIFY(QTest::qWaitFor(
            [&] {
                return replacement.state().value(QStringLiteral("phase")).toString() == QStringLiteral("cancelled");
            },
            120000));
        QCOMPARE(replacement.state().value(QStringLiteral("feedback")).toString(),
            QStringLiteral("替换已取消，原字段和数据保持不变。"));
        const QString kept = exportLayer(*document, layerId, data.filePath(QStringLiteral("cancelled.shp")));
        // Both halves are checked: the source field is still there with its type, and pop, which
        // the template would have added, is not.
        QCOMPARE(ogrFieldType(kept, QStringLiteral("gdp_md_est")), QStringLiteral("Integer64"));
        QCOMPARE(ogrFieldType(kept, QStringLiteral("pop")), QString());
    }
};

QTEST_MAIN(TestTemplateReplacement)
#include "tst_templatereplacement.moc"
