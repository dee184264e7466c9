// Insights: lifetime cards, the last 14 days, the 12-week heatmap and the achievements
// grid; and the seen set with the "Achievement unlocked" toasts, which run on every Home
// refresh whether or not the view is shown.
import { api } from '../shared/api.js';
import { wordsPerMinute, formatTalkTime, dayKey } from './format.js';
import { ACHIEVEMENTS, insightTotals, achievementStats, isUnlocked, achievementGrid, dayWords, lastFourteenDays, heatmapWeeks, heatLevel, wordCountText } from './insights_rules.js';
import { showToast, el, toastIcon } from './dom.js';
import { readHistory } from './records.js';

// The ids already announced, in the order they were added; it only grows.
const seenAchievements = { ids: new Set(), start: null };

function saveSeenAchievements() {
  return api.saveSeenAchievements([...seenAchievements.ids]).catch(() => {});
}

// Once per page load; later calls wait for the same work.
export function seenSetStart(list, totals) {
  seenAchievements.start ??= (async () => {
    let stored;
    try {
      stored = await api.getSeenAchievements();
    } catch {
      return;
    }
    if (Array.isArray(stored) && stored.length > 0) {
      for (const id of stored) seenAchievements.ids.add(String(id));
      return;
    }
    // First sight: what is unlocked already is taken as known, without a toast.
    const stats = achievementStats(list, totals);
    for (const a of ACHIEVEMENTS) if (isUnlocked(a, stats)) seenAchievements.ids.add(a.id);
    await saveSeenAchievements();
  })();
  return seenAchievements.start;
}

// Newly unlocked achievements are added, saved and toasted 600 ms apart; `before`
// runs with each one just ahead of its toast.
function announceUnlocked(fresh, before = () => {}) {
  if (fresh.length === 0) return;
  for (const a of fresh) seenAchievements.ids.add(a.id);
  saveSeenAchievements();
  fresh.forEach((a, i) =>
    setTimeout(() => {
      before(a);
      showToast(`Achievement unlocked: ${a.title}`, a.icon);
    }, i * 600),
  );
}

// Those newly unlocked, in table order.
export async function unlockCheck(list, totals) {
  const stats = achievementStats(list, totals);
  announceUnlocked(ACHIEVEMENTS.filter((a) => isUnlocked(a, stats) && !seenAchievements.ids.has(a.id)));
}

export async function loadInsights() {
  const { list, totals } = await readHistory();
  let rows = [];
  try {
    rows = await api.dailyStats();
  } catch {
    rows = [];
  }
  const today = new Date();
  drawInsightCards(insightTotals(list, totals));
  const words = dayWords(rows, list);
  drawDailyBars(lastFourteenDays(today, words));
  drawHeatmap(today, words);
  drawAchievements(achievementStats(list, totals));
}

function drawInsightCards({ words, duration, count }) {
  document.getElementById('iWpm').textContent = String(wordsPerMinute(words, duration));
  document.getElementById('iTotalWords').textContent = words.toLocaleString();
  document.getElementById('iTotalSessions').textContent = `across ${count.toLocaleString()} transcripts`;
  document.getElementById('iTalkTime').textContent = formatTalkTime(duration);
  document.getElementById('iTranscripts').textContent = count.toLocaleString();
}

function drawDailyBars(days) {
  const bars = document.getElementById('dailyBars');
  bars.replaceChildren();
  for (const day of days) {
    const column = el('div', 'day-col');
    column.title = `${day.date.toLocaleDateString()}: ${wordCountText(day.words)}`;
    // The tooltip is the day's figure; a screen reader reads it as the column's name.
    column.setAttribute('role', 'img');
    column.setAttribute('aria-label', column.title);
    const area = el('div', 'day-bar-area');
    if (day.height > 0) {
      const bar = el('div', 'day-bar');
      bar.style.height = `${day.height}%`;
      area.append(bar);
    }
    const weekday = day.date.toLocaleDateString(undefined, { weekday: 'short' }).slice(0, 2).toUpperCase();
    column.append(area, el('div', 'day-weekday', weekday), el('div', 'day-num', String(day.date.getDate())));
    bars.append(column);
  }
  const sum = days.reduce((s, d) => s + d.words, 0);
  document.getElementById('iBarsHint').textContent = `${wordCountText(sum)} in 14 days`;
}

function drawHeatmap(today, words) {
  const grid = document.getElementById('heatmap');
  grid.replaceChildren();
  const todayKey = dayKey(today);
  for (const week of heatmapWeeks(today)) {
    const column = el('div', 'heat-week');
    for (const date of week) {
      const key = dayKey(date);
      // Days after today are drawn empty.
      const n = key > todayKey ? 0 : words.get(key) ?? 0;
      const cell = el('div', `heat-cell l${heatLevel(n)}`);
      cell.dataset.date = key;
      cell.title = `${date.toLocaleDateString()}: ${n} words`;
      cell.setAttribute('role', 'img');
      cell.setAttribute('aria-label', cell.title);
      column.append(cell);
    }
    grid.append(column);
  }
}

function drawAchievements(stats) {
  const grid = document.getElementById('achievementsGrid');
  grid.replaceChildren();
  const entries = achievementGrid(stats);
  const unlocked = entries.filter((a) => a.unlocked).length;
  document.getElementById('achievementsProgress').textContent = `${unlocked} / ${ACHIEVEMENTS.length} unlocked`;
  const fresh = [];
  const cards = new Map();
  for (const a of entries) {
    const card = el('div', a.unlocked ? 'achievement unlocked' : 'achievement locked');
    card.dataset.id = a.id;
    const tile = el('div', 'achievement-icon');
    const icon = toastIcon(a.icon);
    if (icon) tile.append(icon);
    const bar = el('div', 'achievement-bar');
    const fill = el('div', 'achievement-fill');
    fill.style.width = `${Math.min(100, (a.value / a.target) * 100)}%`;
    bar.append(fill);
    const status = a.unlocked ? 'Unlocked' : `${a.value.toLocaleString()} / ${a.target.toLocaleString()}`;
    const text = el('div', 'achievement-text');
    text.append(el('div', 'achievement-title', a.title), el('div', 'achievement-desc', a.desc), bar,
      el('div', 'achievement-status', status));
    card.append(tile, text);
    grid.append(card);
    if (a.unlocked && !seenAchievements.ids.has(a.id)) {
      fresh.push(a);
      cards.set(a.id, card);
    }
  }
  announceUnlocked(fresh, (a) => celebrate(cards.get(a.id)));
}

const SPARKLE_COLOURS = ['#fbbf24', '#fb7185', '#a78bfa', '#34d399', '#60a5fa'];

function celebrate(card) {
  card.classList.add('achievement-celebrate');
  for (let i = 0; i < 12; i += 1) {
    const spark = el('span', 'sparkle');
    spark.style.background = SPARKLE_COLOURS[i % SPARKLE_COLOURS.length];
    spark.style.setProperty('--dx', `${(Math.random() - 0.5) * 120}px`);
    spark.style.setProperty('--dy', `${(Math.random() - 0.5) * 120}px`);
    spark.style.animationDelay = `${Math.random() * 200}ms`;
    card.append(spark);
    setTimeout(() => spark.remove(), 900);
  }
}
