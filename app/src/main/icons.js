// The icons of the upload list, drawn as SVG elements (never parsed from text).
const SVG = 'http://www.w3.org/2000/svg';

// Each icon: its shapes on a 24 x 24 grid, drawn with the current colour.
const SHAPES = {
  video: [
    ['rect', { x: 2, y: 6, width: 14, height: 12, rx: 2 }],
    ['path', { d: 'm16 10 6-3v10l-6-3z' }],
  ],
  film: [
    ['rect', { x: 3, y: 3, width: 18, height: 18, rx: 2 }],
    ['path', { d: 'M7 3v18M17 3v18M3 8h4M3 16h4M17 8h4M17 16h4' }],
  ],
  copy: [
    ['rect', { x: 9, y: 9, width: 12, height: 12, rx: 2 }],
    ['path', { d: 'M5 15H4a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1h10a1 1 0 0 1 1 1v1' }],
  ],
  check: [['path', { d: 'M20 6 9 17l-5-5' }]],
  trash: [
    ['path', { d: 'M3 6h18M8 6V4h8v2M19 6l-1 14H6L5 6M10 11v6M14 11v6' }],
  ],
};

// Each icon is drawn once per document; every use is a copy of that drawing.
const drawings = new WeakMap();

function draw(document, name) {
  const svg = document.createElementNS(SVG, 'svg');
  for (const [attribute, value] of Object.entries({
    viewBox: '0 0 24 24',
    fill: 'none',
    stroke: 'currentColor',
    'stroke-width': '2',
    'stroke-linecap': 'round',
    'stroke-linejoin': 'round',
    'aria-hidden': 'true',
  })) {
    svg.setAttribute(attribute, value);
  }
  for (const [tag, attributes] of SHAPES[name]) {
    const shape = document.createElementNS(SVG, tag);
    for (const [attribute, value] of Object.entries(attributes)) shape.setAttribute(attribute, String(value));
    svg.append(shape);
  }
  return svg;
}

export function icon(document, name) {
  if (!drawings.has(document)) drawings.set(document, new Map());
  const drawn = drawings.get(document);
  if (!drawn.has(name)) drawn.set(name, draw(document, name));
  return drawn.get(name).cloneNode(true);
}
