// Debian's chromium, headless, driven by playwright-core. Pages are served from the
// host's asset lookup through page.route, and the page's calls reach the host through
// an exposed binding that carries the calling frame's origin and window label. No
// socket is opened for the bridge.
import { chromium } from 'playwright-core';
import { installInternals } from './internals.js';

export const APP_ORIGIN = 'http://quorbel.localhost';

const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

// Each launch gets a fresh temporary profile folder of its own.
export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.QUORBEL_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
  });
}

// Opens `path` of the program's pages in a fresh context, as the window `label`.
// Returns {page, context, errors, ready, delivered}: ready() is true once the page has
// said its listeners are in place; delivered() settles when every delivery so far has run
// in the page. Deliveries for that label reach this page. `beforeGoto`
// (context) runs before the page opens: init scripts, a fake clock.
export async function openWindow(browser, host, { label, path, width, height, deviceScaleFactor = 1, beforeGoto }) {
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor });
  await context.route('**/*', async (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== APP_ORIGIN) {
      // Somewhere else: a plain page that is not ours.
      await route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><p>elsewhere</p>' });
      return;
    }
    const asset = await host.asset(decodeURI(url.pathname));
    await route.fulfill({
      status: asset.status,
      headers: { 'content-type': asset.content_type, 'content-security-policy': asset.csp },
      body: Buffer.from(asset.body_base64, 'base64'),
    });
  });
  // The page says when its listeners are in place; until then the host holds its events,
  // and an event emitted before reaches the page only when it says so.
  let ready = false;
  await context.exposeBinding('__quorbel_ipc', async (source, cmd, args) => {
    const origin = new URL(source.frame.url()).origin;
    const answer = await host.invoke(cmd, args, origin, label);
    if (cmd === 'plugin:event|ready' && answer.ok) ready = true;
    return answer;
  });
  await context.addInitScript(installInternals);
  if (beforeGoto) await beforeGoto(context);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    // The browser's own favicon request goes past page.route; it is no page error.
    if (m.type() === 'error' && !m.location().url.endsWith('/favicon.ico')) errors.push(`${m.text()} ${m.location().url}`);
  });

  // Deliveries are handed over one at a time, in the order the host sent them.
  let queue = Promise.resolve();
  host.onDeliver(label, (callback, message) => {
    queue = queue.then(() =>
      page
        .evaluate(([cb, m]) => window.__QUORBEL_INTERNALS__.runCallback(cb, m), [callback, message])
        .catch(() => {}),
    );
  });
  await page.goto(APP_ORIGIN + path);
  return { page, context, errors, ready: () => ready, delivered: () => queue };
}
