// Run by hand: the Mind Map's layout over a wiki of 500 pages and 2,000 links in
// headless chromium through the page host, step by step as the frame loop runs it.
//   QUORBEL_BUILD_DIR=$PWD/build node tests/bench/pages/mindmap_layout.mjs [runs]
// Beside it, as its yardstick, the same over 50 pages and 200 links. Each run loads the
// graph through the page's own command, places it afresh and simulates every frame
// until the layout rests: the time of one layout step, of the auto-fit and drawing that
// follow it, and the frames until no node moves by more than 0.1 world units a frame.
import { launchBrowser } from '../../ui/harness/browser.js';
import { mainWindow, waitFor } from '../../ui/harness/main_window.js';
import { wikiFiles, generatedWiki } from '../../ui/harness/wiki_files.js';

const runs = Number(process.argv[2] ?? 5);
const SCRIPT = '/assets/history-CqVzM4QY.js';
const browser = await launchBrowser();

async function measure(pages, links) {
  const cleanups = [];
  const t = { after: (f) => cleanups.push(f) };
  const { page } = await mainWindow(t, browser, { files: wikiFiles(generatedWiki(pages, links)) });
  await page.click('.nav-item[data-view="mind"]');
  await waitFor(
    () => page.evaluate(async ([script, n]) => (await import(script)).mindMap.nodes.length === n, [SCRIPT, pages]),
    'the graph',
    60_000,
  );
  const result = await page.evaluate(
    async ([script, runs]) => {
      const m = await import(script);
      const graph = { nodes: m.mindMap.nodes.map((n) => ({ ...n })), edges: m.mindMap.edges };
      const steps = [];
      const frames = [];
      const worst = [];
      const settledAt = [];
      const frameCounts = [];
      for (let r = 0; r < runs; r += 1) {
        // Everything runs inside this one task, so the page's own frame loop stays out.
        m.mindMap.nodes = [];
        m.setGraph(graph);
        let frame = 0;
        let settled = null;
        const from = steps.length;
        while (m.mindMap.temperature > m.LAYOUT_REST) {
          const t0 = performance.now();
          m.layoutStep(m.mindMap.nodes, m.mindMap.edges, m.mindMap.temperature);
          const t1 = performance.now();
          m.mindMap.temperature *= m.LAYOUT_COOLING;
          m.fitView();
          m.drawGraph();
          const t2 = performance.now();
          steps.push(t1 - t0);
          frames.push(t2 - t0);
          frame += 1;
          const fastest = Math.max(...m.mindMap.nodes.map((n) => Math.hypot(n.vx, n.vy)));
          if (settled === null && fastest <= 0.1) settled = frame;
        }
        frameCounts.push(frame);
        worst.push({ step: Math.max(...steps.slice(from)), frame: Math.max(...frames.slice(from)), firstFrame: frames[from] });
        settledAt.push(settled ?? frame);
      }
      return { steps, frames, worst, settledAt, frameCounts, edges: graph.edges.length };
    },
    [SCRIPT, runs],
  );
  for (const f of cleanups.reverse()) await f();
  return result;
}

const sorted = (xs) => [...xs].sort((a, b) => a - b);
const median = (xs) => sorted(xs)[Math.floor(xs.length / 2)];
const pct = (xs, p) => sorted(xs)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
for (const [name, pages, links] of [['50 pages, 200 links (yardstick)', 50, 200], ['500 pages, 2,000 links', 500, 2000]]) {
  const r = await measure(pages, links);
  console.log(
    `${name} (${r.edges} edges), ${runs} runs of ${r.frameCounts[0]} frames: ` +
      `layout step median ${median(r.steps).toFixed(2)} ms, p99 ${pct(r.steps, 0.99).toFixed(2)} ms, worst ${Math.max(...r.steps).toFixed(2)} ms; ` +
      `step + fit + draw median ${median(r.frames).toFixed(2)} ms, worst ${Math.max(...r.frames).toFixed(2)} ms; ` +
      `frames until every node moves under 0.1 a frame: ${r.settledAt.join(', ')}\n` +
      `  worst per run (step / frame / first frame, ms): ${r.worst.map((w) => `${w.step.toFixed(1)} / ${w.frame.toFixed(1)} / ${w.firstFrame.toFixed(1)}`).join('; ')}`,
  );
}
await browser.close();
