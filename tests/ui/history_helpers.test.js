// The main window's pure helpers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  escapeHtml,
  hotkeyLabel,
  runsOnWindows,
  autostartText,
  truncate,
  formatTotalWords,
  formatTalkTime,
  formatEntryDuration,
  formatFillerRate,
  wordsPerMinute,
  dayLabel,
  greetingFor,
  homeStats,
  showMoreLabel,
  daySummaryParts,
  fillerRate,
  fillerTrend,
} from '../../pages/history/format.js';

test('escapeHtml escapes the ampersand first, then the markup characters', () => {
  const cases = [
    ['<img src=x onerror="a()">', '&lt;img src=x onerror=&quot;a()&quot;&gt;'],
    ['&amp; stays visible', '&amp;amp; stays visible'],
    ["it's", 'it&#39;s'],
    ['', ''],
  ];
  for (const [input, want] of cases) assert.equal(escapeHtml(input), want, input);
});

test('hotkeyLabel drops Key and Digit, shows punctuation codes as characters, keeps order', () => {
  const cases = [
    ['Ctrl+Shift+KeyK', 'Ctrl + Shift + K'],
    ['PageUp', 'PageUp'],
    ['Alt+Digit1', 'Alt + 1'],
    ['Ctrl+Shift+Alt+Win+Backquote', 'Ctrl + Shift + Alt + Win + `'],
    ['Win+Backslash', 'Win + \\'],
    ['Ctrl+BracketLeft', 'Ctrl + ['],
    ['Shift+Quote', "Shift + '"],
    ['F5', 'F5'],
    ['Ctrl+Space', 'Ctrl + Space'],
  ];
  for (const [combo, want] of cases) assert.equal(hotkeyLabel(combo, true), want, combo);
});

test('off Windows the logo key and the autostart box use that desktop\'s words; the stored form stays', () => {
  const agents = [
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.0 Safari/605.1.15', false],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 Edg/120.0', true],
    [undefined, false],
  ];
  for (const [agent, windows] of agents) assert.equal(runsOnWindows(agent), windows, String(agent));
  assert.equal(hotkeyLabel('Ctrl+Win+KeyK', false), 'Ctrl + Super + K');
  assert.equal(hotkeyLabel('Windows+KeyK', false), 'Windows + K');  // only the stored logo-key name
  assert.equal(autostartText(false), 'Launch Quorbel automatically when you log in');
  assert.equal(autostartText(true), 'Launch Quorbel automatically when Windows starts');
});

test('number and time formats of the statistics and the rows', () => {
  const words = [[0, '0'], [999, '999'], [1000, '1.0K'], [1050, '1.1K'], [12_345, '12.3K'], [1_234_567, '1234.6K']];
  for (const [n, want] of words) assert.equal(formatTotalWords(n), want, `words ${n}`);
  const talk = [[0, '0:00'], [59_999, '0:59'], [61_000, '1:01'], [3_599_999, '59:59'], [3_600_000, '1:00:00'], [36_061_000, '10:01:01']];
  for (const [ms, want] of talk) assert.equal(formatTalkTime(ms), want, `talk ${ms}`);
  const entry = [[0, '0s'], [5_400, '5s'], [59_999, '59s'], [65_000, '1:05'], [600_000, '10:00']];
  for (const [ms, want] of entry) assert.equal(formatEntryDuration(ms), want, `entry ${ms}`);
  const rates = [[0, '0.0'], [1.25, '1.3'], [9.94, '9.9'], [10, '10'], [12.6, '13']];
  for (const [r, want] of rates) assert.equal(formatFillerRate(r), want, `rate ${r}`);
  assert.equal(wordsPerMinute(100, 0), 0);
  assert.equal(wordsPerMinute(3, 120_000), 2);  // 1.5 rounds up
  assert.equal(wordsPerMinute(12_345, 3_600_000), 206);
});

test('statistics use the totals, else sum the error-free entries', () => {
  const list = [
    { id: 3, word_count: 10, duration_ms: 60_000, error: null },
    { id: 2, word_count: 99, duration_ms: 99_000, error: 'not signed in' },
    { id: 1, word_count: 20, duration_ms: 60_000, error: '' },
  ];
  assert.deepEqual(homeStats(list, null), { words: 30, duration: 120_000, wpm: 15 });
  assert.deepEqual(homeStats(list, { count: 5, words: 12_345, duration_ms: 3_600_000 }), {
    words: 12_345,
    duration: 3_600_000,
    wpm: 206,
  });
  assert.deepEqual(homeStats([], { count: 0, words: 0, duration_ms: 0 }), { words: 0, duration: 0, wpm: 0 });
});

test('day labels, greetings and the Show more label', () => {
  const now = new Date(2026, 0, 6, 0, 1);
  assert.equal(dayLabel(new Date(2026, 0, 6, 0, 1), now, 'en-US'), 'TODAY');
  assert.equal(dayLabel(new Date(2026, 0, 5, 23, 59), now, 'en-US'), 'YESTERDAY');
  assert.equal(dayLabel(new Date(2026, 0, 5, 23, 59), new Date(2026, 0, 5, 23, 59), 'en-US'), 'TODAY');
  assert.equal(dayLabel(new Date(2026, 0, 4, 12), now, 'en-US'), 'SUNDAY, JAN 4');
  const hours = [[0, 'Working late'], [4, 'Working late'], [5, 'Good morning'], [11, 'Good morning'], [12, 'Good afternoon'], [16, 'Good afternoon'], [17, 'Good evening'], [21, 'Good evening'], [22, 'Welcome back'], [23, 'Welcome back']];
  for (const [h, want] of hours) assert.equal(greetingFor(h), want, `hour ${h}`);
  assert.equal(showMoreLabel(1), 'Show 1 more');
  assert.equal(showMoreLabel(20), 'Show 20 more');
  assert.equal(showMoreLabel(25), 'Show 20 more (25 remaining)');
  assert.equal(truncate('x'.repeat(80), 80), 'x'.repeat(80));
  assert.equal(truncate('x'.repeat(81), 80), `${'x'.repeat(80)}…`);
});

test('a day summary is one paragraph of the lines before the first bullet, then the bullets', () => {
  const cases = [
    {
      text: 'A calm day.\n\n- Wrote the plan\n-   Called Ana\nTrailing line',
      want: { paragraph: 'A calm day.', bullets: ['Wrote the plan', 'Called Ana'] },
    },
    { text: '  First\nsecond  \n* star\n• dot', want: { paragraph: 'First second', bullets: ['star', 'dot'] } },
    { text: '-dash directly\n-\tTabbed', want: { paragraph: '-dash directly', bullets: ['Tabbed'] } },
    { text: '', want: { paragraph: '', bullets: [] } },
  ];
  for (const c of cases) assert.deepEqual(daySummaryParts(c.text), c.want, JSON.stringify(c.text));
});

test('filler rates per 1,000 words and the trend against the previous window', () => {
  const point = { words: 2000, counts: [{ word: 'um', count: 5 }] };
  assert.equal(fillerRate(point, 'um'), 2.5);
  assert.equal(fillerRate(point, 'uh'), 0);
  assert.equal(fillerRate({ words: 0, counts: [{ word: 'um', count: 1 }] }, 'um'), 0);
  const cases = [
    { latest: 2, previous: 0, want: null },
    { latest: 2, previous: undefined, want: null },
    { latest: 1.02, previous: 1, want: { text: '—', kind: 'same', title: 'About the same as the previous 2,000 words' } },
    { latest: 1.03, previous: 1, want: { text: '▲ 3%', kind: 'up', title: 'vs your previous 2,000 words' } },
    { latest: 0.97, previous: 1, want: { text: '▼ 3%', kind: 'down', title: 'vs your previous 2,000 words' } },
    { latest: 1, previous: 1.5, want: { text: '▼ 33%', kind: 'down', title: 'vs your previous 2,000 words' } },
  ];
  for (const c of cases) assert.deepEqual(fillerTrend(c.latest, c.previous), c.want, JSON.stringify(c));
});
