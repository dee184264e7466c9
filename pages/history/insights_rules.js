// The Insights rules: lifetime totals, day words, the 14-day bars, the heatmap levels,
// the streak and the 27 achievements. No DOM here, so node can test them.
import { dayKey, isFailedEntry } from './format.js';

// [id, title, desc, icon, metric, target], in the order of the grid's ties and of toasts.
export const ACHIEVEMENTS = [
  ['t1', 'First Words', '1 transcript', 'mic', 'transcripts', 1],
  ['t10', 'Getting Started', '10 transcripts', 'sprout', 'transcripts', 10],
  ['t100', 'Centurion', '100 transcripts', 'hundred', 'transcripts', 100],
  ['t500', 'Devoted Voice', '500 transcripts', 'target', 'transcripts', 500],
  ['t1000', 'Voice Master', '1,000 transcripts', 'trophy', 'transcripts', 1000],
  ['t2500', 'Voice Virtuoso', '2,500 transcripts', 'diamond', 'transcripts', 2500],
  ['t5000', 'Legend', '5,000 transcripts', 'crown', 'transcripts', 5000],
  ['t10000', 'Voice Deity', '10,000 transcripts', 'crown', 'transcripts', 10000],
  ['w1k', 'Wordsmith', '1,000 words', 'pen', 'words', 1000],
  ['w10k', 'Storyteller', '10,000 words', 'book', 'words', 10000],
  ['w50k', 'Novelist', '50,000 words', 'books', 'words', 50000],
  ['w100k', 'Encyclopedia', '100,000 words', 'globe', 'words', 100000],
  ['w250k', 'Lexicographer', '250,000 words', 'books', 'words', 250000],
  ['w500k', 'Half a Million', '500,000 words', 'globe', 'words', 500000],
  ['w1m', 'Millionaire', '1,000,000 words', 'crown', 'words', 1000000],
  // The tm ids count minutes; the targets are seconds.
  ['tm10', 'Quick Chat', '10 min total', 'stopwatch', 'totalSec', 600],
  ['tm60', 'Conversationalist', '1 hour total', 'clock', 'totalSec', 3600],
  ['tm300', 'Marathon Speaker', '5 hours total', 'runner', 'totalSec', 18000],
  ['tm600', 'Ten-Hour Talker', '10 hours total', 'clock', 'totalSec', 36000],
  ['tm1440', 'Day-long Dialog', '24 hours total', 'moon', 'totalSec', 86400],
  ['tm3000', '50-Hour Orator', '50 hours total', 'stopwatch', 'totalSec', 180000],
  ['tm6000', 'Voice Titan', '100 hours total', 'diamond', 'totalSec', 360000],
  ['s3', 'On a Roll', '3-day streak', 'flame', 'longestStreak', 3],
  ['s7', 'Week Warrior', '7-day streak', 'shield', 'longestStreak', 7],
  ['s14', 'Fortnight Force', '14-day streak', 'flame', 'longestStreak', 14],
  ['s30', 'Habitual', '30-day streak', 'calendar', 'longestStreak', 30],
  ['s100', 'Centenarian', '100-day streak', 'diamond', 'longestStreak', 100],
].map(([id, title, desc, icon, metric, target]) => ({ id, title, desc, icon, metric, target }));

// Lifetime words, duration and count: the totals where present, else the kept entries.
export function insightTotals(list, totals) {
  const ok = (list ?? []).filter((e) => !isFailedEntry(e));
  const sum = (key) => ok.reduce((s, e) => s + (Number(e[key]) || 0), 0);
  return {
    words: totals?.words !== undefined && totals?.words !== null ? Number(totals.words) || 0 : sum('word_count'),
    duration: totals?.duration_ms !== undefined && totals?.duration_ms !== null ? Number(totals.duration_ms) || 0 : sum('duration_ms'),
    count: totals?.count !== undefined && totals?.count !== null ? Number(totals.count) || 0 : ok.length,
  };
}

function dateOfKey(key) {
  const [y, m, d] = key.split('-').map(Number);
  return new Date(y, m - 1, d);
}

// The calendar day after a YYYY-MM-DD key; calendar arithmetic, so clock changes do
// not matter.
export function nextDayKey(key) {
  const date = dateOfKey(key);
  return dayKey(new Date(date.getFullYear(), date.getMonth(), date.getDate() + 1));
}

// The longest run of consecutive calendar dates among the keys.
export function longestStreak(keys) {
  const days = [...new Set(keys)].sort();
  let best = 0;
  let run = 0;
  let previous = null;
  for (const day of days) {
    run = previous !== null && nextDayKey(previous) === day ? run + 1 : 1;
    best = Math.max(best, run);
    previous = day;
  }
  return best;
}

export function achievementStats(list, totals) {
  const { words, duration, count } = insightTotals(list, totals);
  const days = (list ?? []).filter((e) => !isFailedEntry(e)).map((e) => dayKey(new Date(Number(e.timestamp_unix_ms) || 0)));
  return { transcripts: count, words, totalSec: Math.floor(duration / 1000), longestStreak: longestStreak(days) };
}

export function isUnlocked(achievement, stats) {
  return (stats[achievement.metric] ?? 0) >= achievement.target;
}

// The achievements by progress, highest first; equal ratios keep the table order.
export function achievementGrid(stats) {
  return ACHIEVEMENTS.map((a, i) => {
    const metric = stats[a.metric] ?? 0;
    return { ...a, value: metric, ratio: Math.min(1, metric / a.target), unlocked: metric >= a.target, order: i };
  }).sort((x, y) => y.ratio - x.ratio || x.order - y.order);
}

// Date key to words: the daily statistics when there are any, else the kept entries.
export function dayWords(rows, list) {
  const map = new Map();
  if (Array.isArray(rows) && rows.length > 0) {
    for (const row of rows) map.set(String(row.date), Number(row.words) || 0);
    return map;
  }
  for (const e of list ?? []) {
    if (isFailedEntry(e)) continue;
    const key = dayKey(new Date(Number(e.timestamp_unix_ms) || 0));
    map.set(key, (map.get(key) ?? 0) + (Number(e.word_count) || 0));
  }
  return map;
}

// The last 14 calendar days, oldest first, with their words and bar heights in per cent
// (0 for a day without words).
export function lastFourteenDays(today, words) {
  const days = [];
  for (let k = 13; k >= 0; k -= 1) {
    const date = new Date(today.getFullYear(), today.getMonth(), today.getDate() - k);
    const key = dayKey(date);
    days.push({ date, key, words: words.get(key) ?? 0 });
  }
  const top = Math.max(1, ...days.map((d) => d.words));
  for (const d of days) d.height = d.words === 0 ? 0 : Math.max(4, Math.round((d.words / top) * 100));
  return days;
}

// The heatmap's 84 days: twelve weeks from Sunday to Saturday, the oldest week first.
export function heatmapWeeks(today) {
  const start = new Date(today.getFullYear(), today.getMonth(), today.getDate() - today.getDay() - 77);
  return Array.from({ length: 12 }, (_, w) =>
    Array.from({ length: 7 }, (_, d) => new Date(start.getFullYear(), start.getMonth(), start.getDate() + 7 * w + d)),
  );
}

export function heatLevel(words) {
  if (words <= 0) return 0;
  if (words <= 300) return 1;
  if (words <= 1000) return 2;
  if (words <= 2500) return 3;
  return 4;
}

// "1 word" for exactly one, else "{n} words", n grouped by the locale.
export function wordCountText(n, locale) {
  return `${n.toLocaleString(locale)} ${n === 1 ? 'word' : 'words'}`;
}
