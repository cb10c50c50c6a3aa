.pragma library

// The control routes of the automation overlay: for each confirmed command
// and each view action, the steps a user would take on the page's named
// controls, and the expansion of the steps that depend on what the page
// shows when they are reached (catalogue lists, editors' input plans, the
// attribute table). Every function takes the overlay `o` and writes steps
// through its helpers (click, fill, choose, addStep); a route that cannot
// be built ends the intent through `o.finish`.

const fieldTypes = ["String", "Integer64", "Double", "Date", "Boolean"]
const operateTools = ["pan", "select", "box-select", "lasso"]
const sidePanels = ["ai", "properties", "quickDraw"]

function wait(o, popup) {
    o.addStep({ kind: "opened", popup: popup })
}

function checkStep(o, name, value, dialog) {
    o.addStep({ kind: "checked", target: name, dialog: dialog || "", value: value === true })
}

function catalogue(o, list, id, target, dialog, nextPage) {
    o.addStep({ kind: "catalogTarget", list: list, id: id || "", target: target, dialog: dialog || "",
        nextPage: nextPage || "" })
}

// Puts `steps` right after the current step and moves on: the step is done.
function continueWith(o, steps) {
    o.insertSteps(steps)
    o.next()
    return true
}

function rowOf(list, index) {
    return { list: list, index: index }
}

// A read-only lookup on the document; null after ending the intent.
function lookup(o, tool, args) {
    const result = o.document.aiExecuteTool(tool, args) || {}
    if (result.ok !== true) {
        o.finish(result.error ? result : { ok: false, error: "ui_intent_unavailable" })
        return null
    }
    return result.item || result.table || result.template || result
}

function booleanDefault(value) {
    if (value === undefined || value === null)
        return 0
    const text = String(value)
    return text === "true" || text === "1" ? 1 : 2
}

function entriesOf(model) {
    if (Array.isArray(model))
        return model
    // A list property of a native object reaches script as a sequence, not
    // an Array: it has a length and indexes but no Array prototype.
    if (model && typeof model.length === "number")
        return Array.prototype.slice.call(model)
    if (model && typeof model.get === "function" && model.count !== undefined) {
        const list = []
        for (let index = 0; index < model.count; ++index)
            list.push(model.get(index))
        return list
    }
    return []
}

// Write intents.

function writeRoute(o, ctx) {
    const command = ctx.actionId || ""
    const args = ctx.arguments || {}
    if (command.indexOf("spatial.business.") === 0) {
        businessRoute(o, command, args)
    } else if (command.indexOf("spatial.attributeTemplate.") === 0) {
        templateRoute(o, command, args)
    } else if (command === "spatial.group.create") {
        o.click("panelCreateGroup")
        wait(o, "createGroupDialog")
        o.fill("groupNameInput", args.name, "createGroupDialog")
        o.click("createGroupSubmit", "createGroupDialog", true)
    } else if (command === "spatial.layer.create") {
        o.click("panelCreateLayer")
        wait(o, "createLayerDialog")
        o.addStep({ kind: "layerDraft" })
    } else {
        treeRoute(o, command, args)
    }
}

function treeRoute(o, command, args) {
    const nodeId = args.id !== undefined ? args.id : args.layerId
    const node = lookup(o, "spatial_get_node", { id: nodeId })
    if (!node)
        return
    o.fill("layerSearchInput", node.name)
    if (command === "spatial.tree.select") {
        o.click("layerNodeName-" + nodeId, "", true)
        return
    }
    const group = node.kind === "group"
    const feature = node.kind === "feature"
    if (command === "spatial.node.setVisible" && !(node.checkState === 1 && args.visible === false)) {
        o.addStep({ kind: "visibility", target: "nodeVisibility-" + nodeId, value: args.visible === true })
        return
    }
    o.click("layerNodeName-" + nodeId, "", false, true)
    const menu = group ? "groupContextMenu" : feature ? "treeFeatureMenu" : "layerContextMenu"
    wait(o, menu)
    switch (command) {
    case "spatial.attributes.update":
        o.click("layerAttributesAction", menu)
        o.addStep({ kind: "attributeDraft" })
        return
    case "spatial.attributes.field.save":
    case "spatial.attributes.field.remove":
    case "spatial.attributes.fields.apply":
        o.click("layerAttributesAction", menu)
        o.addStep({ kind: "attributeFieldOpen" })
        return
    case "spatial.attributes.template.replace":
        o.click("layerAttributesAction", menu)
        o.addStep({ kind: "attributeTemplateOpen" })
        return
    case "spatial.layer.labels":
        o.click("layerLabelSettingsAction", menu)
        wait(o, "labelSettingsDialog")
        o.addStep({ kind: "labelDraft" })
        return
    case "spatial.node.style":
    case "spatial.layer.style":
        o.click(feature ? "featureStyleAction" : "layerStyleAction", menu)
        wait(o, "styleSettings")
        o.addStep({ kind: "styleDraft" })
        return
    case "spatial.node.setVisible":
        o.click(group ? "groupHideAction" : "layerHideAction", menu, true)
        return
    case "spatial.node.rename":
        o.click(group ? "groupRenameAction" : "layerRenameAction", menu)
        wait(o, "renameLayerDialog")
        o.fill("renameNodeInput", args.name, "renameLayerDialog")
        o.click("renameNodeSubmit", "renameLayerDialog", true)
        return
    case "spatial.layer.delete":
    case "spatial.group.delete":
        o.click(command === "spatial.group.delete" ? "groupDeleteAction" : "layerDeleteAction", menu)
        wait(o, "deleteLayerDialog")
        o.click("deleteLayerSubmit", "deleteLayerDialog", true)
        return
    case "spatial.layer.move":
        o.click("layerMove-" + args.direction, menu, true)
        return
    case "spatial.layer.update":
        o.click("layerEditAction", menu)
        wait(o, "createLayerDialog")
        o.addStep({ kind: "layerDraft" })
        return
    default:
        o.finish({ ok: false, error: "ui_intent_unavailable" })
    }
}

// Category commands of the business and template managers.
function categoryRoute(o, command, args, dialog) {
    if (args.id !== undefined && args.id !== null && args.id !== "") {
        catalogue(o, "templateCategoryList", args.id, "templateCategory-" + args.id, dialog, "")
        o.click(/\.remove$/.test(command) ? "templateDeleteCategory" : "templateRenameCategory", dialog)
    } else {
        o.click("templateNewCategory", dialog)
    }
    wait(o, "templateConfirmation")
    if (!/\.remove$/.test(command))
        o.fill("templateCategoryName", args.name, "templateConfirmation")
    o.click("templateConfirmOk", "templateConfirmation", true)
}

// Table or template commands of a manager: find the entry, then remove or edit.
function managerEntryRoute(o, command, args, dialog, tool, draftKind) {
    catalogue(o, "templateCategoryList", "", "templateCategory-", dialog, "")
    const removing = /\.remove$/.test(command)
    if (args.id !== undefined && args.id !== null && args.id !== "") {
        const entry = lookup(o, tool, { id: args.id, limit: 1 })
        if (!entry)
            return
        o.fill("templateSearch", entry.name, dialog)
        catalogue(o, "attributeTemplateList", args.id, (removing ? "templateRemove-" : "templateEdit-") + args.id,
            dialog, "templateNextPage")
    } else {
        o.click("templateNew", dialog)
    }
    if (removing) {
        wait(o, "templateConfirmation")
        o.click("templateConfirmOk", "templateConfirmation", true)
    } else {
        o.addStep({ kind: draftKind, dialog: dialog })
    }
}

function businessRoute(o, command, args) {
    if (command.indexOf("spatial.business.table.") === 0) {
        const dialog = "businessDataManager"
        o.click("spatialRibbonTab-7")
        o.click("view-business")
        wait(o, dialog)
        if (command.indexOf(".category.") >= 0)
            categoryRoute(o, command, args, dialog)
        else
            managerEntryRoute(o, command, args, dialog, "spatial_get_business_table", "businessFields")
        return
    }
    const feature = args.featureId !== undefined && args.featureId !== null && args.featureId !== ""
    const nodeId = feature ? args.featureId : args.layerId
    const node = lookup(o, "spatial_get_node", { id: nodeId })
    if (!node)
        return
    o.fill("layerSearchInput", node.name)
    o.click("layerNodeName-" + nodeId, "", false, true)
    const menu = feature ? "treeFeatureMenu" : "layerContextMenu"
    wait(o, menu)
    o.click(feature ? "featureBusinessAction" : "layerBusinessAction", menu)
    const dialog = "businessDataDialog"
    wait(o, dialog)
    if (command === "spatial.business.attach") {
        for (const tableId of args.tableIds || []) {
            const table = lookup(o, "spatial_get_business_table", { id: tableId, limit: 1 })
            if (!table)
                return
            o.fill("businessTableSearch", table.name, dialog)
            catalogue(o, "businessChoiceList", tableId, "businessChoose-" + tableId, dialog, "businessNextPage")
        }
        o.click("businessAttachConfirm", dialog, true)
        return
    }
    o.click("businessTab-" + args.tableId, dialog)
    for (let offset = 0; offset < Number(args.offset || 0); offset += 100)
        o.click("businessNextPage", dialog)
    o.addStep({ kind: "businessRecords", dialog: dialog })
}

function templateRoute(o, command, args) {
    const dialog = "attributeTemplateManager"
    o.click("spatialRibbonTab-5")
    o.click("view-attributes")
    wait(o, dialog)
    if (command.indexOf(".category.") >= 0) {
        categoryRoute(o, command, args, dialog)
        return
    }
    o.click("templateGeometryFilter-0", dialog)
    managerEntryRoute(o, command, args, dialog, "spatial_get_attribute_template", "templateFields")
}

// The draft editor of an open dialog, or null when the dialog is not open.
function editorOf(o, dialog) {
    const popup = o.find(dialog)
    return popup ? popup.editor : null
}

// Field rows of a draft editor (business table definitions).
function businessFields(o, ctx) {
    const args = ctx.arguments || {}
    const dialog = "businessDataManager"
    const editor = editorOf(o, dialog)
    if (!editor)
        return false
    const fields = args.fieldDefinitions || []
    const current = Number(editor.count || 0)
    o.fill("templateName", args.name, dialog)
    const category = o.find("templateCategoryChoice")
    const categories = entriesOf(category ? category.model : [])
    o.choose("templateCategoryChoice", categories.findIndex(entry => entry && entry.id === args.categoryId), dialog)
    for (let index = current - 1; index >= fields.length; --index) {
        o.click("templateDeleteRow-" + index, dialog, false, false, rowOf("templateFieldRows", index))
        const field = typeof editor.field === "function" ? editor.field(index) || {} : {}
        if ((field.label || "") !== "" || (field.defaultValue !== undefined && field.defaultValue !== null
                                             && field.defaultValue !== "")) {
            wait(o, "templateConfirmation")
            o.click("templateConfirmOk", "templateConfirmation")
        }
    }
    for (let index = current; index < fields.length; ++index)
        o.click("templateAddField", dialog)
    fields.forEach((field, index) => {
        const row = rowOf("templateFieldRows", index)
        const prefix = "templateField-" + index + "-"
        o.fill(prefix + "name", field.name, dialog, row)
        o.fill(prefix + "label", field.label, dialog, row)
        o.choose("templateChoice-" + index + "-type", fieldTypes.indexOf(field.type), dialog, row)
        if (field.type === "String")
            o.fill(prefix + "length", field.length, dialog, row)
        if (field.type === "Boolean")
            o.choose("templateChoice-" + index + "-defaultValue", booleanDefault(field.defaultValue), dialog, row)
        else
            o.fill(prefix + "defaultValue", field.defaultValue, dialog, row)
    })
    o.click("templateSave", dialog, true)
    return true
}

// One page of business records: deletions from the bottom, then every
// wanted record put in place and filled, then one save.
function businessRecords(o, ctx) {
    const args = ctx.arguments || {}
    const dialog = "businessDataDialog"
    const order = (args.originalIds || []).slice()
    const records = args.records || []
    const wantedIds = records.filter(record => record.id !== undefined && record.id !== null).map(record => record.id)
    for (let index = order.length - 1; index >= 0; --index) {
        if (wantedIds.indexOf(order[index]) >= 0)
            continue
        o.click("businessDeleteRow-" + index, dialog, false, false, rowOf("businessRecordRows", index))
        wait(o, "businessDeleteConfirmation")
        o.click("businessDeleteConfirm", "businessDeleteConfirmation")
        order.splice(index, 1)
    }
    records.forEach((record, index) => {
        const row = rowOf("businessRecordRows", index)
        if (record.id === undefined || record.id === null) {
            if (index < order.length) {
                o.click("businessRecordSelect-" + index, dialog, false, false, row)
                o.click("businessInsertRecord", dialog)
            } else {
                o.click("businessNewRecord", dialog)
            }
            order.splice(index, 0, null)
        } else {
            const found = order.indexOf(record.id)
            if (found >= 0 && found !== index) {
                o.click("businessRecordSelect-" + found, dialog, false, false, rowOf("businessRecordRows", found))
                for (let step = 0; step < found - index; ++step)
                    o.click("businessMoveRecordUp", dialog)
                order.splice(found, 1)
                order.splice(index, 0, record.id)
            }
        }
        const values = record.values || {}
        for (const key in values) {
            const name = "businessCell-" + index + "-" + key
            if (values[key] === null) {
                o.click(name, dialog, false, false, row)
                o.addStep({ kind: "clearValue", target: name, dialog: dialog, row: row })
            } else {
                o.fill(name, values[key], dialog, row)
            }
        }
    })
    o.click("businessRecordSave", dialog, true)
}

// The layer dialog's draft: name, group, geometry, then its fields.
function layerDraft(o, ctx) {
    const args = ctx.arguments || {}
    const dialog = "createLayerDialog"
    const editor = editorOf(o, dialog)
    if (!editor)
        return false
    o.fill("layerNameInput", args.name, dialog)
    const groups = entriesOf(editor.groupItems)
    let groupIndex = -1
    groups.forEach((entry, index) => {
        if (entry && entry.id === args.groupId)
            groupIndex = index
    })
    o.choose("createLayerGroup", groupIndex, dialog)
    if (args.type !== undefined)
        o.click("createGeometry-" + args.type, dialog)
    o.addStep({ kind: "layerFields", dialog: dialog })
    return true
}

function layerFields(o, ctx) {
    const args = ctx.arguments || {}
    const dialog = "createLayerDialog"
    const editor = editorOf(o, dialog)
    if (!editor)
        return false
    const fields = args.fieldDefinitions
    if (Array.isArray(fields)) {
        const current = Number(editor.count || 0)
        for (let index = current - 1; index >= fields.length; --index) {
            o.click("createFieldDelete-" + index, dialog, false, false, index)
            wait(o, "createLayerConfirmation")
            o.click("createConfirmOk", "createLayerConfirmation")
        }
        for (let index = current; index < fields.length; ++index)
            o.click("createAddField", dialog)
        const advanced = o.find("createAdvancedFields")
        if (fields.length > 0 && !(advanced && advanced.checked === true))
            o.click("createAdvancedFields", dialog)
        fields.forEach((field, index) => {
            const prefix = "createField-" + index + "-"
            o.fill(prefix + "name", field.name, dialog, index)
            o.fill(prefix + "label", field.label || "", dialog, index)
            o.choose("createChoice-" + index + "-type", fieldTypes.indexOf(field.type), dialog, index)
            if (field.type === "String")
                o.fill(prefix + "length", field.length !== undefined ? field.length : 255, dialog, index)
            if (field.type === "Boolean")
                o.choose("createChoice-" + index + "-defaultValue", booleanDefault(field.defaultValue), dialog, index)
            else
                o.fill(prefix + "defaultValue", field.defaultValue, dialog, index)
            if (field.type === "Double")
                o.fill("createFieldPrecision", field.precision, dialog)
            o.fill("createFieldUnit", field.unit || "", dialog)
        })
    }
    if (args.nameField !== undefined && args.nameField !== null) {
        let index = -1
        if (Array.isArray(fields)) {
            const position = fields.findIndex(field => field.name === args.nameField)
            index = position >= 0 ? position + 1 : fields.length + 1
        } else {
            index = entriesOf(editor.nameFieldItems).findIndex(entry => entry && entry.key === args.nameField)
        }
        o.choose("createLayerNameField", index, dialog)
    }
    o.click("createLayerSubmit", dialog, true)
    return true
}

// Attribute table routes.

function tableReady(o, ctx) {
    const table = o.find("spatialAttributeTable")
    const layerId = (ctx.arguments || {}).layerId
    return table && table.visible === true && table.layerId === layerId && !table.sourceRequest ? table : null
}

function attributeStep(o, step, ctx) {
    const table = tableReady(o, ctx)
    if (!table)
        return false
    o.attributeTableOpened = true
    const attribute = ctx.uiAttribute || {}
    const steps = o.collect(() => {
        switch (step.kind) {
        case "attributeDraft":
            if (table.editingEnabled !== true)
                o.click("attributeAction-edit")
            o.click("attributeAction-condition")
            wait(o, "attributeConditionDialog")
            o.fill("conditionExpression", attribute.expression, "attributeConditionDialog")
            o.click("conditionConfirm", "attributeConditionDialog")
            o.addStep({ kind: "attributeCell" })
            break
        case "attributeFieldOpen":
            o.click("attributeAction-field")
            wait(o, "attributeFieldEditorDialog")
            o.addStep({ kind: "attributeFieldDraft", dialog: "attributeFieldEditorDialog" })
            break
        case "attributeTemplateOpen": {
            const template = ctx.uiTemplate || {}
            if (template.id === undefined || template.id !== (ctx.arguments || {}).templateId) {
                o.finish({ ok: false, error: "ui_intent_unavailable" })
                return
            }
            const dialog = "attributeOperationDialog"
            o.click("attributeAction-template")
            wait(o, dialog)
            o.fill("attributeTemplateSearch", template.name, dialog)
            catalogue(o, "attributeTemplateResults", template.id, "replaceTemplateRow-" + template.id, dialog,
                "attributeTemplateNext")
            o.click("attributeDialogApply", dialog)
            wait(o, "attributeTemplateConfirmation")
            o.addStep({ kind: "attributeTemplateDraft" })
            break
        }
        default: { // attributeCell
            const items = (table.result || {}).items || []
            const row = items.findIndex(item => item && item.id === attribute.id)
            if (row < 0)
                return
            table.setFieldVisible(attribute.key, true)
            const cell = "attributeCell-" + attribute.id + "-" + attribute.key
            const editor = "attributeCellEditor-" + attribute.id + "-" + attribute.key
            o.addStep({ kind: "doubleClick", target: cell, row: rowOf("attributeTableRows", row) })
            if (attribute.nullValue === true)
                o.addStep({ kind: "clearValue", target: editor })
            else
                o.addStep({ kind: "fill", target: editor, value: attribute.text === undefined ? "" : String(attribute.text) })
            o.addStep({ kind: "accept", target: editor, submit: true })
        }
        }
    })
    if (!o.running)
        return true
    if (step.kind === "attributeCell" && steps.length === 0)
        return false
    return continueWith(o, steps)
}

// Plan-driven steps: the open dialog's editor says how to reach its draft.
function planSteps(o, step, ctx) {
    const args = ctx.arguments || {}
    const dialogs = { labelDraft: "labelSettingsDialog", styleDraft: "styleSettings",
        templateFields: "attributeTemplateManager", attributeFieldDraft: "attributeFieldEditorDialog",
        attributeTemplateDraft: "attributeOperationDialog" }
    const dialog = dialogs[step.kind]
    const popup = o.find(dialog)
    if (step.kind === "attributeTemplateDraft" && !o.popupOpen(dialog)) {
        o.finish({ ok: false, error: "ui_intent_cancelled" })
        return true
    }
    const owner = step.kind === "attributeTemplateDraft" ? (popup ? popup.picker : null) : (popup ? popup.editor : null)
    if (!owner)
        return false
    let plan
    switch (step.kind) {
    case "labelDraft": plan = owner.labelInputPlan(args); break
    case "styleDraft": plan = owner.styleInputPlan(ctx.uiStyle || {}); break
    case "templateFields": plan = owner.templateInputPlan(args); break
    case "attributeFieldDraft": plan = owner.fieldInputPlan(ctx.actionId, args); break
    default: plan = owner.replacementInputPlan(args)
    }
    if (!plan || plan.ok !== true) {
        o.finish(plan && plan.error ? plan : { ok: false, error: "ui_input_rejected" })
        return true
    }
    return continueWith(o, o.collect(() => {
        switch (step.kind) {
        case "labelDraft": labelPlan(o, plan, popup); break
        case "styleDraft": stylePlan(o, plan, owner); break
        case "templateFields": templatePlan(o, plan); break
        case "attributeFieldDraft": fieldPlan(o, plan); break
        default: replacementPlan(o, plan)
        }
    }))
}

function labelPlan(o, plan, popup) {
    const dialog = "labelSettingsDialog"
    const layouts = ["single", "two", "three", "vertical", "list"]
    for (const input of plan.inputs || []) {
        if (input.kind === "fill")
            o.fill(input.target, input.value, dialog)
        else if (input.kind === "choose")
            o.choose(input.target, input.value, dialog)
        else if (input.kind === "checked")
            checkStep(o, input.target, input.value, dialog)
        else if (input.kind === "layout" && popup.width >= 800)
            o.click("labelLayout-" + input.value, dialog)
        else if (input.kind === "layout")
            o.choose("labelLayoutChoice", layouts.indexOf(input.value), dialog)
        else
            o.click(input.target, dialog)
    }
    o.click("labelSave", dialog, true)
}

function stylePlan(o, plan, editor) {
    const dialog = "styleSettings"
    if (plan.inherit === true) {
        if (editor.inherited !== true)
            o.click("styleInherit", dialog)
    } else {
        if (plan.symbolId) {
            o.fill("styleSearch", plan.symbolName, dialog)
            catalogue(o, "styleCards", plan.symbolId, "styleCard-" + plan.symbolId, dialog, "styleNextPage")
        } else if (editor.inherited === true) {
            o.click("styleReset", dialog)
        }
        if (plan.shapeIndex !== undefined)
            o.choose("styleShape", plan.shapeIndex, dialog)
        for (const value of plan.values || []) {
            if (value.kind === "choose")
                o.choose(value.target, value.value, dialog)
            else
                o.fill(value.target, value.value, dialog)
        }
        checkStep(o, "styleShown", plan.shown, dialog)
    }
    o.click("styleConfirm", dialog, true)
}

function fieldValues(o, values, row, dialog, rowList) {
    for (const value of values || []) {
        const name = (value.kind === "choose" ? "templateChoice-" : "templateField-") + row + "-" + value.key
        const at = rowOf(rowList, row)
        if (value.kind === "choose") {
            o.choose(name, value.value, dialog, at)
        } else if (value.kind === "clearValue") {
            o.click(name, dialog, false, false, at)
            o.addStep({ kind: "clearValue", target: name, dialog: dialog, row: at })
        } else {
            o.fill(name, value.value, dialog, at)
        }
    }
}

function templatePlan(o, plan) {
    const dialog = "attributeTemplateManager"
    o.fill("templateName", plan.name, dialog)
    const category = o.find("templateCategoryChoice")
    o.choose("templateCategoryChoice",
        entriesOf(category ? category.model : []).findIndex(entry => entry && entry.id === plan.categoryId), dialog)
    o.choose("templateGeometryChoice", plan.geometryIndex, dialog)
    for (const operation of plan.operations || []) {
        const row = operation.row
        if (operation.removing === true) {
            o.click("templateDeleteRow-" + row, dialog, false, false, rowOf("templateFieldRows", row))
            if (operation.confirmation === true) {
                wait(o, "templateConfirmation")
                o.click("templateConfirmOk", "templateConfirmation")
            }
            continue
        }
        if (operation.adding === true)
            o.click("templateAddField", dialog)
        fieldValues(o, operation.values, row, dialog, "templateFieldRows")
    }
    o.click("templateSave", dialog, true)
}

function fieldPlan(o, plan) {
    const dialog = "attributeFieldEditorDialog"
    let lastRow = 0
    for (const operation of plan.operations || []) {
        const row = operation.row
        lastRow = row
        const at = rowOf("templateFieldRows", row)
        if (operation.removing === true) {
            o.click("templateDeleteRow-" + row, dialog, false, false, at)
            wait(o, "attributeFieldConfirmation")
            o.click("attributeFieldConfirmAccept", "attributeFieldConfirmation")
            continue
        }
        if (Number(operation.moveUp || 0) > 0 || operation.insert === true) {
            o.click("templateField-" + row + "-name", dialog, false, false, at)
            for (let step = 0; step < Number(operation.moveUp || 0); ++step)
                o.click("attributeMoveFieldUp", dialog)
        }
        if (operation.adding === true)
            o.click(operation.insert === true ? "attributeInsertField" : "attributeAddField", dialog)
        fieldValues(o, operation.values, row, dialog, "templateFieldRows")
    }
    o.addStep({ kind: "attributeFieldSubmit", dialog: dialog, value: lastRow })
}

function replacementPlan(o, plan) {
    const dialog = "attributeTemplateConfirmation"
    for (const input of plan.inputs || [])
        o.choose("attributeTemplateMappingSource-" + input.row, input.choice, dialog,
            rowOf("attributeTemplateMappingGrid", input.row))
    o.click("attributeTemplateConfirmOk", dialog, true)
}

// A catalogue entry found on this page, or the next page asked for.
function catalogStep(o, step) {
    const list = o.find(step.list)
    if (!list)
        return false
    // A list whose model is only a row count names its entries apart.
    const entries = entriesOf(list.entries !== undefined ? list.entries : list.model)
    const index = entries.findIndex(entry => ((entry && entry.id) || "") === step.id)
    const steps = o.collect(() => {
        if (index >= 0) {
            o.click(step.target, step.dialog, false, false, rowOf(step.list, index))
            return
        }
        const next = step.nextPage ? o.find(step.nextPage) : null
        if (next && next.enabled === true) {
            o.click(step.nextPage, step.dialog)
            o.addStep(Object.assign({}, step))
        }
    })
    if (steps.length === 0) {
        o.finish({ ok: false, error: "ui_intent_unavailable" })
        return true
    }
    return continueWith(o, steps)
}

// The kinds the overlay does not play itself; false while waiting.
function readyStep(o, step, ctx) {
    const action = ctx.uiAction || {}
    switch (step.kind) {
    case "viewTable": {
        const table = o.find("spatialAttributeTable")
        if (!table || table.visible !== true || table.layerId !== step.id)
            return false
        if (action.action === "attribute_query" && action.expression !== undefined
            && (table.sourceRequest || table.sourceRefreshPending === true || (table.result || {}).ok !== true))
            return false
        o.next()
        return true
    }
    case "catalogTarget":
        return catalogStep(o, step)
    case "attributeDraft":
    case "attributeFieldOpen":
    case "attributeTemplateOpen":
    case "attributeCell":
        return attributeStep(o, step, ctx)
    case "labelDraft":
    case "styleDraft":
    case "templateFields":
    case "attributeFieldDraft":
    case "attributeTemplateDraft":
        return planSteps(o, step, ctx)
    case "attributeFieldSubmit": {
        const editor = editorOf(o, "attributeFieldEditorDialog")
        if (!editor)
            return false
        return continueWith(o, o.collect(() => {
            if (editor.dirty === true)
                o.click("attributeFieldEditorSave", step.dialog, true)
            else
                o.click("templateField-" + step.value + "-name", step.dialog, true, false,
                    rowOf("templateFieldRows", step.value))
        }))
    }
    default: {
        const builders = { layerDraft: layerDraft, layerFields: layerFields, businessFields: businessFields,
            businessRecords: businessRecords }
        const build = builders[step.kind]
        if (!build) {
            o.finish({ ok: false, error: "ui_intent_unavailable" })
            return true
        }
        let built = true
        const steps = o.collect(() => {
            built = build(o, ctx) !== false
        })
        if (!o.running)
            return true
        if (!built)
            return false
        return continueWith(o, steps)
    }
    }
}

// View intents.

function queryDialogSteps(o, action) {
    o.fill("conditionExpression", action.expression, action.popup)
    checkStep(o, "conditionIgnoreFieldCase", action.ignoreFieldCase !== false, action.popup)
    o.click("conditionConfirm", action.popup)
}

function viewRoute(o, action) {
    const route = action.route
    const needsLayers = route === "panel" || route === "table" || route === "node"
    const enabled = action.enabled !== false
    if (needsLayers || route === "panel_toggle" || route === "tool") {
        o.click("spatialRibbonTab-5")
        const view = o.searchRoot ? o.searchRoot.viewState : null
        const hidden = view && view.panelsHidden === true
        if (hidden && (needsLayers || (route === "panel_toggle" && enabled)))
            checkStep(o, "view-togglePanels", true)
        if (needsLayers)
            checkStep(o, "view-layers", true)
        if (route === "tool")
            checkStep(o, operateTools.indexOf(action.key) >= 0 ? "view-operateToolbar" : "view-drawToolbar", true)
    }
    if (Number(action.tab) >= 0)
        o.click("spatialRibbonTab-" + action.tab)
    if (route === "table" || route === "node") {
        const menu = action.nodeKind === "feature" ? "treeFeatureMenu" : "layerContextMenu"
        o.fill("layerSearchInput", action.name)
        o.click("layerNodeName-" + action.id, "", false, true)
        wait(o, menu)
        if (route === "table") {
            o.click("layerAttributesAction", menu)
            o.addStep({ kind: "viewTable", id: action.id })
            if (action.action !== "attribute_table")
                o.click(action.control)
        } else {
            o.click(action.nodeKind === "feature" ? "featureStyleAction" : action.control, menu)
        }
    } else if (route === "coordinates") {
        o.click("view-coordinates")
        wait(o, action.popup)
        checkStep(o, action.control, true, action.popup)
    } else if (route === "panel_toggle" || route === "panels" || route === "fullscreen") {
        checkStep(o, action.control, enabled)
        if (enabled && sidePanels.indexOf(action.key) >= 0)
            o.click("sidePanelTab-" + action.key)
    } else if (route === "tool") {
        o.click(action.control, "", true)
    } else {
        o.click(action.control)
    }
    if (action.popup)
        wait(o, action.popup)
    if (action.action === "attribute_query" && action.expression !== undefined)
        queryDialogSteps(o, action)
    o.addStep({ kind: "viewVerify" })
}
