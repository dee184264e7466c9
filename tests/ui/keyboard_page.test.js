// Every view's main action done with the keyboard alone, in the order Tab reaches the
// controls, and a visible focus ring (3:1 against what lies around it) on every stop.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, openWindow } from './harness/browser.js';
import { startHost } from './harness/page_host.js';
import { mainWindow, historyFile, entries, waitFor, command } from './harness/main_window.js';
import { wikiFiles } from './harness/wiki_files.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const SCRIPT = '/assets/history-CqVzM4QY.js';
const commandsNamed = async (host, name) => (await host.state()).commands.filter((c) => c.cmd === name);

// What has the focus: its id, else its tag, classes and text.
const focusedName = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    if (!e || e === document.body) return 'body';
    return e.id ? `#${e.id}` : `${e.tagName.toLowerCase()}.${[...e.classList].join('.')} "${(e.textContent ?? '').trim().slice(0, 30)}"`;
  });

// Presses Tab until the focused element matches `selector` and returns the stops passed
// on the way; fails with them when it never gets there.
async function tabTo(page, selector, max = 80) {
  const path = [];
  for (let i = 0; i < max; i += 1) {
    await page.keyboard.press('Tab');
    if (await page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector)) return path;
    path.push(await focusedName(page));
  }
  assert.fail(`Tab never reached ${selector}; it went through ${path.join(', ')}`);
}

// The focused element's ring: its outline, and the contrast of the outline's colour with
// the first opaque background behind the element (the ring lies just outside it, or
// just inside for the ones drawn inwards).
const ringOfFocused = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    const rgb = (text) => (text.match(/[\d.]+/g) ?? []).map(Number);
    const lum = ([r, g, b]) => {
      const c = [r, g, b].map((v) => {
        const s = v / 255;
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
    };
    const style = getComputedStyle(e);
    const inwards = parseFloat(style.outlineOffset) < 0;
    let node = inwards ? e : e.parentElement;
    let ground = [255, 255, 255];
    for (; node; node = node.parentElement) {
      const bg = rgb(getComputedStyle(node).backgroundColor);
      if (bg.length === 3 || (bg.length === 4 && bg[3] === 1)) {
        ground = bg.slice(0, 3);
        break;
      }
    }
    const ring = rgb(style.outlineColor).slice(0, 3);
    const [hi, lo] = [lum(ring), lum(ground)].sort((a, b) => b - a);
    return { style: style.outlineStyle, width: parseFloat(style.outlineWidth), contrast: (hi + 0.05) / (lo + 0.05) };
  });

// Tabs through every stop of the page once (until the focus comes back to the first),
// checking each ring.
async function checkEveryRing(page, where) {
  const bad = [];
  let first = null;
  for (let i = 0; i < 200; i += 1) {
    await page.keyboard.press('Tab');
    const name = await focusedName(page);
    if (name === 'body') continue;
    if (name === first) return;
    first ??= name;
    const ring = await ringOfFocused(page);
    if (ring.style === 'none' || ring.width < 2 || ring.contrast < 3) bad.push(`${name}: ${JSON.stringify(ring)}`);
  }
  assert.deepEqual(bad, [], `${where}: focus rings missing or too faint`);
}

async function navTo(page, view) {
  await tabTo(page, `.nav-item[data-view="${view}"]`);
  await page.keyboard.press('Enter');
  await waitFor(() => page.isVisible(`.view-${view}`), `the ${view} view`);
}

test('Home by keyboard: search, expand the row, copy the entry', async (t) => {
  const list = entries(5, { text: (i) => `Entry number ${i} about the roadmap` });
  const { page, host } = await mainWindow(t, browser, { history: historyFile(list) });
  await waitFor(async () => (await page.$$('#list .entry')).length === 5, 'the entries');
  const before = await tabTo(page, '#search');
  assert.ok(!before.some((stop) => stop.includes('entry')), `the search comes before the list it filters: ${before.join(', ')}`);
  await page.keyboard.type('number 3');
  await waitFor(async () => (await page.$$('#list .entry')).length === 1, 'the search result');
  await tabTo(page, '#list .entry-text');
  // The focus inside the row shows its actions, as the pointer over it does.
  assert.equal(await page.$eval('#list .entry-actions', (a) => getComputedStyle(a).visibility), 'visible');
  await page.keyboard.press('Enter');
  assert.equal(await page.$eval('#list .entry', (r) => r.classList.contains('expanded')), true);
  assert.equal(await page.$eval('#list .entry-text', (e) => e.getAttribute('aria-expanded')), 'true');
  await tabTo(page, '#list .entry-action');
  assert.equal(await focusedName(page), 'button.entry-action "Copy"');
  await page.keyboard.press('Enter');
  await waitFor(async () => (await commandsNamed(host, 'cmd_copy_to_clipboard')).length === 1, 'the copy');
  assert.deepEqual((await commandsNamed(host, 'cmd_copy_to_clipboard'))[0].args, { text: 'Entry number 3 about the roadmap' });
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Space');
  assert.equal(await page.$eval('#list .entry', (r) => r.classList.contains('expanded')), false);
});

test('Meeting by keyboard: open a stored meeting, switch to its transcript, rename a speaker', async (t) => {
  const meeting = {
    id: 'm-1',
    started_at_ms: Date.now() - 3_600_000,
    duration_ms: 90_000,
    language: 'auto',
    segments: [
      { t_ms: 0, speaker: 'you', text: 'Shall we start?' },
      { t_ms: 4_000, speaker: 's2', text: 'Yes.' },
    ],
    speaker_names: {},
    notes: null,
  };
  const { page, data } = await mainWindow(t, browser, { files: { 'meetings/m-1.json': JSON.stringify(meeting) } });
  await navTo(page, 'meeting');
  await waitFor(async () => (await page.$$('#meetingList .meeting-row')).length === 1, 'the meeting list');
  await tabTo(page, '#meetingList .meeting-row');
  await page.keyboard.press('Enter');
  await waitFor(() => page.isVisible('#meetingDetail'), 'the detail');
  assert.equal(await focusedName(page), '#mdTitle', 'the focus follows into the detail');
  await tabTo(page, '.mtab[data-mtab="transcript"]');
  await page.keyboard.press('Enter');
  assert.equal(await page.isVisible('#mdTranscript'), true);
  assert.equal(await page.$eval('.mtab[data-mtab="transcript"]', (b) => b.getAttribute('aria-pressed')), 'true');
  // Only the separated speaker is a button; "You" is not renamed.
  assert.deepEqual(await page.$$eval('#mdTranscript .mseg-who', (w) => w.map((e) => e.tagName)), ['SPAN', 'BUTTON']);
  await tabTo(page, '#mdTranscript .mseg-rename');
  const asked = new Promise((resolve) => {
    page.once('dialog', async (d) => {
      resolve(d.message());
      await d.accept('Ana');
    });
  });
  await page.keyboard.press('Enter');
  assert.equal(await asked, 'Who is Speaker 2? (leave empty to reset)');
  await waitFor(async () => (await page.textContent('#mdTranscript .mseg-rename')) === 'Ana', 'the new name');
  assert.deepEqual(JSON.parse(readFileSync(join(data, 'meetings/m-1.json'), 'utf8')).speaker_names, { s2: 'Ana' });
  await tabTo(page, '#mdBack');
  await page.keyboard.press('Enter');
  await waitFor(() => page.isVisible('#meetingIdle'), 'the list again');
  assert.equal(await focusedName(page), '#meetingListTitle', 'and back to the list');
});

test('Mind Map by keyboard: arrow to a page, open it, follow a link, Esc back to the map', async (t) => {
  const wiki = wikiFiles({
    'health-goals': { title: 'Health goals', kind: 'project', updated: '2025-03-04', sources: ['2025-03-04'], body: 'Keep the [[morning-run]] going.' },
    'morning-run': { title: 'Morning run', kind: 'habit', updated: '2025-03-04', sources: ['2025-03-04'], body: 'Part of the [[health-goals|goals]].' },
    ana: { title: 'Ana', kind: 'person', updated: '2025-03-04', sources: [], body: 'A friend.' },
  });
  const { page } = await mainWindow(t, browser, { files: wiki });
  await navTo(page, 'mind');
  await waitFor(() => page.evaluate(async (script) => (await import(script)).mindMap.nodes.length === 3, SCRIPT), 'the graph');
  await tabTo(page, '#mindCanvas');
  await waitFor(async () => (await page.textContent('#mindAnnounce')) !== '', 'the first page announced');
  const titles = [];
  for (let i = 0; i < 3; i += 1) {
    titles.push((await page.textContent('#mindAnnounce')).split(',')[0]);
    await page.keyboard.press('ArrowRight');
  }
  assert.deepEqual([...titles].sort(), ['Ana', 'Health goals', 'Morning run'], 'the arrows reach every page once');
  assert.match(await page.textContent('#mindAnnounce'), /^.+, page 1 of 3, \d links?$/, 'and wrap around');
  while ((await page.textContent('#mindAnnounce')).split(',')[0] !== 'Health goals') await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('Enter');
  await waitFor(async () => (await page.textContent('#mindPageTitle')) === 'Health goals', 'the reader');
  await tabTo(page, '#mindPageBody .mind-link');
  await page.keyboard.press('Enter');
  await waitFor(async () => (await page.textContent('#mindPageTitle')) === 'Morning run', 'the linked page');
  assert.equal(new URL(page.url()).pathname, '/history.html', 'the page stays where it is');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#mindReader'), false);
  assert.equal(await focusedName(page), '#mindCanvas');
});

test('Settings by keyboard: pick the dark theme, capture a new push-to-talk hotkey', async (t) => {
  const { page, host } = await mainWindow(t, browser, { settings: { theme: 'light' } });
  await navTo(page, 'settings');
  // Entering the view loads the settings again; its account check comes after it has
  // applied the stored theme, so a later pick is not undone by it.
  await waitFor(async () => (await commandsNamed(host, 'cmd_auth_status')).length >= 2, 'the settings load on entry');
  await tabTo(page, '.theme-option[data-theme="dark"]');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  assert.equal(await page.$eval('.theme-option[data-theme="dark"]', (o) => o.getAttribute('aria-pressed')), 'true');
  await waitFor(async () => (await command(host, 'cmd_get_settings')).theme === 'dark', 'the theme save');
  await tabTo(page, '#pttRebind', 80);
  await page.keyboard.press('Enter');
  assert.equal(await page.textContent('#pttRebind'), 'Press a key…');
  await page.keyboard.press('Control+Shift+KeyS');
  await waitFor(async () => (await command(host, 'cmd_get_settings')).hotkey_push_to_talk === 'Ctrl+Shift+KeyS', 'the hotkey save');
  assert.equal(await page.textContent('#pttKbd'), 'Ctrl + Shift + S');
  assert.equal(await page.textContent('#saveStatus'), 'Push-to-talk → Ctrl + Shift + S (active)');
});

test('every stop of every view shows a focus ring of 3:1 or more, in both palettes', async (t) => {
  const list = entries(3);
  const wiki = wikiFiles({ one: { title: 'One', kind: 'idea', updated: '2025-03-04', sources: [], body: 'See [[two]].' }, two: { title: 'Two', updated: '2025-03-04', sources: [], body: 'Back to [[one]].' } });
  const { page } = await mainWindow(t, browser, { history: historyFile(list), settings: { theme: 'light' }, files: wiki });
  await waitFor(async () => (await page.$$('#list .entry')).length === 3, 'the entries');
  for (const theme of ['light', 'dark']) {
    await page.evaluate((v) => document.documentElement.setAttribute('data-theme', v), theme);
    for (const view of ['home', 'upload', 'meeting', 'insights', 'mind', 'coach', 'logs', 'settings']) {
      await page.click(`.nav-item[data-view="${view}"]`);
      if (view === 'mind') {
        await waitFor(() => page.evaluate(async (script) => (await import(script)).mindMap.nodes.length === 2, SCRIPT), 'the graph');
        await page.focus('#mindCanvas');
        await page.keyboard.press('Enter');
        await waitFor(() => page.isVisible('#mindReader'), 'the reader');
      }
      await checkEveryRing(page, `${view}, ${theme}`);
    }
  }
});

test('the indicator by keyboard: its dot cancels on Enter, and its state is spoken', async (t) => {
  const host = startHost();
  await host.request('window', { label: 'indicator', x: 845, y: 36 });
  const { page, context } = await openWindow(browser, host, { label: 'indicator', path: '/indicator.html', width: 230, height: 40 });
  t.after(async () => {
    await context.close();
    await host.close();
  });
  await waitFor(async () => ((await host.state()).listeners.indicator ?? []).length === 2, 'the listeners');
  assert.equal(await page.textContent('#state'), 'Recording');
  await page.keyboard.press('Tab');
  assert.equal(await focusedName(page), '#dot');
  assert.equal((await ringOfFocused(page)).style, 'solid');
  await page.keyboard.press('Enter');
  await waitFor(async () => (await commandsNamed(host, 'cmd_cancel_recording')).length === 1, 'the cancel');
  await host.emit('mode-change', { state: 'transcribing' });
  await waitFor(async () => (await page.textContent('#state')) === 'Transcribing', 'the spoken state');
  await page.keyboard.press('Space');
  await waitFor(async () => (await commandsNamed(host, 'cmd_cancel_recording')).length === 2, 'the second cancel');
});
