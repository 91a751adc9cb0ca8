// The icons of the upload list: elements the style sheet paints (see ".icon" there), so that a
// long list holds no drawing of its own per row.
export function icon(document, name) {
  const made = document.createElement('span');
  made.className = `icon icon-${name}`;
  made.setAttribute('aria-hidden', 'true');
  return made;
}
