// What every view of the main window builds with: element helpers, status lines, whether
// a view is shown, copy to the clipboard, and the toasts with their icon set. A leaf: it
// imports no view and not the frame.
import { api } from '../shared/api.js';

export const $ = (id) => document.getElementById(id);

// An element with its class and text; the views build their markup from text nodes only.
export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// A status line: the text, and the danger colour for an error.
export function setStatus(id, text, isError = false) {
  const status = document.getElementById(id);
  if (!status) return;
  status.textContent = text;
  status.classList.toggle('error', isError);
}

// Whether the view is the one shown now, from the DOM itself.
export function viewShown(key) {
  const section = document.querySelector(`.view-${key}`);
  return Boolean(section && !section.hidden);
}

export function copyText(text) {
  api.copyToClipboard(text).catch((e) => console.error('copy failed', e));
}

export function logFailure(what) {
  return (e) => console.error(what, e);
}

// Outline drawings on a 24-unit square; stroke and size come from the style sheet.
const TOAST_ICONS = {
  mic: '<rect x="9" y="3" width="6" height="11" rx="3"/><path d="M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M8.5 21h7"/>',
  sprout: '<path d="M12 21v-9"/><path d="M12 12C12 7.5 9 5 4 5c0 4.5 3 7 8 7z"/><path d="M12 14c0-4 2.5-6.5 8-6.5 0 4-2.5 6.5-8 6.5z"/>',
  hundred: '<path d="M3.5 8.5 5.5 7v10"/><ellipse cx="11" cy="12" rx="2.6" ry="5"/><ellipse cx="18" cy="12" rx="2.6" ry="5"/>',
  target: '<circle cx="12" cy="12" r="9"/><circle cx="12" cy="12" r="5"/><circle cx="12" cy="12" r="1.2"/>',
  trophy: '<path d="M8 4h8v5a4 4 0 0 1-8 0z"/><path d="M8 6H5a3 3 0 0 0 3 4M16 6h3a3 3 0 0 1-3 4M12 13v4M8.5 20h7M10 17h4v3h-4z"/>',
  crown: '<path d="M4 17 3 7l5 4 4-6 4 6 5-4-1 10z"/><path d="M4 20h16"/>',
  pen: '<path d="M4 20l1-4L16 5l3 3L8 19z"/><path d="m14 7 3 3"/>',
  book: '<path d="M5 4h10a3 3 0 0 1 3 3v13H8a3 3 0 0 1-3-3z"/><path d="M5 17a3 3 0 0 1 3-3h10"/>',
  books: '<rect x="3.5" y="4" width="4.5" height="16" rx="1"/><rect x="9.5" y="6" width="4.5" height="14" rx="1"/><path d="m15.5 7.5 3.8-1 3 12.5-3.8 1z"/>',
  globe: '<circle cx="12" cy="12" r="9"/><path d="M3 12h18M12 3c2.5 2.5 3.8 5.5 3.8 9s-1.3 6.5-3.8 9c-2.5-2.5-3.8-5.5-3.8-9S9.5 5.5 12 3z"/>',
  stopwatch: '<circle cx="12" cy="13.5" r="7.5"/><path d="M12 13.5V9.5M10 2.5h4M18.5 6.5l1.5-1.5"/>',
  clock: '<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3.5 2"/>',
  runner: '<circle cx="14.5" cy="4.5" r="1.8"/><path d="m7 21 3.5-5.5 3 2.5.5 3M9 11l2.5-3.5h3.5l2 3.5 2.5 1M11.5 7.5l-1 5.5 3 2.5M4.5 10.5l2.5-2.5 3 .5"/>',
  moon: '<path d="M20 14.5A8 8 0 0 1 9.5 4a8 8 0 1 0 10.5 10.5z"/>',
  flame: '<path d="M12 21c-3.9 0-6.5-2.6-6.5-6.2 0-3.4 2.5-5.3 3.6-8.3.4 1.6 1.2 2.7 2.3 3.3.3-2.9 1.6-5.4 3.6-6.8-.2 3 1 4.7 2.3 6.5 1 1.4 1.7 3 1.7 5.1 0 3.8-2.8 6.4-7 6.4z"/>',
  shield: '<path d="M12 3 4.5 6v5.5c0 4.6 3.2 8.3 7.5 9.5 4.3-1.2 7.5-4.9 7.5-9.5V6z"/><path d="m9 12 2 2 4-4"/>',
  calendar: '<rect x="3.5" y="5" width="17" height="15.5" rx="2"/><path d="M3.5 10h17M8 3v4M16 3v4"/>',
  diamond: '<path d="M6.5 4h11l3.5 5-9 11L3 9z"/><path d="M3 9h18M9.5 4 8 9l4 11 4-11-1.5-5"/>',
};

export const SVG_NS = 'http://www.w3.org/2000/svg';

// An outline icon of the toast set, or null for an unknown key. The drawings are
// constants of this file, never data.
export function toastIcon(key) {
  if (!Object.hasOwn(TOAST_ICONS, key)) return null;
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('aria-hidden', 'true');
  svg.classList.add('icon');
  svg.innerHTML = TOAST_ICONS[key];
  return svg;
}

export function showToast(text, icon) {
  const stack = $('toastStack');
  if (!stack) return;
  const toast = document.createElement('div');
  toast.className = 'toast';
  const drawing = toastIcon(icon);
  if (drawing) toast.append(drawing);
  const label = document.createElement('span');
  label.className = 'toast-text';
  label.textContent = String(text ?? '');
  toast.append(label);
  stack.append(toast);
  requestAnimationFrame(() => toast.classList.add('shown'));
  setTimeout(() => {
    toast.classList.add('leaving');
    setTimeout(() => toast.remove(), 400);
  }, 4000);
}
