/*
 * Checks how commands are admitted: the argument checks made before a command runs, and that each
 * catalogued command has a handler. A table gives the expected refusals per command and must match
 * the catalogue in content and order. For the argument checks, payloads are built from the
 * command's own schema and sent through executeCommand to a recording executor, so no real handler
 * runs. The handler check does the opposite: it applies the commands directly with an empty
 * payload and waits for any work they start.
 */
#include "documentfixture.h"
#include "spatial/commands/commanddefinition.h"

#include <QSignalSpy>
#include <QTest>

using namespace tessary::spatial;
using namespace tessary::spatial::test;

namespace {

// Gives the schema type as text, or an empty string if the argument is not in the schema, has no
// type, or has one that is not a single string, such as a list of alternatives. The helpers below
// treat the empty string as a type of its own.
QString schemaType(const CommandDefinition &definition, const QString &argument)
{
    const QVariant type = definition.properties.value(argument).toMap().value(u"type"_qs);
    return type.typeId() == QMetaType::QString ? type.toString() : QString();
}

// A value the dispatcher accepts for an argument of this schema type.
QVariant fittingValue(const QString &type)
{
    // Only the kind has to fit, so empty objects and lists will do. Any type not named here, the
    // empty one included, gets the text "x".
    if (type == u"boolean"_qs)
        return true;
    if (type == u"object"_qs)
        return QVariantMap();
    if (type == u"array"_qs)
        return QVariantList();
    if (type == u"integer"_qs || type == u"number"_qs)
        return 1;
    return u"x"_qs;
}

// A value of another kind than the schema type asks for.
QVariant wrongValue(const QString &type)
{
    // Each value is one that a lenient conversion might let through or that has a different shape:
    // a number for text, the text "true" for a boolean, a list for an object. Lists and all
    // remaining types get an object.
    if (type == u"string"_qs)
        return 5;
    if (type == u"boolean"_qs)
        return u"true"_qs;
    if (type == u"object"_qs)
        return QVariantList { 1 };
    return QVariantMap { { u"a"_qs, 1 } };
}

// Every required argument with a value of its type.
QVariantMap requiredPayload(const CommandDefinition &definition)
{
    // Holds no optional arguments, so it is empty for a command that requires nothing. The tests
    // start from it and add a single fault, which leaves only one possible reason for a refusal.
    QVariantMap payload;
    for (const QString &name : definition.required)
        payload.insert(name, fittingValue(schemaType(definition, name)));
    return payload;
}

// Every catalogued command, in catalogue order, with the refusal of an empty
// payload (the first required argument; "" where nothing is required) and of
// one argument of the wrong kind (the first required one the dispatcher
// checks the kind of, else the first optional one by name; "" where no
// argument's kind is checked).
struct ArgumentRow
{
    const char *name;
    const char *missing;
    const char *mistyped;
};

// A new command needs a row here at its place in the catalogue. For example,
// spatial.project.create requires nothing, so an empty payload passes and the wrong kind is tried
// on its optional "name". spatial.display.setThreshold does require its threshold, but the kind is
// not checked at this stage, so only the first refusal is filled in.
const ArgumentRow argumentRows[] = {
    { "spatial.project.create", "", "invalid_argument:name" },
    { "spatial.project.open", "missing_argument:path", "invalid_argument:path" },
    { "spatial.project.restore", "", "" },
    { "spatial.project.save", "", "" },
    { "spatial.project.activate", "", "" },
    { "spatial.project.rename", "missing_argument:name", "invalid_argument:name" },
    { "spatial.project.view", "missing_argument:camera", "invalid_argument:camera" },
    { "spatial.project.backup", "missing_argument:path", "invalid_argument:path" },
    { "spatial.project.cancel", "", "" },
    { "spatial.source.inspect", "", "invalid_argument:encoding" },
    { "spatial.source.reproject.inspect", "missing_argument:path", "invalid_argument:path" },
    { "spatial.source.reproject", "missing_argument:path", "invalid_argument:path" },
    { "spatial.source.excel.preview", "missing_argument:path", "invalid_argument:path" },
    { "spatial.source.load", "", "invalid_argument:allowApproximate" },
    { "spatial.source.attach", "missing_argument:jobId", "invalid_argument:jobId" },
    { "spatial.source.styles.attach", "missing_argument:jobId", "invalid_argument:jobId" },
    { "spatial.source.fields.attach", "missing_argument:jobId", "invalid_argument:jobId" },
    { "spatial.source.attributes.attach", "missing_argument:jobId", "invalid_argument:jobId" },
    { "spatial.source.cancel", "missing_argument:jobId", "invalid_argument:jobId" },
    { "spatial.source.export", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.source.part", "missing_argument:id", "invalid_argument:id" },
    { "spatial.group.create", "missing_argument:name", "invalid_argument:name" },
    { "spatial.external.import", "missing_argument:groupName", "invalid_argument:groupName" },
    { "spatial.group.delete", "missing_argument:id", "invalid_argument:id" },
    { "spatial.node.style", "missing_argument:id", "invalid_argument:id" },
    { "spatial.layer.style", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.features.style", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.feature.batchStyle", "missing_argument:items", "invalid_argument:items" },
    { "spatial.layer.randomizeColors", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.feature.order", "missing_argument:id", "invalid_argument:id" },
    { "spatial.feature.context", "missing_argument:id", "invalid_argument:id" },
    { "spatial.layer.labels", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.feature.labels", "missing_argument:id", "invalid_argument:id" },
    { "spatial.feature.batchLabels", "missing_argument:items", "invalid_argument:items" },
    { "spatial.feature.export", "missing_argument:id", "invalid_argument:id" },
    { "spatial.layer.copy", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.layer.paste", "missing_argument:groupId", "invalid_argument:groupId" },
    { "spatial.layer.move", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.layer.delete", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.attributes.export", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.attributes.field.remove", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.attributes.assign", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.attributes.fill", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.attributes.fillRange", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.attributes.fillWhere", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.attributes.randomize", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.attributes.selection", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.attributes.deleteSelected", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.attributes.update", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.attributes.fields.apply", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.attributes.field.save", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.attributes.replace", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.attributes.template.replace", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.layer.create", "missing_argument:groupId", "invalid_argument:groupId" },
    { "spatial.layer.update", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.layer.nameField", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.feature.create", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.feature.batchCreate", "missing_argument:items", "invalid_argument:items" },
    { "spatial.feature.updateGeometry", "missing_argument:id", "invalid_argument:id" },
    { "spatial.feature.updateCurve", "missing_argument:id", "invalid_argument:id" },
    { "spatial.feature.move", "missing_argument:moves", "invalid_argument:moves" },
    { "spatial.feature.translate", "missing_argument:ids", "invalid_argument:ids" },
    { "spatial.feature.translate.attach", "missing_argument:jobId", "invalid_argument:jobId" },
    { "spatial.feature.translate.cancel", "", "" },
    { "spatial.node.rename", "missing_argument:id", "invalid_argument:id" },
    { "spatial.feature.setAttribute", "missing_argument:id", "invalid_argument:id" },
    { "spatial.node.select", "missing_argument:id", "invalid_argument:id" },
    { "spatial.tree.select", "missing_argument:id", "invalid_argument:id" },
    { "spatial.selection.set", "missing_argument:ids", "invalid_argument:ids" },
    { "spatial.selection.region", "missing_argument:ring", "invalid_argument:ring" },
    { "spatial.selection.region.attach", "missing_argument:jobId", "invalid_argument:jobId" },
    { "spatial.selection.region.cancel", "", "" },
    { "spatial.tool.choose", "missing_argument:tool", "invalid_argument:tool" },
    { "spatial.display.setThreshold", "missing_argument:threshold", "" },
    { "spatial.node.setVisible", "missing_argument:id", "invalid_argument:id" },
    { "spatial.tree.toggle", "missing_argument:id", "invalid_argument:id" },
    { "spatial.tree.collapseAll", "", "" },
    { "spatial.selection.copy", "", "" },
    { "spatial.selection.cut", "", "" },
    { "spatial.selection.delete", "", "" },
    { "spatial.selection.paste", "", "invalid_argument:includeBusiness" },
    { "spatial.history.undo", "", "" },
    { "spatial.history.redo", "", "" },
    { "spatial.resource.save", "missing_argument:kind", "invalid_argument:kind" },
    { "spatial.quickTemplate.category.save", "missing_argument:name", "invalid_argument:name" },
    { "spatial.quickTemplate.category.remove", "missing_argument:id", "invalid_argument:id" },
    { "spatial.symbol.save", "missing_argument:entry", "invalid_argument:entry" },
    { "spatial.symbol.remove", "missing_argument:id", "invalid_argument:id" },
    { "spatial.symbol.group.save", "missing_argument:name", "invalid_argument:name" },
    { "spatial.symbol.group.remove", "missing_argument:id", "invalid_argument:id" },
    { "spatial.symbol.import", "missing_argument:pack", "invalid_argument:pack" },
    { "spatial.symbol.importFiles", "missing_argument:files", "invalid_argument:files" },
    { "spatial.business.table.save", "missing_argument:name", "invalid_argument:name" },
    { "spatial.business.table.remove", "missing_argument:id", "invalid_argument:id" },
    { "spatial.business.table.category.save", "missing_argument:name", "invalid_argument:name" },
    { "spatial.business.table.category.remove", "missing_argument:id", "invalid_argument:id" },
    { "spatial.business.attach", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.business.record.save", "missing_argument:featureId", "invalid_argument:featureId" },
    { "spatial.business.records.applyPage", "missing_argument:featureId", "invalid_argument:featureId" },
    { "spatial.business.records.ensure", "missing_argument:layerId", "invalid_argument:layerId" },
    { "spatial.business.record.remove", "missing_argument:featureId", "invalid_argument:featureId" },
    { "spatial.attributeTemplate.save", "missing_argument:name", "invalid_argument:name" },
    { "spatial.attributeTemplate.remove", "missing_argument:id", "invalid_argument:id" },
    { "spatial.attributeTemplate.category.save", "missing_argument:name", "invalid_argument:name" },
    { "spatial.attributeTemplate.category.remove", "missing_argument:id", "invalid_argument:id" },
    { "spatial.resource.remove", "missing_argument:kind", "invalid_argument:kind" },
    { "spatial.style.apply", "", "invalid_argument:symbolId" },
    { "spatial.template.use", "missing_argument:id", "invalid_argument:id" },
    { "spatial.coordinates.setDisplay", "missing_argument:crs", "invalid_argument:crs" },
};

} // namespace

// The temporary folders are members so that they outlast all the tests; they are deleted together
// with the test object.
class CommandArgumentsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void tableCoversTheCatalogue();
    void badArguments_data();
    void badArguments();
    void everyCommandHasAHandler();

private:
    QTemporaryDir settingsFolder;
    QTemporaryDir homes;
};

void CommandArgumentsTest::initTestCase()
{
    isolateSettings(settingsFolder);
    // The project and source handlers may start file work of their own.
    for (const char *variable : { "TESSARY_PROJECT_HOME", "TESSARY_SOURCE_CACHE" })
        qputenv(variable, (homes.path() + u'/' + QLatin1String(variable)).toUtf8());
}

// Compares both name lists in order, so a command that is missing, surplus or in a different place
// fails here. Without this, a command left out of the table would simply go untested below.
void CommandArgumentsTest::tableCoversTheCatalogue()
{
    QStringList tabled;
    for (const ArgumentRow &row : argumentRows)
        tabled.append(QString::fromLatin1(row.name));
    QStringList catalogued;
    for (const CommandDefinition &definition : commandDefinitions())
        catalogued.append(QString::fromLatin1(definition.name));
    QCOMPARE(tabled, catalogued);
}

void CommandArgumentsTest::badArguments_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("mistyped");
    for (const ArgumentRow &row : argumentRows) {
        // The command name is also the row's tag, so a failure report tells which command it was.
        QTest::newRow(row.name) << QString::fromLatin1(row.name) << QString::fromLatin1(row.missing)
                                << QString::fromLatin1(row.mistyped);
    }
}

// Sends a command first nothing, then an unknown member, then a wrong kind, and at last a correct
// payload, and counts how many of these calls got as far as the executor.
void CommandArgumentsTest::badArguments()
{
    QFETCH(QString, name);
    QFETCH(QString, missing);
    QFETCH(QString, mistyped);

    const CommandDefinition *definition = findCommandDefinition(name);
    // Ends the test for a name that is not in the catalogue, before the pointer is used.
    QVERIFY(definition);
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    QList<QVariantMap> reached;
    // Takes the place of the real handlers: it notes the arguments and leaves the error empty,
    // which counts as success. Whatever reaches this list has therefore passed all the argument
    // checks.
    access.setExecutor([&](const QString &, const QVariantMap &arguments, QString &) {
        reached.append(arguments);
        return QVariant();
    });
    QSignalSpy completed(&document, &SpatialDocument::commandCompleted);
    // Turns a call into one string: the error if it was refused, or an empty string if it went
    // through. That matches the table, where "" stands for no refusal.
    const auto refusal = [&](const QVariantMap &payload) {
        const QVariantMap result = document.executeCommand(name, payload);
        return result.value(u"ok"_qs).toBool() ? QString() : result.value(u"error"_qs).toString();
    };
    const QVariantMap required = requiredPayload(*definition);

    // Nothing at all.
    QCOMPARE(refusal({}), missing);

    // One member the command does not know.
    QVariantMap unknown = required;
    // The payload is complete otherwise, so the surplus member is the only thing wrong with it.
    unknown.insert(u"unknownArgument"_qs, true);
    QCOMPARE(refusal(unknown), u"unknown_argument:unknownArgument"_qs);

    // One member of the wrong kind.
    if (!mistyped.isEmpty()) {
        // Takes what follows the first colon, so "invalid_argument:path" gives "path". The
        // expected error thus also says which argument to spoil.
        const QString argument = mistyped.section(u':', 1);
        QVariantMap wrong = required;
        // Replaces the good value if the argument is required, and adds it if it is optional.
        wrong.insert(argument, wrongValue(schemaType(*definition, argument)));
        QCOMPARE(refusal(wrong), mistyped);
    } else {
        // Numbers and unions are the handler's to check: text passes.
        QVariantMap text = required;
        // Gives the text to every argument in the schema, optional ones too, since none of them
        // may be checked for its kind here. A command without arguments just sends its empty
        // payload again.
        for (auto it = definition->properties.cbegin(); it != definition->properties.cend(); ++it)
            text.insert(it.key(), u"abc"_qs);
        QCOMPARE(refusal(text), QString());
    }
    // Kept before the correct call, so that the calls let through so far can be told apart from
    // that one.
    const qsizetype reachedByRefusals = reached.size();

    // The same members of the right kind pass every check.
    QCOMPARE(refusal(required), QString());
    // Exactly one more call, with the arguments handed on as they were given: nothing added,
    // converted or dropped.
    QCOMPARE(reached.size(), reachedByRefusals + 1);
    QCOMPARE(reached.last(), required);
    // Refusals ran nothing and announced nothing.
    QCOMPARE(reachedByRefusals, (missing.isEmpty() ? 1 : 0) + (mistyped.isEmpty() ? 1 : 0));
    // Completion is announced once for each call that ran. With the final correct call that makes
    // 3 for spatial.project.save and 1 for spatial.project.open.
    QCOMPARE(completed.size(), reached.size());
}

// Every command of the catalogue reaches a handler of its own, which then
// refuses an empty payload (or runs) by its own rules.
void CommandArgumentsTest::everyCommandHasAHandler()
{
    // A new document for each command, so that nothing one handler leaves behind can affect the
    // next.
    for (const CommandDefinition &definition : commandDefinitions()) {
        const QString name = QString::fromLatin1(definition.name);
        SpatialDocument document;
        SpatialDocumentTestAccess access(document);
        QString error;
        // Applied directly and not through executeCommand, whose check for required arguments
        // would stop most commands before their handler.
        access.applyCommand(name, {}, error);
        // Any other error is accepted, since an empty payload is often a fault to the handler;
        // only the answer for an unknown name means that no handler exists.
        QVERIFY2(error != u"unknown_command"_qs, qPrintable(name));
        // Whatever a handler started ends before its document goes.
        QTRY_VERIFY_WITH_TIMEOUT(
            !document.projectState().value(u"busy"_qs).toBool() && !document.sourceJob().value(u"busy"_qs).toBool(),
            20000);
    }
    // The counter-check: a made-up name must give exactly the error the loop looks for, or else
    // the loop could never fail.
    SpatialDocument document;
    SpatialDocumentTestAccess access(document);
    QString error;
    access.applyCommand(u"spatial.nothing"_qs, {}, error);
    QCOMPARE(error, u"unknown_command"_qs);
}

// Runs the tests with a core application and no GUI; the moc output follows because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(CommandArgumentsTest)
#include "tst_commandarguments.moc"
