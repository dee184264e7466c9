// The Coach's rules: score colours, the change pill, the advice emphasis, the nice step,
// the change rule, ranges, label thinning and the automatic-run rule. No DOM here, so
// node can test them.
import { escapeHtml, dayKey } from './format.js';

export const COACH_BIG_BATCH = 2500;
export const COACH_BADGE_WORDS = 1000;
export const COACH_OTHER_DAY_WORDS = 200;

export function scoreColour(v) {
  if (v < 35) return '#d04a3a';
  if (v < 55) return '#e58a2f';
  if (v < 75) return '#c9a227';
  return '#3a8c4a';
}

const plural = (n, one, many) => (n === 1 ? one : many);

// The pill after the meta line, or null when there is nothing to compare with.
export function analysisDelta(next, shown) {
  if (!shown || shown.generated_at_unix === next.generated_at_unix) return null;
  const d = (Number(next.score) || 0) - (Number(shown.score) || 0);
  const c = (Number(next.transcript_count) || 0) - (Number(shown.transcript_count) || 0);
  let text = d === 0 ? 'no change' : d > 0 ? `+${d} pts` : `${d} pts`;
  if (c > 0) text += ` · ${c} ${plural(c, 'new transcript', 'new transcripts')}`;
  return { text, kind: d > 0 ? 'delta-up' : d < 0 ? 'delta-down' : 'delta-flat' };
}

// Emphasis is made only in the text outside emphasis already made, so none is
// wrapped twice.
function emphasise(parts, pattern, open, close) {
  const out = [];
  for (const part of parts) {
    if (part.frozen) {
      out.push(part);
      continue;
    }
    let last = 0;
    for (const m of part.text.matchAll(pattern)) {
      if (m.index > last) out.push({ text: part.text.slice(last, m.index) });
      out.push({ text: `<em class="q">${open}${m[1]}${close}</em>`, frozen: true });
      last = m.index + m[0].length;
    }
    if (last < part.text.length) out.push({ text: part.text.slice(last) });
  }
  return out;
}

// Advice text as markup: quoted spans emphasised, the first sentence bold (the whole
// text when it has no sentence end). The sentence end is looked for only outside the
// emphasis, so the bold never ends inside an element.
export function adviceMarkup(text) {
  let parts = [{ text: escapeHtml(String(text ?? '').trim()) }];
  parts = emphasise(parts, /&#39;([^&]{1,80}?)&#39;/g, '\u2018', '\u2019');
  parts = emphasise(parts, /\u2018([^\u2019]{1,80}?)\u2019/g, '\u2018', '\u2019');
  parts = emphasise(parts, /&quot;([^&]{1,80}?)&quot;/g, '\u201c', '\u201d');
  let head = '';
  for (let i = 0; i < parts.length; i += 1) {
    const part = parts[i];
    if (part.frozen) {
      if (/[\r\n]/.test(part.text)) break;
      head += part.text;
      continue;
    }
    const m = /[\r\n]|[.!?](?=\s)/.exec(part.text);
    if (!m) {
      head += part.text;
      continue;
    }
    if (m[0] === '\n' || m[0] === '\r') break;
    const cut = m.index + 1;
    const rest = part.text.slice(cut) + parts.slice(i + 1).map((p) => p.text).join('');
    return `<strong>${head}${part.text.slice(0, cut)}</strong>${rest}`;
  }
  return `<strong>${parts.map((p) => p.text).join('')}</strong>`;
}

// A span of 0 counts as a tiny one; the smallest double would underflow to a step of 0
// once divided, and a grid of step 0 never ends.
export function niceStep(span, k) {
  const raw = Math.max(span, 1e-12) / Math.max(k, 1);
  const mag = 10 ** Math.floor(Math.log10(raw));
  const f = raw / mag;
  if (f <= 1) return mag;
  if (f <= 2) return 2 * mag;
  if (f <= 5) return 5 * mag;
  return 10 * mag;
}

// From a first value a to a last value b: null for no text; a fall is good.
export function changeRule(a, b) {
  if (!(a > 0)) return null;
  const p = ((b - a) / a) * 100;
  if (Math.abs(p) < 3) return { text: '→ steady', kind: 'steady' };
  const n = Math.abs(p).toFixed(0);
  return p < 0 ? { text: `▼ ${n}%`, kind: 'good' } : { text: `▲ ${n}%`, kind: 'bad' };
}

// The vocabulary change between the last two windows: up is good.
export function vocabChange(windows, windowWords, locale) {
  if (!Array.isArray(windows) || windows.length < 2) return null;
  const d = (Number(windows[windows.length - 1].distinct) || 0) - (Number(windows[windows.length - 2].distinct) || 0);
  const arrow = d > 0 ? '↑' : d < 0 ? '↓' : '→';
  return {
    text: `${arrow} ${Math.abs(d)} vs previous ${Number(windowWords || 0).toLocaleString(locale)} words`,
    kind: d > 0 ? 'good' : d < 0 ? 'bad' : 'steady',
  };
}

// The items whose time (seconds) lies within `days` days before now; 0 keeps all.
export function inRange(items, days, nowSec, timeOf) {
  if (!days) return items.slice();
  return items.filter((item) => timeOf(item) >= nowSec - days * 86400);
}

// The indices that get a date label: all up to 8, else the first, the last and every
// multiple of ceil(n / 6).
export function labelIndices(n) {
  const step = Math.ceil(n / 6);
  return Array.from({ length: n }, (_, i) => i).filter((i) => n <= 8 || i === 0 || i === n - 1 || i % step === 0);
}

export function countText(n, one, many, locale) {
  return `${Number(n).toLocaleString(locale)} ${plural(Number(n), one, many)}`;
}

// "{n}k" from 1,000 on, else the number.
export function thousandsText(n) {
  return n >= 1000 ? `${Math.round(n / 1000)}k` : String(n);
}

// Whether the page should ask for an analysis now.
export function autoRunDue({ running, newWords, shown, today }) {
  if (running) return false;
  if (newWords >= COACH_BIG_BATCH) return true;
  if (!shown) return false;
  const shownDay = dayKey(new Date((Number(shown.generated_at_unix) || 0) * 1000));
  return shownDay !== today && newWords >= COACH_OTHER_DAY_WORDS;
}

// The learned words from their stored text; anything unreadable is an empty set.
export function parseLearned(text) {
  try {
    const list = JSON.parse(text ?? '[]');
    return new Set(Array.isArray(list) ? list.filter((w) => typeof w === 'string') : []);
  } catch {
    return new Set();
  }
}
