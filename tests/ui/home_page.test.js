// The main window's frame and its Home view in headless chromium, against the page
// host's real commands over a data folder each test fills.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser } from './harness/browser.js';
import { BUILD_DIR } from './harness/page_host.js';
import { mainWindow, historyFile, entries, waitFor, signIn, capture } from './harness/main_window.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const visibleViews = (page) =>
  page.$$eval('section.view', (s) => s.filter((v) => !v.hidden).map((v) => v.className));
const activeNav = (page) => page.$$eval('.nav-item.active', (b) => b.map((x) => x.dataset.view));
const rowTexts = (page) => page.$$eval('#list .entry .entry-text', (r) => r.map((x) => x.textContent));
const commandsNamed = async (host, name) => (await host.state()).commands.filter((c) => c.cmd === name);

test('only Home shows at load; the buttons and "nav-to" switch views; the footer has the version', async (t) => {
  const { page, host, delivered, errors } = await mainWindow(t, browser);
  assert.equal(await page.title(), 'Quorbel');
  assert.deepEqual(await visibleViews(page), ['view view-home']);
  assert.deepEqual(await activeNav(page), ['home']);
  await waitFor(async () => (await page.textContent('#appVersion')) === 'v0.1.93', 'the version');
  await waitFor(async () => (await page.textContent('#sidebarToggle')) === 'PageDown', 'the sidebar hotkeys');
  assert.equal(await page.textContent('#sidebarPtt'), 'PageUp');

  const titles = {
    upload: 'Upload audio', meeting: 'Meeting', insights: 'Insights', mind: 'Mind Map',
    coach: 'Language Coach', logs: 'Logs', settings: 'Settings', home: 'Good',
  };
  for (const [key, title] of Object.entries(titles)) {
    await page.click(`.nav-item[data-view="${key}"]`);
    assert.deepEqual(await visibleViews(page), [`view view-${key}`], key);
    assert.deepEqual(await activeNav(page), [key]);
    const shown = await page.$eval(`.view-${key} .view-title`, (h) => h.textContent);
    if (key === 'home') assert.match(shown, /^(Good (morning|afternoon|evening)|Working late|Welcome back)$/);
    else assert.equal(shown, title);
  }

  // Entering Settings loads the settings again; Home, Upload and Meeting load nothing.
  const loads = (await commandsNamed(host, 'cmd_get_settings')).length;
  await page.click('.nav-item[data-view="upload"]');
  await page.click('.nav-item[data-view="settings"]');
  await page.click('.nav-item[data-view="settings"]');
  await waitFor(async () => (await commandsNamed(host, 'cmd_get_settings')).length === loads + 2, 'two settings loads');

  const cases = [['settings', 'settings'], ['home', 'home'], ['insights', 'home'], ['', 'home'], ['settings', 'settings'], [null, 'home']];
  for (const [payload, shown] of cases) {
    await host.emit('nav-to', payload);
    await delivered();
    assert.deepEqual(await visibleViews(page), [`view view-${shown}`], String(payload));
  }
  assert.deepEqual(errors, []);
});

test('the stored theme applies first, the settings\' theme wins and is stored; "system" follows the browser', async (t) => {
  const { page } = await mainWindow(t, browser, {
    settings: { theme: 'light' },
    beforeGoto: (context) =>
      context.addInitScript(() => {
        if (!sessionStorage.getItem('seeded')) {
          sessionStorage.setItem('seeded', '1');
          localStorage.setItem('theme', 'dark');
          // The first value the page applies, before any command answers.
          new MutationObserver(() => {
            window.__firstTheme ??= document.documentElement.dataset.theme ?? 'none';
          }).observe(document, { attributes: true, subtree: true, attributeFilter: ["data-theme"] });
        }
      }),
  });
  assert.equal(await page.evaluate(() => window.__firstTheme), 'dark');
  await waitFor(() => page.evaluate(() => document.documentElement.dataset.theme === 'light'), 'the settings theme');
  assert.equal(await page.evaluate(() => localStorage.getItem('theme')), 'light');
  const bg = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(await bg(), 'rgb(251, 251, 250)');

  // "system" and anything unknown remove the attribute: the browser's scheme decides.
  for (const theme of ['system', '', 'sepia']) {
    await page.evaluate(async (v) => (await import('/assets/history-CqVzM4QY.js')).applyTheme(v), theme);
    assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-theme')), false, theme);
  }
  await page.emulateMedia({ colorScheme: 'dark' });
  assert.equal(await bg(), 'rgb(15, 15, 16)');
  await page.emulateMedia({ colorScheme: 'light' });
  assert.equal(await bg(), 'rgb(251, 251, 250)');
  await page.evaluate(async () => (await import('/assets/history-CqVzM4QY.js')).applyTheme('dark'));
  assert.equal(await bg(), 'rgb(15, 15, 16)');
});

test('"light" and "dark" each give one palette whatever the system prefers; "system" gives the system\'s', async (t) => {
  const { page } = await mainWindow(t, browser);
  // The settings load applies its own theme; the test's choices come after it.
  await waitFor(() => page.evaluate(() => localStorage.getItem('theme') === 'system'), 'the settings theme');
  // Every root colour variable, the component colours that differ by theme, and the
  // system colours of the scheme in use (form controls, scroll bars), read off probes.
  const colours = () =>
    page.evaluate(() => {
      const variables = [...document.styleSheets]
        .flatMap((sheet) => [...sheet.cssRules])
        .filter((rule) => rule.selectorText === ':root')
        .flatMap((rule) => [...rule.style].filter((name) => name.startsWith('--')));
      const probes = [
        ...variables.map((name) => ['', 'background-color', `var(${name})`, name]),
        ['', 'background-color', 'Canvas', 'Canvas'],
        ['', 'color', 'CanvasText', 'CanvasText'],
        ['change-good', 'color'],
        ['heat-cell l1', 'background-color'],
        ['heat-cell l2', 'background-color'],
        ['heat-cell l3', 'background-color'],
      ];
      const read = {};
      for (const [className, property, value, name = `.${className}`] of probes) {
        const probe = document.createElement('div');
        probe.className = className;
        if (value) probe.style.setProperty(property, value);
        document.body.append(probe);
        read[name] = getComputedStyle(probe).getPropertyValue(property);
        probe.remove();
      }
      return read;
    });
  const seen = {};
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    for (const theme of ['light', 'dark', 'system']) {
      await page.evaluate(async (v) => (await import('/assets/history-CqVzM4QY.js')).applyTheme(v), theme);
      seen[`${theme} on a ${scheme} system`] = await colours();
    }
  }
  const light = seen['system on a light system'];
  const dark = seen['system on a dark system'];
  assert.ok(Object.keys(light).length > 30, 'the palette variables were found');
  for (const key of ['--bg', '--text', '--danger', '--chip-project', '--badge-dot', 'Canvas', '.change-good', '.heat-cell l1']) {
    assert.notEqual(light[key], dark[key], `${key} is the same in both palettes`);
  }
  for (const scheme of ['light', 'dark']) {
    assert.deepEqual(seen[`light on a ${scheme} system`], light, `"light" on a ${scheme} system`);
    assert.deepEqual(seen[`dark on a ${scheme} system`], dark, `"dark" on a ${scheme} system`);
  }
});

test('a toast shows its text as text, with or without an icon, and is gone by 4.4 s', async (t) => {
  const { page } = await mainWindow(t, browser, { beforeGoto: (context) => context.clock.install() });
  // From here the page's time moves only when the test moves it.
  await page.clock.pauseAt(Date.now() + 60_000);
  await page.evaluate(async () => {
    const { showToast } = await import('/assets/history-CqVzM4QY.js');
    showToast('<b>x</b>', 'trophy');
    showToast('<img src=x onerror="window.__pwned=1">', 'no-such-icon');
  });
  await page.clock.runFor(100);
  const toasts = () =>
    page.$$eval('#toastStack .toast', (ts) => ts.map((x) => ({ text: x.textContent, icon: !!x.querySelector('svg'), shown: x.classList.contains('shown') })));
  assert.deepEqual(await toasts(), [
    { text: '<b>x</b>', icon: true, shown: true },
    { text: '<img src=x onerror="window.__pwned=1">', icon: false, shown: true },
  ]);
  assert.equal(await page.$$eval('#toastStack b, #toastStack img', (n) => n.length), 0);
  await page.clock.runFor(3850);
  assert.equal((await toasts()).length, 2);
  await page.clock.runFor(450);
  assert.deepEqual(await toasts(), []);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test('an empty history names the current hotkeys; a search that finds nothing shows the same', async (t) => {
  const { page, host } = await mainWindow(t, browser, { settings: { hotkey_toggle: 'Ctrl+Shift+KeyK' } });
  await waitFor(() => page.$('#list .empty-state'), 'the empty state');
  const hint = () => page.textContent('#list .empty-hint');
  assert.match(await page.textContent('#list .empty-title'), /No transcripts yet/);
  // Drawn first with the default pair or the loaded one; the loaded one shows either way.
  await waitFor(async () => (await hint()) === 'Tap Ctrl + Shift + K or hold PageUp and start talking.', 'the hint');
  await page.fill('#search', 'nothing');
  await waitFor(async () => (await commandsNamed(host, 'cmd_history_search')).length === 1, 'the search');
  assert.equal(await hint(), 'Tap Ctrl + Shift + K or hold PageUp and start talking.');
  // A captured hotkey shows there at once.
  await page.click('.nav-item[data-view="settings"]');
  await page.click('#toggleRebind');
  await page.keyboard.press('F9');
  await page.click('.nav-item[data-view="home"]');
  await waitFor(async () => (await hint()) === 'Tap F9 or hold PageUp and start talking.', 'the captured hotkey');
});

test('the default hint reads PageDown / PageUp', async (t) => {
  const { page } = await mainWindow(t, browser);
  await waitFor(() => page.$('#list .empty-hint'), 'the empty state');
  assert.equal(await page.textContent('#list .empty-hint'), 'Tap PageDown or hold PageUp and start talking.');
  assert.deepEqual(await page.$$eval('#list .empty-hint kbd', (k) => k.map((x) => x.textContent)), ['PageDown', 'PageUp']);
});

test('paging by twenty: Show more, its counts, and a cleared search back at twenty', async (t) => {
  const cases = [
    { count: 20, button: null },
    { count: 21, button: 'Show 1 more' },
  ];
  for (const c of cases) {
    const { page } = await mainWindow(t, browser, { history: historyFile(entries(c.count)) });
    await waitFor(async () => (await rowTexts(page)).length === 20, `20 rows of ${c.count}`);
    assert.equal(await page.$('#list .show-more') && (await page.textContent('#list .show-more')), c.button ?? null);
  }

  const { page } = await mainWindow(t, browser, { history: historyFile(entries(45)) });
  await waitFor(async () => (await rowTexts(page)).length === 20, '20 rows');
  assert.equal(await page.textContent('#list .show-more'), 'Show 20 more (25 remaining)');
  await page.click('#list .show-more');
  await waitFor(async () => (await rowTexts(page)).length === 40, '40 rows');
  assert.equal(await page.textContent('#list .show-more'), 'Show 5 more');
  await page.click('#list .show-more');
  await waitFor(async () => (await rowTexts(page)).length === 45, '45 rows');
  assert.equal(await page.$('#list .show-more'), null);

  await page.fill('#search', 'number 1');
  await waitFor(async () => (await rowTexts(page)).length === 11, 'the search results');  // 1, 10..19
  assert.equal(await page.$('#list .show-more'), null);
  await page.fill('#search', '   ');
  await waitFor(async () => (await rowTexts(page)).length === 20, 'back to 20');
  assert.equal((await rowTexts(page))[0], 'Entry number 45');
});

test('statistics from the totals, rows with meta lines, and inert markup in transcripts', async (t) => {
  const newest = Date.now();
  const list = entries(3, { newest });
  list[0].text = '<img src=x onerror="window.__pwned=1"> said & done\nsecond line';
  list[1].duration_ms = 65_000;
  list[2] = { id: 1, timestamp_unix_ms: newest - 120_000, duration_ms: 0, word_count: 4, text: 'uploaded file text' };
  const { page } = await mainWindow(t, browser, {
    history: historyFile(list, { count: 3, words: 12_345, duration_ms: 3_600_000 }),
  });
  await waitFor(async () => (await page.textContent('#statWords')) === '12.3K', 'the statistics');
  assert.equal(await page.textContent('#statTime'), '1:00:00');
  assert.equal(await page.textContent('#statWpm'), '206');
  await waitFor(async () => (await rowTexts(page)).length === 3, 'rows');
  assert.equal((await rowTexts(page))[0], '<img src=x onerror="window.__pwned=1"> said & done\nsecond line');
  assert.deepEqual(await page.$$eval('#list .entry-meta', (m) => m.map((x) => x.textContent)), [
    '5s · 3 words',
    '1:05 · 3 words',
    '0s · 4 words',
  ]);
  assert.equal(await page.$$eval('#list img', (i) => i.length), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await page.$$eval('#list .day-label', (d) => d.map((x) => x.textContent)), ['TODAY']);

  // A click expands the row and survives a redraw; a click on a button does not toggle.
  const expanded = () => page.$$eval('#list .entry.expanded', (r) => r.map((x) => x.dataset.id));
  await page.click('#list .entry[data-id="2"] .entry-text');
  assert.deepEqual(await expanded(), ['2']);
  await page.hover('#list .entry[data-id="2"]');
  await page.click('#list .entry[data-id="2"] .entry-action');
  assert.deepEqual(await expanded(), ['2']);
  await page.fill('#search', 'uploaded');
  await waitFor(async () => (await rowTexts(page)).length === 1, 'the search');
  await page.fill('#search', '');
  await waitFor(async () => (await rowTexts(page)).length === 3, 'all rows');
  assert.deepEqual(await expanded(), ['2']);
});

test('without totals the statistics sum the error-free entries; no time gives 0 per minute', async (t) => {
  const list = entries(2).map((e) => ({ ...e, duration_ms: 0 }));
  const { page } = await mainWindow(t, browser, { history: historyFile(list) });
  await waitFor(async () => (await rowTexts(page)).length === 2, 'rows');
  assert.equal(await page.textContent('#statWords'), '6');
  assert.equal(await page.textContent('#statWpm'), '0');
  assert.equal(await page.textContent('#statTime'), '0:00');
});

test('a failed entry: its error, the badge, Copy of the error, and a Resend that fails with a toast', async (t) => {
  const list = entries(2);
  list[0] = { ...list[0], text: '', word_count: 0, error: 'transcription failed: <b>server</b> said no' };
  const { page, host } = await mainWindow(t, browser, { history: historyFile(list) });
  await waitFor(() => page.$('#list .entry.failed'), 'the failed row');
  const row = '#list .entry.failed';
  assert.equal(await page.textContent(`${row} .entry-text`), 'transcription failed: <b>server</b> said no');
  assert.equal(await page.textContent(`${row} .error-badge`), 'Error');
  assert.equal(await page.$(`${row} .entry-meta`), null);
  assert.equal(await page.$$eval(`${row} b`, (b) => b.length), 0);

  await page.hover(row);
  await page.click(`${row} .entry-action >> text=Copy`);
  await waitFor(async () => (await commandsNamed(host, 'cmd_copy_to_clipboard')).length === 1, 'the copy');
  assert.deepEqual((await commandsNamed(host, 'cmd_copy_to_clipboard'))[0].args, {
    text: 'transcription failed: <b>server</b> said no',
  });

  // This entry's audio was never kept in this run: the back end refuses the resend.
  await page.click(`${row} .entry-action >> text=Resend`);
  await waitFor(() => page.$('#toastStack .toast'), 'the toast');
  assert.equal(await page.textContent('#toastStack .toast'), 'audio for this transcript is no longer available');
  assert.equal(await page.textContent(`${row} .entry-action:nth-child(2)`), 'Resend');
  assert.equal(await page.$eval(`${row} .entry-action:nth-child(2)`, (b) => b.disabled), false);
  assert.deepEqual((await commandsNamed(host, 'cmd_retry_transcription'))[0].args, { id: 2 });
});

test('a day summary that fails shows the back end\'s text and asks again on the next click', async (t) => {
  const now = Date.now();
  const list = [...entries(2, { newest: now }), ...entries(1, { newest: now - 3 * 86_400_000 }).map((e) => ({ ...e, id: 100 }))];
  const { page, host } = await mainWindow(t, browser, { history: historyFile(list) });
  await waitFor(async () => (await page.$$('#list .day-header')).length === 2, 'two day headers');
  const box = '#list .day-summary >> nth=0';
  assert.equal(await page.isHidden(box), true);
  await page.click('#list .day-summarize >> nth=0');
  await waitFor(async () => (await page.textContent(box)).startsWith('Failed: '), 'the failure');
  // Signed out, the summary fails with the access token's text.
  assert.equal(await page.textContent(box), 'Failed: not signed in — open Settings to sign in');
  await page.click('#list .day-summarize >> nth=0');
  await waitFor(async () => (await commandsNamed(host, 'cmd_summarize_day')).length === 2, 'a second request');
  const days = (await commandsNamed(host, 'cmd_summarize_day')).map((c) => c.args.date);
  const today = await page.evaluate(() => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  });
  assert.deepEqual(days, [today, today]);
});

test('a day summary renders its paragraph and bullets as text', async (t) => {
  const { page } = await mainWindow(t, browser);
  const html = await page.evaluate(async () => {
    const { renderDaySummary } = await import('/assets/history-CqVzM4QY.js');
    const box = document.createElement('div');
    renderDaySummary(box, 'Met <img src=x onerror="window.__pwned=1">.\n\n- one & two\n- <i>three</i>\nlast');
    return box.innerHTML;
  });
  assert.equal(
    html,
    '<p class="summary-text">Met &lt;img src=x onerror="window.__pwned=1"&gt;.</p>' +
      '<ul class="summary-bullets"><li>one &amp; two</li><li>&lt;i&gt;three&lt;/i&gt;</li></ul>',
  );
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test('the filler card shows the six most frequent words of the latest window with trends', async (t) => {
  const older = { id: 1, timestamp_unix_ms: Date.now() - 7_200_000, duration_ms: 60_000, word_count: 2000, text: 'um um um uh so' };
  const newer = { id: 2, timestamp_unix_ms: Date.now() - 3_600_000, duration_ms: 60_000, word_count: 2000, text: 'um um uh uh uh basically <b>' };
  const { page } = await mainWindow(t, browser, { history: historyFile([newer, older]) });
  await waitFor(async () => (await page.textContent('#homeFillerScope')) === 'per 1,000 words', 'the filler card');
  const items = await page.$$eval('#homeFillerList .filler-item', (li) =>
    li.map((x) => ({
      word: x.querySelector('.filler-word').textContent,
      rate: x.querySelector('.filler-rate').textContent,
      tip: x.querySelector('.filler-rate').title,
      trend: x.querySelector('.filler-trend')?.textContent ?? null,
    })),
  );
  assert.deepEqual(items, [
    { word: 'uh', rate: '1.5', tip: '3 in 2,000 words', trend: '▲ 200%' },
    { word: 'um', rate: '1.0', tip: '2 in 2,000 words', trend: '▼ 33%' },
    { word: 'basically', rate: '0.5', tip: '1 in 2,000 words', trend: null },
  ]);
});

test('screenshots of Home with 30 entries in both themes', async (t) => {
  const list = entries(30, { text: (i) => (i % 7 === 0 ? `A longer dictation ${i}: ` + 'and then we went on talking about it '.repeat(8) : `Entry number ${i}`) });
  list[3] = { ...list[3], error: 'not signed in — open Settings to sign in', text: '' };
  list.slice(12).forEach((e) => (e.timestamp_unix_ms -= 86_400_000));
  const dir = join(BUILD_DIR, 'ui');
  mkdirSync(dir, { recursive: true });
  for (const theme of ['light', 'dark']) {
    const { page } = await mainWindow(t, browser, { history: historyFile(list), settings: { theme } });
    await waitFor(async () => (await rowTexts(page)).length === 20, 'rows');
    await waitFor(() => page.evaluate((v) => document.documentElement.dataset.theme === v, theme), 'the theme');
    const file = join(dir, `home-${theme}.png`);
    await capture(t, page, file);
  }
});

test('Resend of a failed dictation: "Resending…", then "Transcript recovered" and the row redrawn', async (t) => {
  const { page, host } = await mainWindow(t, browser, { settings: { ai_cleanup: false, type_into_focused_app: false } });
  await signIn(host);
  // The dictation fails at the service; its audio is kept for a resend.
  await host.request('backend', { method: 'POST', path: '/v1/transcribe', status: 500, body: 'down' });
  assert.equal((await host.request('hotkey', { combo: 'PageUp', pressed: true })).ok, true);
  await waitFor(async () => (await host.state()).open_windows.includes('indicator'), 'the recording');
  // The indicator shows before the microphone runs.
  await waitFor(async () => (await host.request('audio', { samples: Array(960).fill(0.2) })).ok, 'the microphone');
  for (let i = 0; i < 60; i += 1) await host.request('audio', { samples: Array(960).fill(0.2) });
  await new Promise((r) => setTimeout(r, 600));  // the hold itself
  await host.request('hotkey', { combo: 'PageUp', pressed: false });
  await waitFor(() => page.$('#list .entry.failed'), 'the failed row', 15_000);

  await host.request('backend', { method: 'POST', path: '/v1/transcribe', status: 200, body: JSON.stringify({ text: 'recovered words here' }) });
  const row = '#list .entry.failed';
  await page.evaluate((sel) => {
    window.__labels = [];
    const button = document.querySelector(`${sel} .entry-action:nth-child(2)`);
    new MutationObserver(() => window.__labels.push([button.textContent, button.disabled])).observe(button, { childList: true, attributes: true });
  }, row);
  await page.hover(row);
  await page.click(`${row} .entry-action >> text=Resend`);
  await waitFor(() => page.$('#toastStack .toast'), 'the toast', 15_000);
  assert.equal(await page.textContent('#toastStack .toast'), 'Transcript recovered');
  assert.deepEqual((await page.evaluate(() => window.__labels))[0], ['Resending…', true]);
  await waitFor(async () => (await rowTexts(page))[0] === 'recovered words here', 'the redrawn row');
  assert.equal(await page.$('#list .entry.failed'), null);
  assert.equal(await page.$('#list .error-badge'), null);
  assert.match(await page.textContent('#list .entry-meta'), /^\d+s · 3 words$/);
});
