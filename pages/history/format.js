// Pure helpers of the main window: texts, numbers, times and keys. No DOM here, so
// node can test them directly.

// Text made safe for markup. The ampersand goes first, so references already in the
// text are escaped again and show literally.
export function escapeHtml(text) {
  return String(text ?? '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

const PUNCTUATION_LABELS = {
  Backslash: '\\',
  Slash: '/',
  Semicolon: ';',
  Quote: "'",
  Comma: ',',
  Period: '.',
  Backquote: '`',
  Minus: '-',
  Equal: '=',
  BracketLeft: '[',
  BracketRight: ']',
};

// Whether the page runs on a Windows desktop, from the web view's user agent. Words that
// only fit Windows are shown there alone.
export function runsOnWindows(userAgent = globalThis.navigator?.userAgent) {
  return /\bWindows\b/.test(String(userAgent ?? ''));
}

// The autostart box's text for the desktop.
export function autostartText(windows = runsOnWindows()) {
  return windows ? 'Launch Quorbel automatically when Windows starts' : 'Launch Quorbel automatically when you log in';
}

// "Ctrl+Shift+KeyK" shown as "Ctrl + Shift + K"; the parts keep their stored order. The
// stored "Win" is the logo key, which other desktops call "Super".
export function hotkeyLabel(combo, windows = runsOnWindows()) {
  return String(combo ?? '')
    .split('+')
    .map((part) => {
      if (part.startsWith('Key')) return part.slice(3);
      if (part.startsWith('Digit')) return part.slice(5);
      if (part === 'Win' && !windows) return 'Super';
      return PUNCTUATION_LABELS[part] ?? part;
    })
    .join(' + ');
}

// The text cut to `max` characters with "…" appended when it is longer.
export function truncate(text, max) {
  const s = String(text ?? '');
  return s.length > max ? `${s.slice(0, max)}…` : s;
}

function pad2(n) {
  return String(n).padStart(2, '0');
}

// Under 1,000 the integer; from 1,000 on thousands with one decimal, halves up, and "K".
export function formatTotalWords(words) {
  const n = Number(words) || 0;
  if (n < 1000) return String(n);
  return `${(Math.round(n / 100) / 10).toFixed(1)}K`;
}

// h:mm:ss from an hour on, else m:ss.
export function formatTalkTime(durationMs) {
  const s = Math.floor((Number(durationMs) || 0) / 1000);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  if (h > 0) return `${h}:${pad2(m)}:${pad2(s % 60)}`;
  return `${m}:${pad2(s % 60)}`;
}

// "1:05" from a minute on, else "5s".
export function formatEntryDuration(durationMs) {
  const s = Math.floor((Number(durationMs) || 0) / 1000);
  const m = Math.floor(s / 60);
  return m > 0 ? `${m}:${pad2(s % 60)}` : `${s}s`;
}

// A rate per 1,000 words: one decimal below 10, none from 10 on.
export function formatFillerRate(rate) {
  return rate >= 10 ? String(Math.round(rate)) : rate.toFixed(1);
}

// Words per minute, halves up; 0 without any recorded time.
export function wordsPerMinute(words, durationMs) {
  const minutes = durationMs / 60000;
  return minutes > 0 ? Math.floor(words / minutes + 0.5) : 0;
}

// The local calendar date as YYYY-MM-DD.
export function dayKey(date) {
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

// "TODAY", "YESTERDAY", else the long weekday, short month and day in upper case.
export function dayLabel(date, now, locale) {
  const key = dayKey(date);
  if (key === dayKey(now)) return 'TODAY';
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (key === dayKey(yesterday)) return 'YESTERDAY';
  return date.toLocaleDateString(locale, { weekday: 'long', month: 'short', day: 'numeric' }).toUpperCase();
}

// Two-digit hour and minute in the page's locale.
export function entryTime(date, locale) {
  return date.toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit' });
}

export function greetingFor(hour) {
  if (hour < 5) return 'Working late';
  if (hour < 12) return 'Good morning';
  if (hour < 17) return 'Good afternoon';
  if (hour < 22) return 'Good evening';
  return 'Welcome back';
}

export function isFailedEntry(entry) {
  return typeof entry?.error === 'string' && entry.error !== '';
}

// Lifetime words and time: the totals when there are any, else summed over the
// error-free entries the list still holds.
export function homeStats(list, totals) {
  let words = totals?.words;
  let duration = totals?.duration_ms;
  if (!totals) {
    const ok = list.filter((e) => !isFailedEntry(e));
    words = ok.reduce((sum, e) => sum + (Number(e.word_count) || 0), 0);
    duration = ok.reduce((sum, e) => sum + (Number(e.duration_ms) || 0), 0);
  }
  words = Number(words) || 0;
  duration = Number(duration) || 0;
  return { words, duration, wpm: wordsPerMinute(words, duration) };
}

// What changes the drawn list: each shown entry's id, time and failed state, and the
// remainder behind the Show more button.
export function rebuildKey(shown, remainder) {
  const parts = shown.map((e) => `${e.id}:${e.timestamp_unix_ms}:${isFailedEntry(e) ? 1 : 0}`);
  parts.push(String(remainder));
  return parts.join('|');
}

// "Show 20 more (25 remaining)" / "Show 5 more".
export function showMoreLabel(remainder) {
  const c = Math.min(20, remainder);
  return remainder > c ? `Show ${c} more (${remainder} remaining)` : `Show ${c} more`;
}

const BULLET = /^[-*•]\s+/u;

// A summary text as its narrative paragraph and its bullets. Plain lines after the
// first bullet are dropped.
export function daySummaryParts(text) {
  const narrative = [];
  const bullets = [];
  for (const raw of String(text ?? '').split('\n')) {
    const line = raw.trim();
    if (!line) continue;
    const bullet = BULLET.exec(line);
    if (bullet) {
      bullets.push(line.slice(bullet[0].length));
    } else if (bullets.length === 0) {
      narrative.push(line);
    }
  }
  return { paragraph: narrative.join(' '), bullets };
}

// A word's rate per 1,000 words in one timeline point.
export function fillerRate(point, word) {
  const words = Number(point?.words) || 0;
  if (words === 0) return 0;
  const found = (point.counts ?? []).find((c) => c.word === word);
  return ((found ? Number(found.count) || 0 : 0) / words) * 1000;
}

// The trend mark against the previous window, or null for none.
export function fillerTrend(latestRate, previousRate) {
  if (previousRate === undefined || previousRate === null || previousRate === 0) return null;
  const n = Math.round(((latestRate - previousRate) / previousRate) * 100);
  if (Math.abs(n) < 3) return { text: '—', kind: 'same', title: 'About the same as the previous 2,000 words' };
  if (n < 0) return { text: `▼ ${Math.abs(n)}%`, kind: 'down', title: 'vs your previous 2,000 words' };
  return { text: `▲ ${n}%`, kind: 'up', title: 'vs your previous 2,000 words' };
}

// The file name of a path, Windows or POSIX.
export function fileNameOf(path) {
  const s = String(path ?? '');
  return s.slice(Math.max(s.lastIndexOf('\\'), s.lastIndexOf('/')) + 1);
}

// One leading "v" or "V" off, then white space trimmed.
export function normalizeVersion(text) {
  return String(text ?? '').replace(/^[vV]/, '').trim();
}

// Part by part from the left, each read from its leading digits (none counts 0).
export function isNewerVersion(a, b) {
  const pa = String(a ?? '').split('.');
  const pb = String(b ?? '').split('.');
  const num = (p) => {
    const m = /^\d+/.exec(p ?? '');
    return m ? parseInt(m[0], 10) : 0;
  };
  for (let i = 0; i < Math.max(pa.length, pb.length); i += 1) {
    const x = num(pa[i]);
    const y = num(pb[i]);
    if (x !== y) return x > y;
  }
  return false;
}

const CAPTURE_KEYS = new Set([
  'PageUp', 'PageDown', 'Home', 'End', 'Insert', 'Delete', 'Pause', 'ScrollLock', 'Space', 'Tab', 'Enter',
  ...Array.from({ length: 12 }, (_, i) => `F${i + 1}`),
  ...Object.keys(PUNCTUATION_LABELS),
  ...Array.from({ length: 26 }, (_, i) => `Key${String.fromCharCode(65 + i)}`),
  ...Array.from({ length: 10 }, (_, i) => `Digit${i}`),
]);

// What a key-down means while a hotkey is captured: {cancel}, {ignore}, or {combo}.
export function captureKey({ code, ctrlKey, shiftKey, altKey, metaKey }) {
  if (code === 'Escape') return { cancel: true };
  if (/^(Control|Shift|Alt|Meta)/.test(code) || code === 'OSLeft' || code === 'OSRight') return { ignore: true };
  if (!CAPTURE_KEYS.has(code)) return { ignore: true };
  const parts = [];
  if (ctrlKey) parts.push('Ctrl');
  if (shiftKey) parts.push('Shift');
  if (altKey) parts.push('Alt');
  if (metaKey) parts.push('Win');
  parts.push(code);
  return { combo: parts.join('+') };
}
