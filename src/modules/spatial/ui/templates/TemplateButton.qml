import "../../../../shared"

// The push button shared by the template, symbol, style, label, layer and
// import dialogs: a VelButton, so that these screens share one button type.
VelButton {}
