.pragma library

// Selection colours of every text control: white text on a strong blue, the
// same as the selected rows of the attribute table.
const background = "#0066ff"
const foreground = "#ffffff"
