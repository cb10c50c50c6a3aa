import QtQuick

// The template picker under the name the attribute table gives it.
AttributeTemplatePickerDialog {}
