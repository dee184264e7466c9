// The Insights rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ACHIEVEMENTS,
  insightTotals,
  achievementStats,
  achievementGrid,
  longestStreak,
  dayWords,
  lastFourteenDays,
  heatmapWeeks,
  heatLevel,
  wordCountText,
} from '../../pages/history/insights_rules.js';
import { dayKey } from '../../pages/history/format.js';

const entry = (when, words, extra = {}) => ({ id: 1, timestamp_unix_ms: when.getTime(), duration_ms: 1000, word_count: words, text: 'x', error: null, ...extra });

test('heat levels: 0, up to 300, up to 1,000, up to 2,500, above', () => {
  const cases = [[0, 0], [1, 1], [300, 1], [301, 2], [1000, 2], [1001, 3], [2500, 3], [2501, 4], [90_000, 4]];
  for (const [words, level] of cases) assert.equal(heatLevel(words), level, String(words));
});

test('the table has 27 achievements with distinct ids, each a known metric', () => {
  assert.equal(ACHIEVEMENTS.length, 27);
  assert.equal(new Set(ACHIEVEMENTS.map((a) => a.id)).size, 27);
  for (const a of ACHIEVEMENTS) assert.ok(['transcripts', 'words', 'totalSec', 'longestStreak'].includes(a.metric), a.id);
  assert.deepEqual(ACHIEVEMENTS.find((a) => a.id === 'tm60'), { id: 'tm60', title: 'Conversationalist', desc: '1 hour total', icon: 'clock', metric: 'totalSec', target: 3600 });
});

test('totals come from the lifetime totals when present, else from the error-free entries', () => {
  const list = [entry(new Date(2025, 2, 1), 10), entry(new Date(2025, 2, 1), 99, { error: 'boom', duration_ms: 5000 }), entry(new Date(2025, 2, 2), 5)];
  assert.deepEqual(insightTotals(list, null), { words: 15, duration: 2000, count: 2 });
  assert.deepEqual(insightTotals(list, { count: 700, words: 90_000, duration_ms: 3_600_500 }), { words: 90_000, duration: 3_600_500, count: 700 });
  // The streak sees only kept entries while the counts come from the totals.
  const stats = achievementStats(list, { count: 700, words: 90_000, duration_ms: 3_600_500 });
  assert.deepEqual(stats, { transcripts: 700, words: 90_000, totalSec: 3600, longestStreak: 2 });
});

test('the streak counts calendar days, also across the clock changes', () => {
  const zone = process.env.TZ;
  try {
    for (const tz of ['Europe/Berlin', 'America/New_York', 'Australia/Lord_Howe']) {
      process.env.TZ = tz;
      for (const [y, m, d] of [[2025, 2, 15], [2025, 9, 15]]) {
        // 30 days from mid-March or mid-October, one dictation each at 00:30 local time.
        const list = Array.from({ length: 30 }, (_, i) => entry(new Date(y, m, d + i, 0, 30), 3));
        assert.equal(achievementStats(list, null).longestStreak, 30, `${tz} ${y}-${m + 1}`);
        assert.ok(achievementGrid(achievementStats(list, null)).find((a) => a.id === 's30').unlocked);
      }
    }
  } finally {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  }
  const cases = [
    [[], 0],
    [['2025-03-01'], 1],
    [['2025-03-01', '2025-03-03', '2025-03-04', '2025-03-04'], 2],
    [['2024-12-31', '2025-01-01', '2025-01-02', '2025-02-28', '2025-03-01'], 3],
    [['2024-02-28', '2024-02-29', '2024-03-01'], 3],
  ];
  for (const [keys, want] of cases) assert.equal(longestStreak(keys), want, keys.join(' '));
});

test('the grid sorts by progress, unlocked first, ties in table order', () => {
  const grid = achievementGrid({ transcripts: 10, words: 500, totalSec: 300, longestStreak: 0 });
  assert.deepEqual(grid.slice(0, 4).map((a) => a.id), ['t1', 't10', 'w1k', 'tm10']);
  assert.deepEqual(grid.filter((a) => a.unlocked).map((a) => a.id), ['t1', 't10']);
  // The four at 0 keep table order at the end.
  assert.deepEqual(grid.slice(-5).map((a) => a.id), ['s3', 's7', 's14', 's30', 's100']);
});

test('the last 14 days: oldest first, a small day still 4 % high, none at 0', () => {
  const today = new Date(2025, 2, 10, 15, 0);
  const words = dayWords([], [entry(new Date(2025, 2, 10, 9), 1000), entry(new Date(2025, 2, 1, 9), 1), entry(new Date(2025, 1, 20), 50)]);
  const days = lastFourteenDays(today, words);
  assert.equal(days.length, 14);
  assert.equal(days[0].key, '2025-02-25');
  assert.equal(days[13].key, '2025-03-10');
  assert.deepEqual(days.filter((d) => d.words > 0).map((d) => [d.key, d.height]), [['2025-03-01', 4], ['2025-03-10', 100]]);
  assert.equal(days.filter((d) => d.height === 0).length, 12);
  // The daily statistics win over the entries when there are any rows.
  assert.deepEqual([...dayWords([{ date: '2025-03-01', words: 7 }], [entry(today, 3)])], [['2025-03-01', 7]]);
  assert.equal(wordCountText(1), '1 word');
  assert.equal(wordCountText(0), '0 words');
});

test('the heatmap covers twelve weeks from the Sunday eleven weeks before this one', () => {
  const today = new Date(2025, 2, 12); // a Wednesday
  const weeks = heatmapWeeks(today);
  assert.equal(weeks.length, 12);
  assert.ok(weeks.every((w) => w.length === 7 && w[0].getDay() === 0 && w[6].getDay() === 6));
  assert.equal(dayKey(weeks[0][0]), '2024-12-22');
  assert.equal(dayKey(weeks[11][3]), '2025-03-12');
  assert.equal(dayKey(weeks[11][6]), '2025-03-15');
});
