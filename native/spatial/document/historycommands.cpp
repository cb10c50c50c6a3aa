/*
 * Sorts commands by their dotted names for the undo history and gives each a label to show. The
 * neutral test is also the first step of the undoable test, so its exceptions win over the broad
 * "spatial.feature." prefix. The two are not opposites: "spatial.layer.create" is neither. For
 * "spatial.feature.context" the "action" argument decides in place of the name.
 */
#include "spatial/document/historycommands.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace tessary::spatial {

namespace {

QString contextAction(const QVariantMap &arguments)
{
    return arguments.value(u"action"_s).toString();
}

} // namespace

bool isHistoryNeutralCommand(const QString &name, const QVariantMap &arguments)
{
    static const QStringList names {
        u"spatial.feature.translate"_s,
        u"spatial.feature.translate.cancel"_s,
        u"spatial.node.select"_s,
        u"spatial.tool.choose"_s,
        u"spatial.coordinates.setDisplay"_s,
        u"spatial.display.setThreshold"_s,
        u"spatial.selection.set"_s,
        u"spatial.attributes.selection"_s,
        u"spatial.selection.copy"_s,
        u"spatial.selection.cut"_s,
        u"spatial.layer.copy"_s,
        u"spatial.feature.export"_s,
    };
    if (names.contains(name))
        return true;
    // The last prefix has no closing dot, so it also covers longer names that begin with "region".
    for (const char *prefix : { "spatial.history.", "spatial.project.", "spatial.tree.", "spatial.selection.region" }) {
        if (name.startsWith(QLatin1String(prefix)))
            return true;
    }
    // A missing action reads as empty text and is not neutral, so isUndoableCommand then accepts
    // the command by its prefix.
    if (name == "spatial.feature.context"_L1) {
        const QString action = contextAction(arguments);
        return action == "copy"_L1 || action == "cut"_L1;
    }
    // Source commands are neutral unless they end in ".attach", which lets
    // "spatial.source.styles.attach" reach the undoable list.
    return name.startsWith("spatial.source."_L1) && !name.endsWith(".attach"_L1);
}

bool isUndoableCommand(const QString &name, const QVariantMap &arguments)
{
    static const QStringList names {
        u"spatial.selection.paste"_s,
        u"spatial.selection.delete"_s,
        u"spatial.attributes.deleteSelected"_s,
        u"spatial.node.rename"_s,
        u"spatial.node.setVisible"_s,
        u"spatial.node.style"_s,
        u"spatial.layer.style"_s,
        u"spatial.features.style"_s,
        u"spatial.layer.randomizeColors"_s,
        u"spatial.layer.labels"_s,
        u"spatial.attributes.update"_s,
        u"spatial.attributes.assign"_s,
        u"spatial.attributes.replace"_s,
        u"spatial.source.styles.attach"_s,
    };
    // This must run first, or "spatial.feature.translate" would pass the prefix test below.
    if (isHistoryNeutralCommand(name, arguments))
        return false;
    return name.startsWith("spatial.feature."_L1) || names.contains(name);
}

QString historyLabel(const QString &name, const QVariantMap &arguments)
{
    // The last dotted part serves as the action, so "spatial.node.rename" gives "rename".
    const QString action = name == "spatial.feature.context"_L1 ? contextAction(arguments) : name.section(u'.', -1);
    if (action == "paste"_L1)
        return u"粘贴要素"_s;
    if (action == "delete"_L1 || action == "deleteSelected"_L1)
        return u"删除要素"_s;
    if (action == "create"_L1 || action == "batchCreate"_L1)
        return u"绘制要素"_s;
    // The full name is compared because "attach" also ends "spatial.source.styles.attach", which
    // takes the final label.
    if (action == "move"_L1 || name == "spatial.feature.translate.attach"_L1)
        return u"移动要素"_s;
    if (action == "updateGeometry"_L1 || action == "updateCurve"_L1)
        return u"编辑顶点"_s;
    if (action == "setVisible"_L1)
        return u"切换显隐"_s;
    if (action == "rename"_L1)
        return u"重命名"_s;
    if (action == "style"_L1 || action == "batchStyle"_L1 || action == "randomizeColors"_L1)
        return u"设置样式"_s;
    if (action == "labels"_L1 || action == "batchLabels"_L1)
        return u"设置标注"_s;
    if (action == "order"_L1)
        return u"调整顺序"_s;
    // Names without a match end here, such as "spatial.attributes.update".
    return u"编辑属性"_s;
}

} // namespace tessary::spatial
