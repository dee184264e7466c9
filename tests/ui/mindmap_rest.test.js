// The Mind Map's frame loop at rest, in headless chromium against the page host: once the
// layout rests and its picture is drawn, the page draws nothing more until something can
// change it. The page's clock is faked; time moves only when the test moves it on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './harness/browser.js';
import { mainWindow, waitFor } from './harness/main_window.js';
import { wikiFiles, generatedWiki } from './harness/wiki_files.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const SCRIPT = '/assets/history-CqVzM4QY.js';
const SETTLE_MS = 420 * 16;

// Frames the page asks for from now on, counted by wrapping requestAnimationFrame.
const countFrames = (page) =>
  page.evaluate(() => {
    window.__frames = 0;
    const ask = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (f) => {
      window.__frames += 1;
      return ask(f);
    };
  });
const framesAsked = (page) => page.evaluate(() => window.__frames);

// The canvas pixel under node i's centre, as "r,g,b,a".
const pixelAtNode = (page, i) =>
  page.evaluate(
    async ([script, i]) => {
      const { mindMap } = await import(script);
      const c = document.getElementById('mindCanvas');
      const p = mindMap.nodes[i];
      const ratio = window.devicePixelRatio || 1;
      const x = (c.clientWidth / 2 + mindMap.view.x + p.x * mindMap.view.scale) * ratio;
      const y = (c.clientHeight / 2 + mindMap.view.y + p.y * mindMap.view.scale) * ratio;
      return [...c.getContext('2d').getImageData(Math.round(x), Math.round(y), 1, 1).data].join(',');
    },
    [SCRIPT, i],
  );

const nodeOnScreen = (page, i) =>
  page.evaluate(
    async ([script, i]) => {
      const { mindMap } = await import(script);
      const r = document.getElementById('mindCanvas').getBoundingClientRect();
      const p = mindMap.nodes[i];
      return { x: r.left + r.width / 2 + mindMap.view.x + p.x * mindMap.view.scale, y: r.top + r.height / 2 + mindMap.view.y + p.y * mindMap.view.scale };
    },
    [SCRIPT, i],
  );

test('a resting map asks for no frames; hovering wakes it and the hidden view stays asleep', async (t) => {
  const pages = { a: { title: 'A', body: '[[b]]' }, b: { title: 'B', body: '' }, c: { title: 'C', body: '' } };
  const { page } = await mainWindow(t, browser, { files: wikiFiles(pages), beforeGoto: (context) => context.clock.install() });
  await page.clock.pauseAt(Date.now() + 60_000);
  await countFrames(page);
  await page.click('.nav-item[data-view="mind"]');
  await waitFor(() => page.evaluate(async (script) => (await import(script)).mindMap.nodes.length === 3, SCRIPT), 'the graph');
  await page.clock.runFor(SETTLE_MS);
  const plain = '198,203,211,255';
  assert.equal(await pixelAtNode(page, 0), plain);
  const whileLaidOut = await framesAsked(page);
  assert.ok(whileLaidOut >= 412, `${whileLaidOut} frames for the layout`);

  // At rest: a second of frames comes and goes without one being asked for.
  await page.clock.runFor(1000);
  assert.equal(await framesAsked(page), whileLaidOut);

  // The pointer on a node wakes the loop, which draws the highlight.
  const a = await nodeOnScreen(page, 0);
  await page.mouse.move(a.x, a.y);
  await page.clock.runFor(50);
  assert.equal(await pixelAtNode(page, 0), '139,92,246,255');
  const afterHover = await framesAsked(page);
  assert.ok(afterHover > whileLaidOut);
  await page.clock.runFor(1000);
  assert.equal(await framesAsked(page), afterHover, 'asleep again once the highlight is drawn');

  // Hidden, the view draws nothing, however the pointer moves.
  await page.click('.nav-item[data-view="home"]');
  await page.clock.runFor(50);
  const hidden = await framesAsked(page);
  for (let i = 0; i < 5; i += 1) await page.mouse.move(10 + i * 20, 300);
  await page.clock.runFor(1000);
  assert.ok((await framesAsked(page)) - hidden <= 5, 'at most one frame per input while hidden, none after');
});

test('a large map is drawn whole, highlights on hover and rests like a small one', async (t) => {
  const count = 700;
  const { page } = await mainWindow(t, browser, { files: wikiFiles(generatedWiki(count, 1400)), beforeGoto: (context) => context.clock.install() });
  await page.clock.pauseAt(Date.now() + 60_000);
  await countFrames(page);
  await page.click('.nav-item[data-view="mind"]');
  await waitFor(() => page.evaluate(async ([script, n]) => (await import(script)).mindMap.nodes.length === n, [SCRIPT, count]), 'the graph', 30_000);
  await page.clock.runFor(SETTLE_MS);
  // Labels go over a large map's circles, so count colours over the whole canvas.
  const colours = () =>
    page.$eval('#mindCanvas', (c) => {
      const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      const count = { plain: 0, hot: 0 };
      for (let k = 0; k < data.length; k += 4) {
        const rgba = `${data[k]},${data[k + 1]},${data[k + 2]},${data[k + 3]}`;
        if (rgba === '198,203,211,255') count.plain += 1;
        if (rgba === '139,92,246,255') count.hot += 1;
      }
      return count;
    });
  const drawn = await colours();
  assert.ok(drawn.plain > 1000 && drawn.hot === 0, JSON.stringify(drawn));
  const rested = await framesAsked(page);
  await page.clock.runFor(1000);
  assert.equal(await framesAsked(page), rested);

  // Zoomed in on the last node (drawn last, so on top), the pointer on it highlights it.
  const last = count - 1;
  const at = await nodeOnScreen(page, last);
  await page.mouse.move(at.x, at.y);
  for (let i = 0; i < 12; i += 1) await page.mouse.wheel(0, -100);
  await page.clock.runFor(100);
  const zoomed = await nodeOnScreen(page, last);
  await page.mouse.move(zoomed.x, zoomed.y);
  await page.clock.runFor(100);
  const highlighted = await page.evaluate(async (script) => (await import(script)).mindMap.highlighted, SCRIPT);
  assert.ok(highlighted >= 0, 'a node under the pointer');
  assert.ok((await colours()).hot > 20, 'the highlighted circle drawn');
});
