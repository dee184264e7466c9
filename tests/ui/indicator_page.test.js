// The recording indicator page in headless chromium, against the page host.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, openWindow, APP_ORIGIN } from './harness/browser.js';
import { startHost, BUILD_DIR } from './harness/page_host.js';
import { capture, settled, waitFor } from './harness/deadline.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// A fresh host and indicator window per test, returned once the page has said its
// listeners are in place (events emitted before are held for it until then).
async function indicator(t, { deviceScaleFactor = 1, beforeGoto } = {}) {
  const host = startHost();
  // The program builds its indicator hidden as it starts; the page below is that window's.
  await waitFor(async () => (await host.state()).hidden_windows.includes('indicator'), 'the hidden indicator');
  // Where the back end would have put the window: physical pixels.
  await host.request('window', { label: 'indicator', x: 845, y: 36 });
  const win = await openWindow(browser, host, {
    label: 'indicator',
    path: '/indicator.html',
    width: 230,
    height: 40,
    deviceScaleFactor,
    beforeGoto,
  });
  t.after(async () => {
    await win.context.close();
    await host.close();
  });
  await waitFor(() => win.ready(), 'the page to say its listeners are in place');
  return { host, ...win };
}


const meter = (page) =>
  page.$$eval('#meter .bar-segment', (segs) =>
    segs.map((s) => ({ i: s.dataset.i, active: s.classList.contains('active'), height: s.style.height || '' })),
  );

test('loads at rest and listens to the tick, then the mode change', async (t) => {
  const { page, host, errors } = await indicator(t);
  assert.equal(await page.title(), 'Merlisk Indicator');
  assert.equal(await page.textContent('#elapsed'), '00:00');
  const segs = await meter(page);
  assert.deepEqual(segs.map((s) => s.i), ['0', '1', '2', '3', '4', '5', '6', '7']);
  assert.ok(segs.every((s) => !s.active));
  const heights = await page.$$eval('#meter .bar-segment', (s) => s.map((e) => e.getBoundingClientRect().height));
  assert.deepEqual(heights, [4, 4, 4, 4, 4, 4, 4, 4]);
  assert.equal(await page.$eval('#dot', (d) => d.className), 'dot');
  assert.deepEqual((await host.state()).listeners.indicator, ['recording-tick', 'mode-change']);
  // The page finds no framework object of its own in the global scope.
  assert.deepEqual(
    await page.evaluate(() => Object.keys(window).filter((k) => /quorbel/i.test(k) && k !== '__quorbel_ipc')),
    [],
  );
  // The pill fits the window with its transparent surround.
  const box = await page.$eval('#bar', (b) => {
    const r = b.getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height };
  });
  assert.deepEqual(box, { x: 4, y: 4, w: 220, h: 32 });
  assert.deepEqual(errors, []);
});

test('a tick shows the clock and lights the meter', async (t) => {
  const { page, host, delivered } = await indicator(t);
  const cases = [
    { level: 0.3, elapsed_ms: 65_432, clock: '01:05', lit: ['13px', '14px', '15px'] },
    { level: 0.045, elapsed_ms: 59_999, clock: '00:59', lit: ['5.35px'] },
    { level: 0.0446, elapsed_ms: 60_000, clock: '01:00', lit: [] },
    { level: 1, elapsed_ms: 6_000_000, clock: '100:00', lit: Array(8).fill('18px') },
    { level: 0, elapsed_ms: 6_005_000, clock: '100:05', lit: [] },
  ];
  for (const c of cases) {
    await host.emit('recording-tick', { level: c.level, elapsed_ms: c.elapsed_ms });
    await delivered();
    assert.equal(await page.textContent('#elapsed'), c.clock, JSON.stringify(c));
    const want = [...Array(8).keys()].map((i) => ({
      i: String(i),
      active: i < c.lit.length,
      height: i < c.lit.length ? c.lit[i] : '4px',
    }));
    assert.deepEqual(await meter(page), want, JSON.stringify(c));
  }
});

test('the mode change turns the dot into the transcribing spinner and back', async (t) => {
  const { page, host, delivered } = await indicator(t);
  const dotState = () =>
    page.$eval('#dot', (d) => ({ transcribing: d.classList.contains('transcribing'), color: getComputedStyle(d).backgroundColor }));
  const cases = [
    { state: 'transcribing', transcribing: true, color: 'rgb(255, 204, 0)' },
    { state: 'transcribing', transcribing: true, color: 'rgb(255, 204, 0)' },
    { state: 'recording', transcribing: false, color: 'rgb(255, 59, 48)' },
  ];
  for (const c of cases) {
    await host.emit('mode-change', { state: c.state });
    await delivered();
    assert.deepEqual(await dotState(), { transcribing: c.transcribing, color: c.color }, c.state);
  }
});

test('one click on the dot sends exactly one cancel and never drags', async (t) => {
  const { page, host } = await indicator(t);
  const before = (await host.state()).windows.indicator;
  const dot = await page.$eval('#dot', (d) => {
    const r = d.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  await page.mouse.move(dot.x, dot.y);
  await page.mouse.down();
  await page.mouse.move(dot.x + 30, dot.y + 5);
  await page.mouse.move(dot.x, dot.y);
  await page.mouse.up();
  await waitFor(async () => (await host.state()).commands.length >= 1, 'the cancel');
  // A stray second call would have been made by now.
  await settled(page);
  const state = await host.state();
  assert.deepEqual(state.commands.map((c) => [c.cmd, c.label]), [['cmd_cancel_recording', 'indicator']]);
  assert.deepEqual(state.windows.indicator, before);
  assert.equal(await page.$eval('#bar', (b) => b.classList.contains('dragging')), false);
});

test('at device scale 1.5 a 10 px drag moves the window 15 physical pixels', async (t) => {
  const { page, host } = await indicator(t, { deviceScaleFactor: 1.5 });
  assert.equal(await page.evaluate(() => window.devicePixelRatio), 1.5);
  const start = (await host.state()).windows.indicator;
  await page.mouse.move(120, 20);
  await page.mouse.down();
  await waitFor(() => page.$eval('#bar', (b) => b.classList.contains('dragging')), 'the drag to start');
  await page.mouse.move(130, 20);
  await waitFor(async () => (await host.state()).windows.indicator.x !== start.x, 'the window to move');
  assert.deepEqual((await host.state()).windows.indicator, { x: start.x + 15, y: start.y });
  await page.mouse.up();
  assert.equal(await page.$eval('#bar', (b) => b.classList.contains('dragging')), false);
  // After the release moves no longer carry the window.
  await page.mouse.move(200, 30);
  await settled(page);
  assert.deepEqual((await host.state()).windows.indicator, { x: start.x + 15, y: start.y });
});

test('right and middle presses on the pill start no drag', async (t) => {
  const { page, host } = await indicator(t);
  const start = (await host.state()).windows.indicator;
  for (const button of ['right', 'middle']) {
    await page.mouse.move(120, 20);
    await page.mouse.down({ button });
    await page.mouse.move(140, 25);
    await page.mouse.up({ button });
  }
  await settled(page);
  assert.equal(await page.$eval('#bar', (b) => b.classList.contains('dragging')), false);
  assert.deepEqual((await host.state()).windows.indicator, start);
});

// The window is kept between recordings and hidden; hidden, the page goes back to rest so
// that the next recording shows nothing of this one.
test('hidden, the page returns to rest: meter empty, clock at zero, no transcribing look', async (t) => {
  const { page, host, delivered } = await indicator(t);
  await host.emit('recording-tick', { level: 0.5, elapsed_ms: 12_000 });
  await delivered();
  await host.emit('mode-change', { state: 'transcribing' });
  await delivered();
  assert.equal(await page.textContent('#elapsed'), '00:12');
  const setHidden = (hidden) => page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { value: h, configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await setHidden(false);  // shown again: nothing changes
  assert.equal(await page.textContent('#elapsed'), '00:12');
  await setHidden(true);
  assert.equal(await page.textContent('#elapsed'), '00:00');
  assert.ok((await meter(page)).every((s) => !s.active && s.height === '4px'));
  assert.equal(await page.$eval('#dot', (d) => d.className), 'dot');
});

// Kept hidden for the program's life, the page must not animate: an animation in a hidden
// page still wakes its web process for every frame.
test('the dot moves only while the window is shown, also when the page loaded hidden', async (t) => {
  const loadedHidden = (context) =>
    context.addInitScript(() => Object.defineProperty(document, 'hidden', { value: true, configurable: true }));
  const { page, host, delivered } = await indicator(t, { beforeGoto: loadedHidden });
  const moving = () => page.$eval('#dot', (d) => getComputedStyle(d).animationName);
  const setHidden = (hidden) => page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { value: h, configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  assert.equal(await moving(), 'none', 'loaded hidden');
  const steps = [
    { hidden: false, transcribing: false, animation: 'pulse' },
    { hidden: false, transcribing: true, animation: 'spin' },
    { hidden: true, transcribing: false, animation: 'none' },
    { hidden: false, transcribing: false, animation: 'pulse' },
    { hidden: true, transcribing: false, animation: 'none' },
  ];
  for (const step of steps) {
    if (step.transcribing) {
      await host.emit('mode-change', { state: 'transcribing' });
      await delivered();
    }
    await setHidden(step.hidden);
    assert.equal(await moving(), step.animation, JSON.stringify(step));
  }
});

test('a page that is not the program\'s own is refused, and history may not move itself', async (t) => {
  const { page } = await indicator(t);
  const call = (cmd, args) =>
    page.evaluate(
      ([c, a]) => window.__QUORBEL_INTERNALS__.invoke(c, a).then((r) => ({ ok: r }), (e) => ({ err: e })),
      [cmd, args],
    );
  assert.deepEqual(await call('plugin:window|outer_position', {}), { ok: { x: 845, y: 36 } });
  await page.goto('http://elsewhere.example/');
  assert.deepEqual(await call('cmd_get_settings', {}), { err: 'Command cmd_get_settings not allowed by ACL' });
  assert.deepEqual(await call('plugin:window|outer_position', {}), {
    err: 'Command plugin:window|outer_position not allowed by ACL',
  });
});

test('the history window may not call set_position', async () => {
  const host = startHost();
  const win = await openWindow(browser, host, { label: 'history', path: '/history', width: 1240, height: 760 });
  try {
    const r = await win.page.evaluate(() =>
      window.__QUORBEL_INTERNALS__
        .invoke('plugin:window|set_position', { value: { Physical: { x: 1, y: 2 } } })
        .then((v) => ({ ok: v }), (e) => ({ err: e })),
    );
    assert.deepEqual(r, { err: 'Command plugin:window|set_position not allowed by ACL' });
    assert.equal(await win.page.title(), 'Quorbel');  // "/history" served the main page
  } finally {
    await win.context.close();
    await host.close();
  }
});

test('served pages carry the strict policy and scripts are text/javascript', async (t) => {
  const { page, host } = await indicator(t);
  const responses = [];
  page.on('response', (r) => responses.push(r));
  await page.reload();
  await waitFor(async () => responses.some((r) => r.url().endsWith('.css')), 'the style sheet');
  const doc = responses.find((r) => r.url() === `${APP_ORIGIN}/indicator.html`);
  assert.match((await doc.allHeaders())['content-security-policy'], /script-src 'self'/);
  for (const r of responses.filter((x) => x.url().endsWith('.js'))) {
    assert.equal((await r.allHeaders())['content-type'], 'text/javascript', r.url());
  }
  assert.equal((await host.asset('/nope')).content_type, 'text/html');
});

test('a screenshot of the indicator while recording', async (t) => {
  const dir = join(BUILD_DIR, 'ui');
  mkdirSync(dir, { recursive: true });
  const file = join(dir, 'indicator.png');
  const { page, host, delivered } = await indicator(t, { deviceScaleFactor: 2 });
  await host.emit('recording-tick', { level: 0.4, elapsed_ms: 65_432 });
  await delivered();
  await capture(t, page, file, { omitBackground: true });
  assert.equal(await page.textContent('#elapsed'), '01:05');
  assert.deepEqual((await meter(page)).filter((s) => s.active).length, 4);
  assert.equal(await page.$eval('#dot', (d) => d.className), 'dot');
});
