// The Mind Map view in headless chromium, against the page host's real wiki commands
// over page files each test writes. The page's clock is faked, so the layout runs only
// when a test moves time on (an animation frame each 16 ms).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser } from './harness/browser.js';
import { BUILD_DIR } from './harness/page_host.js';
import { mainWindow, waitFor, capture, settled } from './harness/main_window.js';
import { wikiFiles, writeWikiPage, generatedWiki } from './harness/wiki_files.js';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const SCRIPT = '/assets/history-CqVzM4QY.js';
const SETTLE_MS = 420 * 16;
const PWNED = '<img src=x onerror="window.__pwned=1">';

// The layout state as the page holds it.
const mindState = (page) =>
  page.evaluate(async (script) => {
    const { mindMap } = await import(script);
    return JSON.parse(JSON.stringify({ ...mindMap, adjacency: undefined }));
  }, SCRIPT);
const commandsNamed = async (host, name) => (await host.state()).commands.filter((c) => c.cmd === name);

// The main window over the given wiki pages with a paused clock, showing the Mind Map
// once its graph has arrived.
async function mindWindow(t, pages = {}) {
  const win = await mainWindow(t, browser, { files: wikiFiles(pages), beforeGoto: (context) => context.clock.install() });
  await win.page.clock.pauseAt(Date.now() + 60_000);
  await win.page.click('.nav-item[data-view="mind"]');
  const want = Object.keys(pages).length;
  await waitFor(async () => (await commandsNamed(win.host, 'cmd_wiki_graph')).length >= 1 && (await mindState(win.page)).nodes.length === want, 'the graph');
  return win;
}

async function canvasBox(page) {
  return page.$eval('#mindCanvas', (c) => {
    const r = c.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height, cx: r.left + r.width / 2, cy: r.top + r.height / 2 };
  });
}

// The colour drawn at a node's centre, as "r,g,b,a".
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

// The client position of node i.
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

const MORNING_RUN = {
  title: 'Morning run',
  kind: 'habit',
  tags: ['running', 'health'],
  summary: 'Daily run before work',
  updated: '2025-03-04',
  sources: ['2025-03-04'],
  body: 'Runs 5 km most mornings; part of [[health-goals]].\n\n<script>window.__pwned=1</script>',
};
const HEALTH_GOALS = {
  title: 'Health goals',
  kind: 'project',
  tags: [],
  updated: '2025-03-05',
  sources: ['2025-03-02', '2025-03-05'],
  body: '# Goals\n- keep the [[morning-run]]\n- sleep **eight** hours\n\nSee also [[no-such-page]].',
};

test('an empty wiki shows "Your mind map starts tonight."; "wiki-updated" with pages hides it', async (t) => {
  const { page, host, data, delivered } = await mindWindow(t);
  assert.equal(await page.isVisible('#mindEmpty'), true);
  assert.equal(await page.textContent('#mindEmpty strong'), 'Your mind map starts tonight.');
  assert.match(await page.textContent('#mindEmpty'), /Every day you dictate gets woven in automatically\./);
  assert.equal(await page.isVisible('#mindReader'), false);

  writeWikiPage(data, 'morning-run', MORNING_RUN);
  await host.emit('wiki-updated', '');
  await delivered();
  await waitFor(async () => !(await page.isVisible('#mindEmpty')), 'the notice to go');
  assert.deepEqual((await mindState(page)).nodes.map((n) => n.slug), ['morning-run']);

  // Not shown: "wiki-updated" loads nothing.
  const loads = (await commandsNamed(host, 'cmd_wiki_graph')).length;
  await page.click('.nav-item[data-view="home"]');
  await host.emit('wiki-updated', '');
  await delivered();
  await settled(page);
  assert.equal((await commandsNamed(host, 'cmd_wiki_graph')).length, loads);
});

test('one node settles at the centre at scale 1.6; a click opens it, a drag does not, a slow drag does', async (t) => {
  const { page, host } = await mindWindow(t, { 'morning-run': MORNING_RUN });
  let state = await mindState(page);
  const start = state.nodes[0];
  assert.ok(start.x >= 100 && start.x <= 140 && start.y >= -20 && start.y <= 20, `${start.x}, ${start.y}`);
  assert.equal(state.temperature, 1);

  await page.clock.runFor(SETTLE_MS);
  state = await mindState(page);
  assert.ok(state.temperature <= 0.002, `temperature ${state.temperature}`);
  assert.ok(Math.hypot(state.nodes[0].x, state.nodes[0].y) < Math.hypot(start.x, start.y), 'drifted towards the origin');
  assert.equal(state.view.scale, 1.6);
  const box = await canvasBox(page);
  const at = await nodeOnScreen(page, 0);
  assert.ok(Math.abs(at.x - box.cx) < 0.5 && Math.abs(at.y - box.cy) < 0.5, JSON.stringify({ at, box }));
  // Drawn in the node colour, with its label although its degree is 0.
  assert.equal(await pixelAtNode(page, 0), '198,203,211,255');

  // A drag moves the node and opens nothing.
  await page.mouse.move(box.cx, box.cy);
  await page.mouse.down();
  await page.mouse.move(box.cx + 60, box.cy + 20, { steps: 6 });
  await page.mouse.up();
  await page.clock.runFor(100);
  state = await mindState(page);
  assert.equal(state.userMoved, true);
  assert.ok(state.temperature > 0.2, `reheated to ${state.temperature}`);
  assert.equal(await page.isVisible('#mindReader'), false);
  assert.equal((await commandsNamed(host, 'cmd_wiki_page')).length, 0);

  // A click on the node where it now lies opens the reader.
  const moved = await nodeOnScreen(page, 0);
  await page.mouse.click(moved.x, moved.y);
  await waitFor(() => page.isVisible('#mindReader'), 'the reader');
  assert.equal(await page.textContent('#mindPageTitle'), 'Morning run');
  assert.deepEqual((await commandsNamed(host, 'cmd_wiki_page')).map((c) => c.args), [{ slug: 'morning-run' }]);
  await page.click('#mindReaderClose');
  assert.equal(await page.isVisible('#mindReader'), false);

  // A drag in steps of 1 px never counts as moved: its click opens the page.
  await page.clock.runFor(SETTLE_MS);
  const slow = await nodeOnScreen(page, 0);
  await page.mouse.move(slow.x, slow.y);
  await page.mouse.down();
  for (let i = 1; i <= 4; i += 1) await page.mouse.move(slow.x + i, slow.y);
  await page.mouse.up();
  await waitFor(() => page.isVisible('#mindReader'), 'the reader after a slow drag');
  assert.equal((await commandsNamed(host, 'cmd_wiki_page')).length, 2);
});

test('a resting map takes the size of its card when the reader opens and when it closes, without any input', async (t) => {
  const { page } = await mindWindow(t, { 'morning-run': MORNING_RUN });
  await page.clock.runFor(SETTLE_MS);
  // The card's size, the canvas's size (CSS and pixels) and the colour at the card's centre.
  const sizes = () =>
    page.$eval('#mindCanvas', (c) => {
      const card = c.parentElement;
      const ratio = window.devicePixelRatio || 1;
      const centre = c.getContext('2d').getImageData(Math.round((card.clientWidth / 2) * ratio), Math.round((card.clientHeight / 2) * ratio), 1, 1).data;
      return { card: card.clientWidth, canvas: c.clientWidth, pixels: c.width / ratio, centre: [...centre].join(',') };
    });
  const wide = await sizes();
  assert.deepEqual(wide, { card: wide.card, canvas: wide.card, pixels: wide.card, centre: '198,203,211,255' });

  // The page comes from the back end, so the reader opens after every input has passed.
  const matchesCard = async () => {
    await page.clock.runFor(16);
    const now = await sizes();
    return now.canvas === now.card && now.pixels === now.card && now.centre === '198,203,211,255' && now;
  };
  await page.evaluate(async (script) => (await import(script)).openWikiPage('morning-run'), SCRIPT);
  assert.equal(await page.isVisible('#mindReader'), true);
  const narrow = await waitFor(matchesCard, 'the canvas at the size of the narrowed card, the node at its centre');
  assert.ok(narrow.card < wide.card - 300, `the card went from ${wide.card} to ${narrow.card} px`);

  // Closed here without an input event of its own, which would wake the loop anyway.
  await page.$eval('#mindReader', (r) => {
    r.hidden = true;
  });
  const widened = await waitFor(matchesCard, 'the canvas at the size of the widened card');
  assert.equal(widened.card, wide.card);
});

test('radii follow links and words; wheel zoom stays within 0.3 and 3.2 and never scrolls the page', async (t) => {
  const words = (n) => Array.from({ length: n }, (_, i) => `w${i}`).join(' ');
  const pages = {
    hub: { title: 'Hub', body: `${Array.from({ length: 16 }, (_, i) => `[[leaf-${i}]]`).join(' ')} ${words(800)}` },
    pair: { title: 'Pair', body: `[[lone]] ${words(99)}` },
    lone: { title: 'Lone', body: '' },
    bare: { title: 'Bare', body: '' },
  };
  for (let i = 0; i < 16; i += 1) pages[`leaf-${i}`] = { title: `Leaf ${i}`, body: 'x' };
  const { page } = await mindWindow(t, pages);
  const state = await mindState(page);
  const r = Object.fromEntries(state.nodes.map((n) => [n.slug, n.r]));
  const cases = [['hub', 17], ['pair', 7.3], ['lone', 6.9], ['bare', 4.5], ['leaf-3', 4.5 + 2.4 + 1 / 250]];
  for (const [slug, want] of cases) assert.ok(Math.abs(r[slug] - want) < 1e-9, `${slug}: ${r[slug]}`);

  const box = await canvasBox(page);
  await page.mouse.move(box.cx + 50, box.cy - 30);
  const scroll = () => page.$eval('.main', (m) => m.scrollTop);
  for (let i = 0; i < 30; i += 1) await page.mouse.wheel(0, 100);
  await page.clock.runFor(20);
  assert.equal((await mindState(page)).view.scale, 0.3);
  for (let i = 0; i < 40; i += 1) await page.mouse.wheel(0, -100);
  await page.clock.runFor(20);
  const zoomed = await mindState(page);
  assert.equal(zoomed.view.scale, 3.2);
  assert.equal(zoomed.userMoved, true);
  assert.equal(await scroll(), 0);
  // The view stays where the user put it while the layout goes on.
  await page.clock.runFor(1000);
  assert.equal((await mindState(page)).view.scale, 3.2);
});

test('hover highlights a node and its neighbours and dims the rest; moving off restores the drawing', async (t) => {
  const { page } = await mindWindow(t, {
    a: { title: 'A', body: '[[b]]' },
    b: { title: 'B', body: '' },
    c: { title: 'C', body: '' },
  });
  await page.clock.runFor(SETTLE_MS);
  const colours = async () => [await pixelAtNode(page, 0), await pixelAtNode(page, 1), await pixelAtNode(page, 2)];
  const plain = '198,203,211,255';
  assert.deepEqual(await colours(), [plain, plain, plain]);
  const a = await nodeOnScreen(page, 0);
  await page.mouse.move(a.x, a.y);
  await page.clock.runFor(20);
  assert.equal((await mindState(page)).highlighted, 0);
  assert.equal(await page.$eval('#mindCanvas', (c) => c.style.cursor), 'pointer');
  const [hot, neighbour, dimmed] = await colours();
  assert.equal(hot, '139,92,246,255');
  assert.equal(neighbour, plain);
  assert.notEqual(dimmed, plain);
  const box = await canvasBox(page);
  await page.mouse.move(box.x + 3, box.y + 3);
  await page.clock.runFor(20);
  assert.equal((await mindState(page)).highlighted, -1);
  assert.equal(await page.$eval('#mindCanvas', (c) => c.style.cursor), 'grab');
  assert.deepEqual(await colours(), [plain, plain, plain]);
});

test('the reader: title, chips and meta as text, links to follow, scripts inert, a missing page leaves it as it was', async (t) => {
  const { page, host, errors } = await mindWindow(t, {
    'health-goals': HEALTH_GOALS,
    'morning-run': MORNING_RUN,
    hostile: { title: PWNED, kind: `x"><img src=x onerror="window.__pwned=1">`, tags: [PWNED], updated: PWNED, sources: [], body: `${PWNED}\n[[${PWNED}]]` },
  });
  const open = (slug) => page.evaluate(async ([script, slug]) => (await import(script)).openWikiPage(slug), [SCRIPT, slug]);
  const meta = () => page.$$eval('#mindPageMeta > *', (xs) => xs.map((x) => ({ cls: x.className, text: x.textContent })));

  await open('health-goals');
  assert.equal(await page.isVisible('#mindReader'), true);
  assert.equal(await page.textContent('#mindPageTitle'), 'Health goals');
  assert.deepEqual(await meta(), [
    { cls: 'mind-chip mind-chip-project', text: 'project' },
    { cls: 'mind-meta-hint', text: 'built from 2 days · updated 2025-03-05' },
  ]);
  assert.equal(await page.$eval('#mindPageBody', (b) => b.innerHTML),
    '<h3>Goals</h3><ul><li>keep the <a class="mind-link" href="#morning-run" data-slug="morning-run">morning run</a></li><li>sleep <strong>eight</strong> hours</li></ul>' +
    '<p>See also <a class="mind-link" href="#no-such-page" data-slug="no-such-page">no such page</a>.</p>');

  await page.click('#mindPageBody .mind-link[data-slug="morning-run"]');
  await waitFor(async () => (await page.textContent('#mindPageTitle')) === 'Morning run', 'the linked page');
  assert.deepEqual((await commandsNamed(host, 'cmd_wiki_page')).map((c) => c.args.slug), ['health-goals', 'morning-run']);
  assert.deepEqual(await meta(), [
    { cls: 'mind-chip mind-chip-habit', text: 'habit' },
    { cls: 'mind-chip', text: '#running' },
    { cls: 'mind-chip', text: '#health' },
    { cls: 'mind-meta-hint', text: 'built from 1 day · updated 2025-03-04' },
  ]);
  assert.match(await page.textContent('#mindPageBody'), /<script>window.__pwned=1<\/script>/);
  assert.equal(await page.$$eval('#mindPageBody script', (s) => s.length), 0);

  // A link to a page that is gone: the reader keeps what it showed.
  await open('health-goals');
  await page.click('#mindPageBody .mind-link[data-slug="no-such-page"]');
  await waitFor(() => errors.some((e) => e.startsWith('open wiki page failed')), 'the console message');
  assert.equal(await page.textContent('#mindPageTitle'), 'Health goals');
  errors.length = 0;

  await open('hostile');
  assert.equal(await page.textContent('#mindPageTitle'), PWNED);
  const hostileMeta = await meta();
  assert.equal(hostileMeta[0].cls, 'mind-chip mind-chip-ximgsrcxonerrorwindowpwned1');
  assert.equal(hostileMeta[0].text, `x"><img src=x onerror="window.__pwned=1">`);
  assert.equal(hostileMeta[1].text, `#${PWNED}`);
  assert.equal(hostileMeta[2].text, `built from 0 days · updated ${PWNED}`);
  assert.equal(await page.$$eval('.view-mind img', (n) => n.length), 0);
  await page.clock.runFor(100);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(errors, []);
});

test('Delete asks first; confirmed, the page goes, the reader closes and the others keep their places', async (t) => {
  const { page, host, data } = await mindWindow(t, { 'health-goals': HEALTH_GOALS, 'morning-run': MORNING_RUN, sleep: { title: 'Sleep', body: '[[health-goals]]' } });
  await page.clock.runFor(SETTLE_MS);
  const dialogs = [];
  let answer = false;
  page.on('dialog', (d) => {
    dialogs.push(d.message());
    return answer ? d.accept() : d.dismiss();
  });
  await page.evaluate(async (script) => (await import(script)).openWikiPage('morning-run'), SCRIPT);

  await page.click('#mindPageDelete');
  assert.deepEqual(dialogs, ['Delete "Morning run" from your mind map? This can\'t be undone.']);
  assert.equal((await commandsNamed(host, 'cmd_wiki_delete_page')).length, 0);
  assert.equal(await page.isVisible('#mindReader'), true);

  const before = await mindState(page);
  const placeOf = (s, slug) => s.nodes.find((n) => n.slug === slug);
  answer = true;
  await page.click('#mindPageDelete');
  await waitFor(async () => (await mindState(page)).nodes.length === 2, 'the reload');
  assert.deepEqual((await commandsNamed(host, 'cmd_wiki_delete_page')).map((c) => c.args), [{ slug: 'morning-run' }]);
  assert.equal(existsSync(join(data, 'wiki', 'pages', 'morning-run.md')), false);
  assert.equal(await page.isVisible('#mindReader'), false);
  const afterDelete = await mindState(page);
  assert.equal(afterDelete.currentPage, null);
  assert.equal(afterDelete.highlighted, -1);
  assert.equal(afterDelete.temperature, 1);
  for (const slug of ['health-goals', 'sleep']) {
    const [was, is] = [placeOf(before, slug), placeOf(afterDelete, slug)];
    assert.deepEqual([is.x, is.y, is.vx, is.vy], [was.x, was.y, 0, 0], slug);
  }

  // An ingest adds a page: the others stay put, the new one starts on its ring.
  writeWikiPage(data, 'zen', { title: 'Zen', body: '' });
  await host.emit('wiki-updated', '');
  await waitFor(async () => (await mindState(page)).nodes.length === 3, 'the new page');
  const grown = await mindState(page);
  for (const slug of ['health-goals', 'sleep']) assert.deepEqual([placeOf(grown, slug).x, placeOf(grown, slug).y], [placeOf(afterDelete, slug).x, placeOf(afterDelete, slug).y]);
  const zen = placeOf(grown, 'zen');
  const ring = Math.hypot(zen.x - Math.cos((2 / 3) * 2 * Math.PI) * 180, zen.y - Math.sin((2 / 3) * 2 * Math.PI) * 180);
  assert.ok(ring <= Math.SQRT2 * 20 + 1e-9, `zen at ${zen.x}, ${zen.y}`);
});

test('screenshots of the Mind Map with a wiki and the reader open, in both themes', async (t) => {
  const pages = generatedWiki(40, 70);
  pages.s000 = { ...HEALTH_GOALS, body: `${HEALTH_GOALS.body}\n\n${pages.s000.body}` };
  pages.s001 = { ...MORNING_RUN, body: `${MORNING_RUN.body}\n\n${pages.s001.body}` };
  const dir = join(BUILD_DIR, 'ui');
  mkdirSync(dir, { recursive: true });
  for (const theme of ['light', 'dark']) {
    const win = await mainWindow(t, browser, { files: wikiFiles(pages), settings: { theme }, beforeGoto: (context) => context.clock.install() });
    const { page } = win;
    await page.clock.pauseAt(Date.now() + 60_000);
    await page.click('.nav-item[data-view="mind"]');
    await waitFor(async () => (await mindState(page)).nodes.length === 40, 'the graph');
    await waitFor(() => page.evaluate((v) => document.documentElement.dataset.theme === v, theme), 'the theme');
    await page.clock.runFor(SETTLE_MS);
    await page.evaluate(async (script) => (await import(script)).openWikiPage('s001'), SCRIPT);
    await waitFor(() => page.isVisible('#mindReader'), 'the reader');
    await page.clock.runFor(SETTLE_MS);
    const hub = await nodeOnScreen(page, 0);
    await page.mouse.move(hub.x, hub.y);
    await page.clock.runFor(20);
    const file = join(dir, `mindmap-${theme}.png`);
    await capture(t, page, file);
  }
});
