// The Coach view's commands through the page host's real command table: with nobody
// signed in the analysis asks for a sign-in and sends nothing; the history and the
// cached analysis read as empty; clearing succeeds even when there is nothing to clear.
// The seen achievements and the summaries answer through the same table.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { APP_ORIGIN } from './harness/browser.js';
import { startHost } from './harness/page_host.js';

let host;
before(() => {
  host = startHost();
});
after(async () => {
  await host?.close();
});

const call = (cmd, args = {}) => host.invoke(cmd, args, APP_ORIGIN, 'history');

test('the coach commands answer from the back end', async () => {
  assert.deepEqual(await call('cmd_get_coach_history'), { ok: true, result: [] });
  assert.deepEqual(await call('cmd_get_cached_language_analysis'), { ok: true, result: null });
  assert.deepEqual(await call('cmd_clear_coach_history'), { ok: true, result: null });
  assert.deepEqual(await call('cmd_clear_coach_history'), { ok: true, result: null });
  assert.deepEqual(await call('cmd_analyze_language'), {
    ok: false,
    error: 'not signed in \u2014 open Settings to sign in',
  });
  const { backend_requests } = await host.state();
  assert.deepEqual(backend_requests.filter((r) => r.path === '/v1/coach'), []);
});

test('seen achievements are kept and summaries need a sign-in', async () => {
  assert.deepEqual(await call('cmd_get_seen_achievements'), { ok: true, result: [] });
  assert.deepEqual(await call('cmd_save_seen_achievements', { ids: ['t1', 'w1k'] }), { ok: true, result: null });
  assert.deepEqual(await call('cmd_get_seen_achievements'), { ok: true, result: ['t1', 'w1k'] });
  assert.deepEqual(await call('cmd_get_cached_day_summary', { date: '2024-02-05' }), { ok: true, result: null });
  assert.deepEqual(await call('cmd_get_cached_week_summary'), { ok: true, result: null });
  const signIn = { ok: false, error: 'not signed in \u2014 open Settings to sign in' };
  assert.deepEqual(await call('cmd_summarize_day', { date: '2024-02-05' }), signIn);
  assert.deepEqual(await call('cmd_summarize_week'), signIn);
  const { backend_requests } = await host.state();
  assert.deepEqual(backend_requests.filter((r) => r.path === '/v1/summarize'), []);
});
