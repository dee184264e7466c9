// The measuring half of run-bench. Two parts:
//  1. The layout step over a wiki of 2,000 pages and 8,000 links, taken from the page
//     script exactly as served (its layout helpers are free of the DOM), run the way the
//     frame loop runs it: placed afresh, then every frame until the layout rests. Beside
//     it, as its yardstick, the same step with the repulsion summed exactly over every
//     pair, as maps up to a few hundred pages still do; rounds alternate the two.
//  2. In headless chromium through the page host, the main window's Mind Map over the
//     same wiki with its own frame loop and the real clock: the gaps between frames
//     while the layout runs, beside the gaps of the same page before the map is shown.
// Prints one line per figure: name, ours, yardstick, ratio, goal, PASS or FAIL; the
// spread of each goes to standard error.
import { generatedWiki } from '../../ui/harness/wiki_files.js';

const PAGES = 2000;
const LINKS = 8000;
const rounds = Number(process.argv[2] ?? 3);
const SCRIPT = '/assets/history-CqVzM4QY.js';
const layout = await import(new URL('../../../dist/assets/history-CqVzM4QY.js', import.meta.url));

// The graph the back end gives for the generated wiki: nodes in slug order, each link
// once as an edge between positions a < b, a node's degree its number of edges.
function graphOf(pages) {
  const slugs = Object.keys(pages).sort();
  const at = new Map(slugs.map((s, i) => [s, i]));
  const seen = new Set();
  const edges = [];
  for (const [slug, page] of Object.entries(pages)) {
    for (const [, target] of page.body.matchAll(/\[\[([^\]|]+)\]\]/g)) {
      const [a, b] = [at.get(slug), at.get(target)].sort((x, y) => x - y);
      if (a === undefined || b === undefined || a === b || seen.has(`${a}-${b}`)) continue;
      seen.add(`${a}-${b}`);
      edges.push({ a, b });
    }
  }
  const degree = new Array(slugs.length).fill(0);
  for (const { a, b } of edges) {
    degree[a] += 1;
    degree[b] += 1;
  }
  const nodes = slugs.map((slug, i) => ({ slug, title: pages[slug].title, degree: degree[i], words: 40 }));
  return { nodes, edges };
}

function seeded(seed) {
  return () => {
    seed = (seed * 16807) % 2147483647;
    return seed / 2147483647;
  };
}

// Every step of one layout, in ms.
function layoutSteps(graph, exactUpTo, seed) {
  const random = seeded(seed);
  const nodes = layout.placeGraphNodes([], graph.nodes, random);
  const steps = [];
  for (let t = 1; t > layout.LAYOUT_REST; t *= layout.LAYOUT_COOLING) {
    const t0 = performance.now();
    layout.layoutStep(nodes, graph.edges, t, random, exactUpTo);
    steps.push(performance.now() - t0);
  }
  return steps;
}

const sorted = (xs) => [...xs].sort((a, b) => a - b);
const quantile = (xs, q) => sorted(xs)[Math.min(xs.length - 1, Math.floor(xs.length * q))];
const median = (xs) => quantile(xs, 0.5);
const spread = (xs) => `median ${median(xs).toFixed(2)}, p95 ${quantile(xs, 0.95).toFixed(2)}, min ${Math.min(...xs).toFixed(2)}, max ${Math.max(...xs).toFixed(2)}`;
let failed = false;
function line(name, ours, yardstick, goal, ok) {
  failed ||= !ok;
  const ratio = yardstick > 0 ? (ours / yardstick).toFixed(2) : '-';
  console.log(`${name} | ${ours.toFixed(2)} ms | ${yardstick.toFixed(2)} ms | ${ratio} | ${goal} ms | ${ok ? 'PASS' : 'FAIL'}`);
}

const pages = generatedWiki(PAGES, LINKS);
const graph = graphOf(pages);
const ours = [];
const exact = [];
const perRound = [];
for (let r = 0; r < rounds; r += 1) {
  const o = layoutSteps(graph, layout.EXACT_REPULSION_LIMIT, 7 + r);
  const y = layoutSteps(graph, Infinity, 7 + r);
  ours.push(...o);
  exact.push(...y);
  perRound.push(median(o));
}
line('mind map: layout step, 2,000 pages / 8,000 links (vs exact repulsion)', median(ours), median(exact), '<= 8', median(ours) <= 8);
console.error(`  mindmap_layout_step_2000_ms (${graph.nodes.length} nodes, ${graph.edges.length} edges, ${rounds} layouts of ${ours.length / rounds} steps each): ours ${spread(ours)}; exact ${spread(exact)}; median per layout ${perRound.map((m) => m.toFixed(2)).join(', ')}`);

// Part 2 needs the page host and chromium.
const { launchBrowser } = await import('../../ui/harness/browser.js');
const { mainWindow, waitFor } = await import('../../ui/harness/main_window.js');
const { wikiFiles } = await import('../../ui/harness/wiki_files.js');
const browser = await launchBrowser();
const gaps = [];
const idleGaps = [];
const tasks = [];
for (let r = 0; r < rounds; r += 1) {
  const cleanups = [];
  const t = { after: (f) => cleanups.push(f) };
  const { page } = await mainWindow(t, browser, { files: wikiFiles(pages) });
  // Gaps between frames, as a page with nothing else to do sees them, then with the map.
  const probe = (ms) =>
    page.evaluate(
      (ms) =>
        new Promise((done) => {
          const seen = [];
          let last = performance.now();
          const end = last + ms;
          const frame = (now) => {
            seen.push(now - last);
            last = now;
            if (now < end) requestAnimationFrame(frame);
            else done(seen);
          };
          requestAnimationFrame(frame);
        }),
      ms,
    );
  idleGaps.push(...(await probe(2000)));
  await page.evaluate(() => {
    window.__longTasks = [];
    new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask' });
  });
  await page.click('.nav-item[data-view="mind"]');
  await waitFor(() => page.evaluate(async ([script, n]) => (await import(script)).mindMap.nodes.length === n, [SCRIPT, PAGES]), 'the graph', 60_000);
  gaps.push(...(await probe(3000)));
  tasks.push(...(await page.evaluate(() => window.__longTasks)));
  for (const f of cleanups.reverse()) await f();
}
await browser.close();
const p95 = quantile(gaps, 0.95);
line('mind map: frame gap p95 while laying out 2,000 pages (vs the page at rest)', p95, quantile(idleGaps, 0.95), '<= 50', p95 <= 50);
console.error(`  mindmap_frame_gap_p95_2000_ms: while the layout runs ${spread(gaps)} (${gaps.length} frames); the page before the map ${spread(idleGaps)}; main-thread tasks over 50 ms while it ran: ${tasks.length}${tasks.length ? ` (longest ${Math.max(...tasks).toFixed(0)} ms)` : ''}`);
process.exitCode = failed ? 1 : 0;
