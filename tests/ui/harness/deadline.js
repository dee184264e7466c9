// The deadlines of the page tests' waits. A test waits for what the page does, never for
// a time; how long it waits before it gives up is a base that suits a quiet machine
// times the time scale, QUORBEL_TEST_TIME_SCALE (read here and nowhere else in the page
// tests), whose default leaves room for a 2-core machine under load. A deadline only
// ends a wait that failed, so a large scale makes no passing test slower.
const DEFAULT_TIME_SCALE = 4;

export const timeScale = (() => {
  const value = Number(process.env.QUORBEL_TEST_TIME_SCALE);
  return value > 0 ? value : DEFAULT_TIME_SCALE;
})();

// `baseMs` times the scale.
export function deadline(baseMs) {
  return Math.ceil(baseMs * timeScale);
}

// The value of `check` once it is truthy; throws, naming `what` (the thing that did not
// happen), once deadline(baseMs) has passed.
export async function waitFor(check, what, baseMs = 5000) {
  const limit = deadline(baseMs);
  const end = Date.now() + limit;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (${limit} ms, QUORBEL_TEST_TIME_SCALE ${timeScale})`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

// Resolves once `page` has no command in flight for two turns of its event loop: what
// an event delivery or a click started has run to its end (see internals.js).
export function settled(page) {
  return page.evaluate(() => window.__quorbel_settled());
}

// A screenshot of `page` to `path` that never decides a test by time. The page's own
// animations are brought to rest first, as Playwright's `animations: 'disabled'` would
// (whose own waiting can last for ever on a busy machine): finite ones to their end,
// endless ones to their start. A capture that gets no frame in time says so as a
// diagnostic and gives false; the test goes on to check the page's state.
export async function capture(t, page, path, options = {}) {
  await page.evaluate(() => {
    for (const a of document.getAnimations()) {
      if (Number.isFinite(a.effect?.getComputedTiming().endTime)) {
        a.finish();
      } else {
        a.pause();
        a.currentTime = 0;
      }
    }
  });
  try {
    await page.screenshot({ path, timeout: deadline(8000), ...options });
    t.diagnostic(`screenshot: ${path}`);
    return true;
  } catch (e) {
    t.diagnostic(`no screenshot could be taken (${path}): ${String(e.message).split('\n')[0]}`);
    return false;
  }
}
