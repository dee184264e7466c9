// Run by hand: first paint of the Home view with a full history (500 entries) in
// headless chromium through the page host, and the page script's heap afterwards.
//   QUORBEL_BUILD_DIR=$PWD/build node tests/bench/pages/home_first_paint.mjs [runs]
// Beside it, as its yardstick, the same page over an empty history (the empty state).
// Time is from the start of navigation to the moment the list holds its rows and a
// frame has been drawn, as the page's own clock measures it.
import { launchBrowser } from '../../ui/harness/browser.js';
import { mainWindow, historyFile, entries, waitFor } from '../../ui/harness/main_window.js';

const runs = Number(process.argv[2] ?? 10);
const browser = await launchBrowser();
const list = entries(500, { text: (i) => `Dictation ${i}: ` + 'we talked about the plan for the week and what comes next '.repeat(3) });
async function measure(history, rowsWanted) {
  const firstPaint = [];
  const heaps = [];
  for (let r = 0; r < runs; r += 1) {
    const cleanups = [];
    const t = { after: (f) => cleanups.push(f) };
    const { page } = await mainWindow(t, browser, {
      history,
      beforeGoto: (context) =>
        context.addInitScript((wanted) => {
          new MutationObserver((_, obs) => {
            const rows = document.querySelectorAll('#list .entry, #list .empty-state').length;
            if (rows >= wanted) {
              obs.disconnect();
              requestAnimationFrame(() => setTimeout(() => (window.__drawnAt = performance.now()), 0));
            }
          }).observe(document, { childList: true, subtree: true });
        }, rowsWanted),
    });
    const drawn = await waitFor(() => page.evaluate(() => window.__drawnAt), 'the list', 20_000);
    firstPaint.push(drawn);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('HeapProfiler.collectGarbage');
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    heaps.push(usedSize);
    for (const f of cleanups.reverse()) await f();
}
return { firstPaint, heaps };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
for (const [name, history, rows] of [['empty history (yardstick)', historyFile([]), 1], ['500 entries', historyFile(list), 20]]) {
  const { firstPaint, heaps } = await measure(history, rows);
  console.log(`${name}, ${runs} runs: navigation to list drawn median ${median(firstPaint).toFixed(1)} ms (min ${Math.min(...firstPaint).toFixed(1)}, max ${Math.max(...firstPaint).toFixed(1)}); script heap after GC median ${(median(heaps) / 1024 / 1024).toFixed(2)} MiB`);
}
await browser.close();

