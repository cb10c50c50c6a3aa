/*
 * Drives a document's quick template categories through its string-named commands and compares
 * what its list, query and details reads return afterwards. The tests that need a document build
 * their own, so no list state passes between them; they share just the settings folder, which is
 * set up before the first document exists. Migration is tested without a document, on a plain hash
 * of resource lists that the call changes in place. The closing tests alternate a change with
 * reads on one living document, first against literal expectations and then against an index built
 * from the same lists.
 */
#include "documentfixture.h"
#include "spatial/editing/quicktemplatecategories.h"
#include "spatial/editing/quicktemplateindex.h"

#include <QCryptographicHash>
#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// Holds exactly the two keys a stored category has. The tests compare whole maps, so an extra key
// in a stored entry would make them fail.
QVariantMap category(const QString &id, const QString &name)
{
    return { { u"id"_qs, id }, { u"name"_qs, name } };
}

// Keeps the order and length of the list: an entry without the key yields an empty string instead
// of being dropped, so position i of the result still belongs to entry i.
QStringList idsOf(const QVariantList &list, const QString &key = u"id"_qs)
{
    QStringList ids;
    for (const QVariant &entry : list)
        ids.append(entry.toMap().value(key).toString());
    return ids;
}

} // namespace

// Quick template categories through the document's commands, their set-up
// and migration, and the two reads of the quick draw panel.
class QuickTemplateTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test function, so the settings are redirected before
    // a document is constructed.
    void initTestCase() { isolateSettings(settingsFolder); }

    void defaultsOfANewDocument();
    // Qt Test finds this table by the "_data" suffix and runs saveRefusals once for each row.
    void saveRefusals_data();
    void saveRefusals();
    void saveCreatesRenamesAndLimits();
    void removeMovesTemplatesToDefault();
    void migration();
    void queries();
    void readsFollowEveryChange();
    void followedIndexEqualsAFreshOne();

private:
    // A member rather than a local, because QTemporaryDir deletes its folder when destroyed and
    // the folder has to outlast all test functions.
    QTemporaryDir settingsFolder;
};

// Ids and names are compared in separate ordered lists, so the order of the categories is part of
// the expectation: the second id, "emergency", pairs with the second name.
void QuickTemplateTest::defaultsOfANewDocument()
{
    SpatialDocument document;
    const QVariantList categories = document.resourceList(u"quickTemplateCategories"_qs);
    QCOMPARE(idsOf(categories),
        QStringList(
            { u"default"_qs, u"emergency"_qs, u"inspection"_qs, u"planning"_qs, u"facilities"_qs, u"other"_qs }));
    QCOMPARE(idsOf(categories, u"name"_qs),
        QStringList({ u"未分类"_qs, u"应急处置"_qs, u"城市巡检"_qs, u"规划标绘"_qs, u"公共设施"_qs, u"其他模板"_qs }));
    // The built-in templates stand in the order point, line, polygon. Their categories match the
    // ones migration gives to templates of these tools without a legacy name.
    QCOMPARE(idsOf(document.quickTemplates(), u"categoryId"_qs),
        QStringList({ u"facilities"_qs, u"inspection"_qs, u"emergency"_qs }));
}

void QuickTemplateTest::saveRefusals_data()
{
    QTest::addColumn<QVariantMap>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("rename default") << QVariantMap { { u"id"_qs, u"default"_qs }, { u"name"_qs, u"X"_qs } }
                                    << u"category_protected"_qs;
    // With the protected id, the name does not matter: the error is still the protection, not the
    // invalid name, so the id has to be checked first.
    QTest::newRow("rename default, empty name")
        << QVariantMap { { u"id"_qs, u"default"_qs }, { u"name"_qs, u""_qs } } << u"category_protected"_qs;
    QTest::newRow("unknown id") << QVariantMap { { u"id"_qs, u"nope"_qs }, { u"name"_qs, u"X"_qs } }
                                << u"category_not_found"_qs;
    // No id means a new category. The name is trimmed before it is checked, so blanks alone count
    // as no name.
    QTest::newRow("blank name") << QVariantMap { { u"name"_qs, u"   "_qs } } << u"invalid_category_name"_qs;
    // One more than the 30 characters that saveCreatesRenamesAndLimits accepts. The character is a
    // single UTF-16 unit, so the string's size equals its character count.
    QTest::newRow("31 characters") << QVariantMap { { u"name"_qs, QString(31, u'类') } } << u"invalid_category_name"_qs;
    // The break stands between two letters, where trimming cannot remove it, so the name itself
    // has to be refused.
    QTest::newRow("line break") << QVariantMap { { u"name"_qs, u"a\nb"_qs } } << u"invalid_category_name"_qs;
    QTest::newRow("carriage return") << QVariantMap { { u"name"_qs, u"a\rb"_qs } } << u"invalid_category_name"_qs;
    QTest::newRow("default's name") << QVariantMap { { u"name"_qs, u"未分类"_qs } } << u"duplicate_name"_qs;
    QTest::newRow("other's name in another case")
        << QVariantMap { { u"id"_qs, u"planning"_qs }, { u"name"_qs, u"应急处置"_qs } } << u"duplicate_name"_qs;
}

void QuickTemplateTest::saveRefusals()
{
    QFETCH(QVariantMap, arguments);
    QFETCH(QString, error);
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    const QVariantMap before = access.editingSnapshot();
    // Compared besides the snapshot because new ids are taken from this counter: a refused save
    // must not use up a number.
    const qint64 counter = document.idCounterValue();
    const QVariantMap result = document.executeCommand(u"spatial.quickTemplate.category.save"_qs, arguments);
    QCOMPARE(result.value(u"error"_qs).toString(), error);
    QCOMPARE(access.editingSnapshot(), before);
    QCOMPARE(document.idCounterValue(), counter);
}

void QuickTemplateTest::saveCreatesRenamesAndLimits()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    // Read before the save, since the new id carries the next number: a counter of 7 would give
    // "quick-category-8".
    const qint64 counter = document.idCounterValue();
    QVariantMap result
        = document.executeCommand(u"spatial.quickTemplate.category.save"_qs, { { u"name"_qs, u" 水务 "_qs } });
    const QString id = u"quick-category-%1"_qs.arg(counter + 1);
    QCOMPARE(result.value(u"value"_qs).toString(), id);
    // A new category goes to the end of the list, and its name is stored without the surrounding
    // blanks.
    QCOMPARE(document.resourceList(u"quickTemplateCategories"_qs).last().toMap(), category(id, u"水务"_qs));

    // Renaming in place, also to its own name in another letter case; 30
    // characters fit.
    result = document.executeCommand(
        u"spatial.quickTemplate.category.save"_qs, { { u"id"_qs, u"other"_qs }, { u"name"_qs, QString(30, u'类') } });
    QVERIFY(result.value(u"ok"_qs).toBool());
    // Index 5 is where "other" stands among the six defaults. The category created above follows
    // at index 6, so the rename has moved nothing.
    QCOMPARE(
        document.resourceList(u"quickTemplateCategories"_qs).at(5).toMap(), category(u"other"_qs, QString(30, u'类')));
    document.executeCommand(u"spatial.quickTemplate.category.save"_qs, { { u"name"_qs, u"Roads"_qs } });
    const QString roads
        = document.resourceList(u"quickTemplateCategories"_qs).last().toMap().value(u"id"_qs).toString();
    // The duplicate check ignores case, so it has to leave out the entry being renamed; otherwise
    // a category could not change the case of its own name.
    QVERIFY(document
                .executeCommand(
                    u"spatial.quickTemplate.category.save"_qs, { { u"id"_qs, roads }, { u"name"_qs, u"ROADS"_qs } })
                .value(u"ok"_qs)
                .toBool());

    QCOMPARE(
        document.resourceList(u"quickTemplateCategories"_qs).last().toMap().value(u"name"_qs), QVariant(u"ROADS"_qs));

    // At 256 a new one is refused, a rename still works.
    QVariantList full = document.resourceList(u"quickTemplateCategories"_qs);
    // The list holds eight entries here, six defaults and two created ones, so the filler ids run
    // from "c8" to "c255" and include the "c100" renamed below.
    while (full.size() < 256)
        full.append(category(u"c%1"_qs.arg(full.size()), u"分类%1"_qs.arg(full.size())));
    access.setResourceList(u"quickTemplateCategories"_qs, full);
    // The same name is accepted by the rename that follows, which shows that the refusal comes
    // from the size of the list and not from the name.
    QCOMPARE(document.executeCommand(u"spatial.quickTemplate.category.save"_qs, { { u"name"_qs, u"满"_qs } })
                 .value(u"error"_qs)
                 .toString(),
        u"category_limit"_qs);
    QVERIFY(document
                .executeCommand(
                    u"spatial.quickTemplate.category.save"_qs, { { u"id"_qs, u"c100"_qs }, { u"name"_qs, u"满"_qs } })
                .value(u"ok"_qs)
                .toBool());
}

void QuickTemplateTest::removeMovesTemplatesToDefault()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    QVariantList templates = document.quickTemplates();
    // A copy of the first template under a new id, placed in "emergency". That category then holds
    // two templates, the built-in polygon and this one, so the removal has to move more than one.
    QVariantMap extra = templates.first().toMap();
    extra.insert(u"id"_qs, u"t-x"_qs);
    extra.insert(u"name"_qs, u"另一个"_qs);
    extra.insert(u"categoryId"_qs, u"emergency"_qs);
    templates.append(extra);
    access.setResourceList(u"templates"_qs, templates);

    // A removal needs an existing category: unlike in a save, an id that names none is an error
    // here and does not stand for a new entry.
    for (const QString &id : { u"default"_qs, u""_qs, u"nope"_qs }) {
        const QVariantMap before = access.editingSnapshot();
        const QString error = document.executeCommand(u"spatial.quickTemplate.category.remove"_qs, { { u"id"_qs, id } })
                                  .value(u"error"_qs)
                                  .toString();
        QCOMPARE(error, id == u"default"_qs ? u"category_protected"_qs : u"category_not_found"_qs);
        QCOMPARE(access.editingSnapshot(), before);
    }

    const QVariantMap result
        = document.executeCommand(u"spatial.quickTemplate.category.remove"_qs, { { u"id"_qs, u"emergency"_qs } });
    QCOMPARE(result.value(u"value"_qs), QVariant(true));
    QVERIFY(!idsOf(document.resourceList(u"quickTemplateCategories"_qs)).contains(u"emergency"_qs));
    // Removing the category deletes no template and keeps their order; the check after this one
    // shows that just the category ids of the last two changed.
    QCOMPARE(idsOf(document.quickTemplates()),
        QStringList({ u"quick-point"_qs, u"quick-line"_qs, u"quick-polygon"_qs, u"t-x"_qs }));
    QCOMPARE(idsOf(document.quickTemplates(), u"categoryId"_qs),
        QStringList({ u"facilities"_qs, u"inspection"_qs, u"default"_qs, u"default"_qs }));
    // "default" comes first in the counted list. Its count of 2 is made up of the polygon template
    // and "t-x", both moved there by the removal.
    const QVariantList counted = document.queryQuickTemplates({}).value(u"categories"_qs).toList();
    QCOMPARE(counted.first().toMap().value(u"count"_qs).toInt(), 2);
}

void QuickTemplateTest::migration()
{
    auto entry = [](const QString &id, const QString &tool, const QString &legacy) {
        QVariantMap map { { u"id"_qs, id }, { u"name"_qs, id }, { u"tool"_qs, tool } };
        // Passing {} gives a null string and leaves the key out, so the entry looks like a
        // template that had no legacy category at all.
        if (!legacy.isNull())
            map.insert(u"category"_qs, legacy);
        // Each entry starts with a category id that matches no category, so the expected ids below
        // can only come from the migration overwriting it.
        map.insert(u"categoryId"_qs, u"stale"_qs);
        return QVariant(map);
    };
    QHash<QString, QVariantList> resources;
    resources.insert(u"templates"_qs,
        { entry(u"a"_qs, u"point"_qs, u" 应急处置 "_qs), entry(u"b"_qs, u"line"_qs, u"井盖"_qs),
            entry(u"c"_qs, u"polygon"_qs, u"井盖"_qs), entry(u"d"_qs, u"text"_qs, {}), entry(u"e"_qs, u"curve"_qs, {}),
            entry(u"f"_qs, u"circle"_qs, u""_qs), entry(u"g"_qs, u"polygon"_qs, {}) });
    ensureQuickTemplateCategories(resources);
    // The id is derived from the name alone, as the SHA-256 of its UTF-8 bytes in hex, so equal
    // legacy names end in one category and a repeated migration would give the same id.
    const QString legacy = u"legacy-"_qs
        + QString::fromLatin1(QCryptographicHash::hash(u"井盖"_qs.toUtf8(), QCryptographicHash::Sha256).toHex());
    // "a" matches a default category by its trimmed name; "b" and "c" share an unknown name and so
    // one legacy id. Without a name the tool decides: text goes to facilities, curve to
    // inspection, polygon to emergency.
    QCOMPARE(idsOf(resources.value(u"templates"_qs), u"categoryId"_qs),
        QStringList(
            { u"emergency"_qs, legacy, legacy, u"facilities"_qs, u"inspection"_qs, u"other"_qs, u"emergency"_qs }));
    const QVariantList categories = resources.value(u"quickTemplateCategories"_qs);
    // Six defaults plus one: the two templates with the same unknown name must not create two
    // categories.
    QCOMPARE(categories.size(), 7);
    QCOMPARE(categories.last().toMap(), category(legacy, u"井盖"_qs));
    // The legacy name stays in place.
    QCOMPARE(resources.value(u"templates"_qs).at(1).toMap().value(u"category"_qs), QVariant(u"井盖"_qs));

    // An existing list, even empty, is left alone.
    QHash<QString, QVariantList> kept;
    // The presence of the key decides, not the length of its list. The template below therefore
    // keeps its unmatched category id.
    kept.insert(u"quickTemplateCategories"_qs, {});
    kept.insert(u"templates"_qs, { entry(u"a"_qs, u"point"_qs, {}) });
    const QHash<QString, QVariantList> before = kept;
    ensureQuickTemplateCategories(kept);
    QCOMPARE(kept, before);

    // A missing template list is created empty.
    QHash<QString, QVariantList> bare;
    ensureQuickTemplateCategories(bare);
    // Asks for the key itself, because value() would return an empty list for a missing key too.
    QVERIFY(bare.contains(u"templates"_qs));
    QCOMPARE(bare.value(u"quickTemplateCategories"_qs).size(), 6);
}

void QuickTemplateTest::queries()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    QVariantList templates = document.quickTemplates();
    // Has no "categoryId" key, which the later reads use to test the fallback. It brings the list
    // to four templates.
    QVariantMap bare { { u"id"_qs, u"t-bare"_qs }, { u"name"_qs, u"无分类点"_qs }, { u"tool"_qs, u"point"_qs } };
    templates.append(bare);
    access.setResourceList(u"templates"_qs, templates);

    // The search is trimmed and ignores case. The added template has the tool "point" and is still
    // not found, so the tool is not among the searched fields.
    QVariantMap page = document.queryQuickTemplates({ { u"search"_qs, u" POINT "_qs } });
    QCOMPARE(page.value(u"ok"_qs), QVariant(true));
    QCOMPARE(idsOf(page.value(u"items"_qs).toList()), QStringList({ u"quick-point"_qs }));
    QCOMPARE(page.value(u"items"_qs).toList().first().toMap().value(u"categoryName"_qs), QVariant(u"公共设施"_qs));
    // "total" counts the templates that pass the filter, "allCount" those in the whole list.
    QCOMPARE(page.value(u"total"_qs).toInt(), 1);
    QCOMPARE(page.value(u"allCount"_qs).toInt(), 4);

    // A template without "categoryId" counts and filters as "default".
    page = document.queryQuickTemplates({ { u"categoryId"_qs, u"default"_qs }, { u"locateId"_qs, u"t-bare"_qs } });
    QCOMPARE(idsOf(page.value(u"items"_qs).toList()), QStringList({ u"t-bare"_qs }));
    QCOMPARE(page.value(u"locatedIndex"_qs).toInt(), 0);
    QCOMPARE(page.value(u"categories"_qs).toList().first().toMap().value(u"count"_qs).toInt(), 1);

    // Located index within the filtered list; -1 when filtered out.
    page = document.queryQuickTemplates({ { u"locateId"_qs, u"quick-polygon"_qs } }, 1, 1);
    QCOMPARE(page.value(u"locatedIndex"_qs).toInt(), 2);
    QCOMPARE(idsOf(page.value(u"items"_qs).toList()), QStringList({ u"quick-line"_qs }));
    page = document.queryQuickTemplates({ { u"locateId"_qs, u"quick-polygon"_qs }, { u"search"_qs, u"线"_qs } });
    QCOMPARE(page.value(u"locatedIndex"_qs).toInt(), -1);

    // Paging bounds.
    page = document.queryQuickTemplates({}, -5, 0);
    QCOMPARE(page.value(u"offset"_qs).toInt(), 0);
    QCOMPARE(page.value(u"limit"_qs).toInt(), 1);
    QCOMPARE(document.queryQuickTemplates({}, 0, 500).value(u"limit"_qs).toInt(), 100);
    // An offset past the end gives an empty page but keeps the total, so a caller can tell it from
    // a list without matches.
    page = document.queryQuickTemplates({}, 10, 60);
    QVERIFY(page.value(u"items"_qs).toList().isEmpty());
    QCOMPARE(page.value(u"total"_qs).toInt(), 4);

    QVariantMap details = document.quickTemplateDetails(u"quick-line"_qs);
    QCOMPARE(details.value(u"categoryName"_qs), QVariant(u"城市巡检"_qs));
    QCOMPARE(details.value(u"tool"_qs), QVariant(u"line"_qs));
    QVERIFY(document.quickTemplateDetails(u"nope"_qs).isEmpty());
    details = document.quickTemplateDetails(u"t-bare"_qs);
    // The key has to be asked for first, since value() of a missing key is null as well. Details
    // keep the key and leave its value null when the template names no category.
    QVERIFY(details.contains(u"categoryName"_qs));
    QVERIFY(details.value(u"categoryName"_qs).isNull());
}

QTEST_GUILESS_MAIN(QuickTemplateTest)
// The reads keep what they need of the lists between calls: every change of
// either list (a saved, renamed or removed template, a renamed or removed
// category, a list put in place by a project) shows in the next read.
void QuickTemplateTest::readsFollowEveryChange()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    const auto page = [&](const QString &search) {
        return document.queryQuickTemplates({ { u"search"_qs, search } }).value(u"items"_qs).toList();
    };
    // Returns -1 for a category that is not listed, which keeps a removed category apart from an
    // empty one with count 0.
    const auto countOf = [&](const QString &categoryId) {
        for (const QVariant &entry : document.queryQuickTemplates({}).value(u"categories"_qs).toList()) {
            if (entry.toMap().value(u"id"_qs) == categoryId)
                return entry.toMap().value(u"count"_qs).toInt();
        }
        return -1;
    };
    // Reading before the first change matters: whatever the document keeps between calls is then
    // in place and would show up as stale in the reads below.
    QCOMPARE(page(u"井盖"_qs).size(), 0);
    const int facilities = countOf(u"facilities"_qs);

    QVariantMap saved = document.executeCommand(u"spatial.resource.save"_qs,
        { { u"kind"_qs, u"templates"_qs },
            { u"entry"_qs,
                QVariantMap { { u"name"_qs, u"巡检井盖"_qs }, { u"tool"_qs, u"point"_qs },
                    { u"categoryId"_qs, u"facilities"_qs } } } });
    QVERIFY2(saved.value(u"ok"_qs).toBool(), qPrintable(saved.value(u"error"_qs).toString()));
    const QString id = saved.value(u"value"_qs).toString();
    QCOMPARE(idsOf(page(u"井盖"_qs)), QStringList { id });
    QCOMPARE(countOf(u"facilities"_qs), facilities + 1);
    QCOMPARE(document.quickTemplateDetails(id).value(u"name"_qs), QVariant(u"巡检井盖"_qs));

    // Changes the category list alone. The template is untouched, yet its category name has to
    // change in both reads.
    QVERIFY(document
                .executeCommand(u"spatial.quickTemplate.category.save"_qs,
                    { { u"id"_qs, u"facilities"_qs }, { u"name"_qs, u"市政设施"_qs } })
                .value(u"ok"_qs)
                .toBool());
    QCOMPARE(page(u"井盖"_qs).first().toMap().value(u"categoryName"_qs), QVariant(u"市政设施"_qs));
    QCOMPARE(document.quickTemplateDetails(id).value(u"categoryName"_qs), QVariant(u"市政设施"_qs));

    QVariantMap renamed = document.quickTemplateDetails(id);
    // Details add the category's name to the stored fields, so it is taken out again before the
    // map is saved as an entry.
    renamed.remove(u"categoryName"_qs);
    renamed.insert(u"name"_qs, u"检查雨水口"_qs);
    QVERIFY(
        document
            .executeCommand(u"spatial.resource.save"_qs, { { u"kind"_qs, u"templates"_qs }, { u"entry"_qs, renamed } })
            .value(u"ok"_qs)
            .toBool());
    // Both directions are needed: the old name must stop matching and the new one must start to.
    QCOMPARE(page(u"井盖"_qs).size(), 0);
    QCOMPARE(idsOf(page(u"雨水口"_qs)), QStringList { id });

    QVERIFY(document.executeCommand(u"spatial.quickTemplate.category.remove"_qs, { { u"id"_qs, u"facilities"_qs } })
                .value(u"ok"_qs)
                .toBool());
    QCOMPARE(countOf(u"facilities"_qs), -1);
    QCOMPARE(page(u"雨水口"_qs).first().toMap().value(u"categoryId"_qs), QVariant(u"default"_qs));

    QVERIFY(
        document.executeCommand(u"spatial.resource.remove"_qs, { { u"kind"_qs, u"templates"_qs }, { u"id"_qs, id } })
            .value(u"ok"_qs)
            .toBool());
    QCOMPARE(page(u"雨水口"_qs).size(), 0);
    QVERIFY(document.quickTemplateDetails(id).isEmpty());

    // A list put in place whole, as a project opening does.
    access.setResourceList(u"templates"_qs,
        QVariantList {
            QVariantMap { { u"id"_qs, u"t-only"_qs }, { u"name"_qs, u"唯一"_qs }, { u"tool"_qs, u"line"_qs } } });
    QCOMPARE(document.queryQuickTemplates({}).value(u"allCount"_qs).toInt(), 1);
    QCOMPARE(idsOf(page(u"唯一"_qs)), QStringList { u"t-only"_qs });
}

// The document's index follows each save, rename, move to another
// category and removal by reading only the changed templates; after every
// step its reads equal those of an index built afresh from the same lists.
void QuickTemplateTest::followedIndexEqualsAFreshOne()
{
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    // Compares whole answers, so items, counts, totals and bounds all have to agree. Six filters
    // at two offsets are read after each step, and the step's text names the place of a failure.
    const auto same = [&](const char *step) {
        QuickTemplateIndex fresh;
        fresh.refresh(document.resourceList(u"quickTemplateCategories"_qs), document.resourceList(u"templates"_qs));
        const QList<QVariantMap> options { {}, { { u"search"_qs, u"阀门"_qs } }, { { u"search"_qs, u"T-"_qs } },
            { { u"categoryId"_qs, u"other"_qs } }, { { u"categoryId"_qs, u"default"_qs } },
            { { u"categoryId"_qs, u"other"_qs }, { u"search"_qs, u"1"_qs } } };
        for (const QVariantMap &option : options) {
            for (const int offset : { 0, 7 }) {
                const QVariantMap followed = document.queryQuickTemplates(option, offset, 10);
                QVERIFY2(followed == fresh.query(option, offset, 10), step);
            }
        }
        for (const QString &id : idsOf(document.resourceList(u"templates"_qs)))
            QVERIFY2(document.quickTemplateDetails(id) == fresh.details(id), step);
    };
    // Returns an empty string after a refused save, with the error in the log, so callers check
    // the id they get back.
    const auto save = [&](const QVariantMap &entry) {
        const QVariantMap saved = document.executeCommand(
            u"spatial.resource.save"_qs, { { u"kind"_qs, u"templates"_qs }, { u"entry"_qs, entry } });
        if (!saved.value(u"ok"_qs).toBool())
            qWarning() << saved.value(u"error"_qs);
        return saved.value(u"value"_qs).toString();
    };
    const auto remove = [&](const QString &id) {
        return document
            .executeCommand(u"spatial.resource.remove"_qs, { { u"kind"_qs, u"templates"_qs }, { u"id"_qs, id } })
            .value(u"ok"_qs)
            .toBool();
    };
    same("new document");
    QStringList ids;
    for (int i = 0; i < 30; ++i) {
        // Multiples of 3 go to "emergency" and the rest to "other": 10 and 20 of the 30 templates.
        ids.append(save({ { u"name"_qs, u"阀门 %1"_qs.arg(i) }, { u"tool"_qs, u"point"_qs },
            { u"categoryId"_qs, i % 3 ? u"other"_qs : u"emergency"_qs } }));
        QVERIFY(!ids.last().isEmpty());
        same("saved");
    }
    QVariantMap entry = document.quickTemplateDetails(ids.at(4));
    entry.remove(u"categoryName"_qs);
    entry.insert(u"name"_qs, u"井盖 4"_qs);
    // Getting the same id back shows that the save replaced the entry instead of adding one. The
    // new name also takes it out of one of the searches.
    QCOMPARE(save(entry), ids.at(4));
    same("renamed in place");
    entry.insert(u"categoryId"_qs, u"planning"_qs);
    QCOMPARE(save(entry), ids.at(4));
    same("moved to another category");
    QVERIFY(remove(ids.at(10)));
    same("removed in the middle");
    QVERIFY(remove(ids.last()));
    same("removed at the end");
    // The first entry is a built-in template; with it gone, the positions of all later templates
    // shift by one.
    QVERIFY(remove(document.quickTemplates().first().toMap().value(u"id"_qs).toString()));
    same("removed at the start");
    ids.append(save({ { u"name"_qs, u"阀门 10"_qs }, { u"tool"_qs, u"line"_qs } }));
    same("saved again under a removed name");
    QVERIFY(document
                .executeCommand(u"spatial.quickTemplate.category.save"_qs,
                    { { u"id"_qs, u"other"_qs }, { u"name"_qs, u"其他"_qs } })
                .value(u"ok"_qs)
                .toBool());
    same("category renamed");
    // Moves eleven templates to "default" at once: the ten saved above and the built-in polygon.
    QVERIFY(document.executeCommand(u"spatial.quickTemplate.category.remove"_qs, { { u"id"_qs, u"emergency"_qs } })
                .value(u"ok"_qs)
                .toBool());
    same("category removed");
    // The same id twice, as a hand-edited project may hold: the first one
    // is the one details name.
    QVariantList twice = document.resourceList(u"templates"_qs);
    QVariantMap copy = twice.first().toMap();
    copy.insert(u"name"_qs, u"重复"_qs);
    twice.append(copy);
    access.setResourceList(u"templates"_qs, twice);
    same("an id twice");
    // The list was replaced whole just before, so this step has to start from the new list and not
    // from positions remembered from the old one.
    QVERIFY(remove(ids.at(1)));
    same("removed after the list was replaced");
}

#include "tst_quicktemplates.moc"
