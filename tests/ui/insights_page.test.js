// The Insights view and the achievement bookkeeping of every Home refresh, in headless
// chromium against the page host's real history and achievement commands.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser } from './harness/browser.js';
import { BUILD_DIR } from './harness/page_host.js';
import { mainWindow, historyFile, waitFor, capture, settled } from './harness/main_window.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const commandsNamed = async (host, name) => (await host.state()).commands.filter((c) => c.cmd === name);
const toastTexts = (page) => page.$$eval('#toastStack .toast', (ts) => ts.map((t) => t.textContent));
const PWNED = '<img src=x onerror="window.__pwned=1">';

// Entries at noon of the given days before today, newest first.
function entriesOnDays(days) {
  const now = new Date();
  return days.map(([daysAgo, words], k) => ({
    id: days.length - k,
    timestamp_unix_ms: new Date(now.getFullYear(), now.getMonth(), now.getDate() - daysAgo, 12).getTime(),
    duration_ms: 5_400,
    word_count: words,
    text: k === 0 ? PWNED : `Entry ${k}`,
  }));
}

const pad = (n) => String(n).padStart(2, '0');
const keyDaysAgo = (k) => {
  const now = new Date();
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() - k);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};

test('the first sight stores the twelve unlocked ids without a toast', async (t) => {
  const list = entriesOnDays([0, 1, 2, 3, 4, 5, 6].map((k) => [k, 10]));
  const { page, host, data } = await mainWindow(t, browser, {
    history: historyFile(list, { count: 100, words: 100_000, duration_ms: 18_000_000 }),
  });
  await waitFor(async () => (await commandsNamed(host, 'cmd_save_seen_achievements')).length === 1, 'the save');
  const want = ['t1', 't10', 't100', 'w1k', 'w10k', 'w50k', 'w100k', 'tm10', 'tm60', 'tm300', 's3', 's7'];
  assert.deepEqual((await commandsNamed(host, 'cmd_save_seen_achievements'))[0].args, { ids: want });
  assert.deepEqual(JSON.parse(readFileSync(join(data, 'achievements.json'), 'utf8')), want);
  await settled(page);  // a toast would follow its save at once
  assert.deepEqual(await toastTexts(page), []);

  // Entering Insights announces nothing either: every unlocked id is already seen.
  await page.click('.nav-item[data-view="insights"]');
  await waitFor(async () => (await page.textContent('#achievementsProgress')) === '12 / 27 unlocked', 'the progress');
  await settled(page);  // a toast would follow its save at once
  assert.deepEqual(await toastTexts(page), []);
  assert.equal((await commandsNamed(host, 'cmd_save_seen_achievements')).length, 1);
});

test('a user without achievements stores the empty list again on each page load', async (t) => {
  const { host } = await mainWindow(t, browser);
  await waitFor(async () => (await commandsNamed(host, 'cmd_save_seen_achievements')).length === 1, 'the save');
  assert.deepEqual((await commandsNamed(host, 'cmd_save_seen_achievements'))[0].args, { ids: [] });
});

test('three new unlocks toast at 0, 600 and 1,200 ms in table order and are stored', async (t) => {
  const list = entriesOnDays(Array.from({ length: 10 }, () => [0, 100]));
  const start = Date.now();
  const { page, host, data } = await mainWindow(t, browser, {
    history: historyFile(list, { count: 10, words: 1000, duration_ms: 600_000 }),
    files: { 'achievements.json': '["t1"]' },
    beforeGoto: async (context) => {
      await context.clock.install({ time: start });
      await context.clock.pauseAt(start + 1000);
    },
  });
  await waitFor(async () => (await commandsNamed(host, 'cmd_save_seen_achievements')).length === 1, 'the save');
  assert.deepEqual(JSON.parse(readFileSync(join(data, 'achievements.json'), 'utf8')), ['t1', 't10', 'w1k', 'tm10']);
  assert.deepEqual(await toastTexts(page), []);
  const steps = [
    [1, ['Achievement unlocked: Getting Started']],
    [598, ['Achievement unlocked: Getting Started']],
    [2, ['Achievement unlocked: Getting Started', 'Achievement unlocked: Wordsmith']],
    [600, ['Achievement unlocked: Getting Started', 'Achievement unlocked: Wordsmith', 'Achievement unlocked: Quick Chat']],
  ];
  for (const [ms, want] of steps) {
    await page.clock.runFor(ms);
    assert.deepEqual(await toastTexts(page), want, `after ${ms} more ms`);
  }
  assert.equal(await page.$$eval('#toastStack .toast svg', (s) => s.length), 3);
});

test('the cards, 14 bars, heatmap levels and the grid from the history', async (t) => {
  const list = entriesOnDays([[0, 2501], [1, 301], [2, 300], [5, 1]]);
  const { page, errors } = await mainWindow(t, browser, {
    history: historyFile(list, { count: 4, words: 3103, duration_ms: 4 * 5_400 }),
  });
  await page.click('.nav-item[data-view="insights"]');
  await waitFor(async () => (await page.textContent('#achievementsProgress')) === '3 / 27 unlocked', 'the grid');
  const text = (id) => page.textContent(`#${id}`);
  assert.deepEqual(
    [await text('iWpm'), await text('iTotalWords'), await text('iTotalSessions'), await text('iTalkTime'), await text('iTranscripts')],
    [String(Math.round(3103 / (21_600 / 60_000))), '3,103', 'across 4 transcripts', '0:21', '4'],
  );
  assert.equal(await text('iBarsHint'), '3,103 words in 14 days');
  const bars = await page.$$eval('#dailyBars .day-col', (cols) => cols.map((c) => ({ h: c.querySelector('.day-bar')?.style.height ?? null, tip: c.title })));
  assert.equal(bars.length, 14);
  assert.deepEqual(bars.map((b) => b.h), [null, null, null, null, null, null, null, null, '4%', null, null, '12%', '12%', '100%']);
  assert.match(bars[13].tip, /: 2,501 words$/);
  assert.match(bars[8].tip, /: 1 word$/);

  const level = (k) => page.$eval(`#heatmap .heat-cell[data-date="${keyDaysAgo(k)}"]`, (c) => c.className);
  assert.deepEqual([await level(0), await level(1), await level(2), await level(5), await level(3)],
    ['heat-cell l4', 'heat-cell l2', 'heat-cell l1', 'heat-cell l1', 'heat-cell l0']);
  assert.equal(await page.$$eval('#heatmap .heat-week', (w) => w.length), 12);
  assert.equal(await page.$$eval('#heatmap .heat-cell', (c) => c.length), 84);

  const cards = await page.$$eval('#achievementsGrid .achievement', (cs) => cs.map((c) => [c.dataset.id, c.className, c.querySelector('.achievement-status').textContent]));
  assert.equal(cards.length, 27);
  assert.deepEqual(cards.slice(0, 4), [
    ['t1', 'achievement unlocked', 'Unlocked'],
    ['w1k', 'achievement unlocked', 'Unlocked'],
    ['s3', 'achievement unlocked', 'Unlocked'],
    ['s7', 'achievement locked', '3 / 7'],
  ]);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(errors, []);
});

test('screenshots of Insights with data in both themes', async (t) => {
  const days = [];
  for (let k = 0; k < 80; k += 1) if (k % 5 !== 3) days.push([k, [120, 450, 1400, 3000, 60][k % 5]]);
  const list = entriesOnDays(days);
  const dir = join(BUILD_DIR, 'ui');
  mkdirSync(dir, { recursive: true });
  for (const theme of ['light', 'dark']) {
    const { page } = await mainWindow(t, browser, {
      history: historyFile(list, { count: 240, words: 61_500, duration_ms: 7_300_000 }),
      settings: { theme },
      files: { 'achievements.json': '["t1","t10","t100"]' },
    });
    await waitFor(() => page.evaluate((v) => document.documentElement.dataset.theme === v, theme), 'the theme');
    await page.click('.nav-item[data-view="insights"]');
    await waitFor(async () => /unlocked$/.test(await page.textContent('#achievementsProgress')), 'the grid');
    await settled(page);
    const file = join(dir, `insights-${theme}.png`);
    await capture(t, page, file, { fullPage: false });
    await page.$eval('.main', (m) => m.scrollTo(0, m.scrollHeight));
    const lower = join(dir, `insights-${theme}-achievements.png`);
    await capture(t, page, lower);
  }
});
