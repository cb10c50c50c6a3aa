// Speed of the attribute schema editors: smart match over 256 layer fields
// and 256 template fields, a keystroke in a 256-field template and the dirty
// read that follows it, the replacement's state after a change, the field
// input plan of a 256-field layer, and one page of 10,000 templates.
//
// Usage: bench_schemaeditors
// Prints one "key value" line per figure.

#include "../common/medianmilliseconds.h"
#include "spatial/document/spatialdocument.h"
#include "spatial/editors/spatialtemplateeditor.h"
#include "spatial/editors/spatialtemplatereplacement.h"

#include <QGuiApplication>
#include <cstdio>

using namespace tessary::spatial;
using tessary::bench::medianMilliseconds;

namespace {

void print(const char *key, double value)
{
    std::printf("%s %.5f\n", key, value);
    // Flushed after each figure: with stdout going to a pipe or file the lines would otherwise sit
    // in the buffer, and a later qFatal, which aborts the process, would lose them.
    std::fflush(stdout);
}

// Runs one document command and returns its "value". A refusal ends the process, so callers use
// the result without a check of their own.
QVariant run(SpatialDocument &document, const QString &name, const QVariantMap &arguments)
{
    const QVariantMap answer = document.executeCommand(name, arguments);
    // A missing "ok" converts to false too, so an answer without that key ends the run like a
    // refusal.
    if (!answer.value(QStringLiteral("ok")).toBool())
        qFatal("%s: %s", qPrintable(name), qPrintable(answer.value(QStringLiteral("error")).toString()));
    return answer.value(QStringLiteral("value"));
}

// 256 fields f000..f255 labelled "字段 n"; with `shifted` the names differ
// from the layer's so that every target is matched by its label.
QVariantList fields(bool shifted)
{
    QVariantList list;
    for (int i = 0; i < 256; ++i) {
        // The number is padded to three digits: i = 7 gives f007, or t007 when shifted, while the
        // label is 字段 7 in both lists.
        list.append(
            QVariantMap { { QStringLiteral("name"),
                              QStringLiteral("%1%2").arg(shifted ? u"t" : u"f").arg(i, 3, 10, QLatin1Char('0')) },
                { QStringLiteral("label"), QStringLiteral("字段 %1").arg(i) },
                { QStringLiteral("type"), QStringLiteral("String") }, { QStringLiteral("length"), 50 } });
    }
    return list;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    SpatialDocument document;
    const QString group
        = run(document, QStringLiteral("spatial.group.create"), { { QStringLiteral("name"), QStringLiteral("组") } })
              .toString();
    const QString layer = run(document, QStringLiteral("spatial.layer.create"),
        { { QStringLiteral("groupId"), group }, { QStringLiteral("name"), QStringLiteral("宽表") },
            { QStringLiteral("type"), QStringLiteral("point") } })
                              .toString();
    QVariantList layerFields = fields(false);
    // This drops f255, so the template's t255 has no field with its label among those applied
    // here; the other 255 labels have one each.
    layerFields.removeLast(); // the name field stays in front: 256 in all
    run(document, QStringLiteral("spatial.attributes.fields.apply"),
        { { QStringLiteral("layerId"), layer }, { QStringLiteral("fieldDefinitions"), layerFields } });
    const QString templateId = run(document, QStringLiteral("spatial.attributeTemplate.save"),
        { { QStringLiteral("name"), QStringLiteral("宽模板") },
            { QStringLiteral("categoryId"), QStringLiteral("default") },
            { QStringLiteral("geometry"), QStringLiteral("point") },
            { QStringLiteral("fieldDefinitions"),
                fields(true) } }).toString();

    SpatialTemplateReplacement replacement;
    replacement.setDocument(&document);
    // Begin, query and choose run once outside the timed lambdas, so the two figures below hold
    // work on the mapping alone.
    if (!replacement.begin(layer))
        qFatal("begin refused");
    replacement.query(QStringLiteral("宽模板"), QString(), QStringLiteral("compatible"), QString());
    replacement.choose(templateId);
    // The mapping is cleared before each match so that no run starts from the result of the one
    // before. The clearing is part of the figure.
    print("smart_match_256x256_ms", medianMilliseconds(21, [&](int) {
        replacement.clearMapping();
        replacement.smartMatch();
    }));
    // Inside the lambda `run` is the repetition's number and hides the helper function of that
    // name. The state is read within the timed part, so the cost of building it after the change
    // counts.
    print("replacement_state_after_change_ms", medianMilliseconds(21, [&](int run) {
        replacement.setMapping(run % 256, 0);
        (void)replacement.state().value(QStringLiteral("mappings"));
    }));

    SpatialTemplateEditor editor;
    editor.setDocument(&document);
    if (!editor.begin(templateId))
        qFatal("template not loaded");
    print("template_keystroke_with_dirty_ms", medianMilliseconds(101, [&](int run) {
        // Both the row and the text depend on the run, so a run does not set the label that the
        // run before it has just stored.
        editor.setField(run % 256, QStringLiteral("label"), QStringLiteral("标签 %1").arg(run));
        (void)editor.dirty();
    }));

    SpatialTemplateEditor fieldsEditor;
    fieldsEditor.setDocument(&document);
    if (!fieldsEditor.beginLayer(layer))
        qFatal("layer not loaded");
    QVariantList request = fieldsEditor.fields();
    // Field 200 goes to place 3 and the former 3 to 199 each move one place back, so the plan is
    // asked for an order that differs from the layer's own.
    request.move(200, 3);
    const QVariantMap arguments { { QStringLiteral("layerId"), layer },
        { QStringLiteral("fieldDefinitions"), request } };
    // The arguments are built once, outside the timing. Only the plan is asked for here; the
    // command itself is not passed to executeCommand.
    print("field_input_plan_256_ms", medianMilliseconds(21, [&](int) {
        (void)fieldsEditor.fieldInputPlan(QStringLiteral("spatial.attributes.fields.apply"), arguments);
    }));

    // Saved only now, so that the figures above are taken with few templates in the document. One
    // field per template keeps this untimed filling short.
    for (int i = 0; i < 9998; ++i) {
        run(document, QStringLiteral("spatial.attributeTemplate.save"),
            { { QStringLiteral("name"), QStringLiteral("模板 %1").arg(i) },
                { QStringLiteral("categoryId"), QStringLiteral("default") },
                { QStringLiteral("geometry"), QStringLiteral("line") },
                { QStringLiteral("fieldDefinitions"), QVariantList { fields(false).first() } } });
    }
    // Odd runs search for 模板 9, even runs pass an empty text, and the start moves through 0, 100,
    // 200, 300 and 400: run 7 searches from 200. The names starting with 模板 9 number 1 + 10 + 100
    // + 998 = 1,109, enough to fill a page at each start.
    print("template_page_of_10000_ms", medianMilliseconds(11, [&](int run) {
        (void)document.queryAttributeTemplates(
            { { QStringLiteral("search"), run % 2 ? QStringLiteral("模板 9") : QString() } }, (run % 5) * 100, 100,
            false);
    }));
    return 0;
}
