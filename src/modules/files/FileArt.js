.pragma library
.import Tessary.Ui 1.0 as Ui

// The constant drawings of the file cards as image URLs, made once for the
// whole program: a card is made for every row scrolled into sight, and
// building the same SVG text for each one was part of what a scroll cost.
// They name the SVG text for the engine's image provider (Ui.IconImages):
// as data: URLs they went through the network code of Qt 6.4's image reader
// thread, which could write into a card destroyed before it answered.

function svg(body) {
    return Ui.IconImages.prefix + encodeURIComponent(
        '<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">' + body + '</svg>')
}

var folder = svg(
    '<linearGradient id="a" x2="0" y2="1"><stop offset="0" stop-color="#ffd875"/><stop offset="1" stop-color="#ffc650"/></linearGradient>'
    + '<path d="M8 25a6 6 0 016-6h26l9 11h37a6 6 0 016 6v47a6 6 0 01-6 6H14a6 6 0 01-6-6Z" fill="#ffbf35"/>'
    + '<rect x="8" y="31" width="84" height="58" rx="6" fill="url(#a)"/>')

var document = svg(
    '<path d="M22 8h39l18 18v59a6 6 0 01-6 6H22a6 6 0 01-6-6V14a6 6 0 016-6Z" fill="#dfe8f6"/>'
    + '<path d="M61 8v18h18" fill="#bfcfe8"/>'
    + '<path d="M28 37h28M28 48h37M28 59h30" fill="none" stroke="#9bb6db" stroke-width="3" stroke-linecap="round"/>'
    + '<rect x="16" y="66" width="63" height="27" rx="4" fill="#1677ff"/>')
