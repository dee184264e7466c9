// The page host's own protocol under load and with malformed requests.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startHost } from './harness/page_host.js';

test('a quick run of requests gets each answer once and whole', async () => {
  const host = startHost();
  try {
    const calls = [];
    for (let i = 0; i < 300; i++) {
      calls.push(host.invoke('cmd_app_version', {}, 'http://quorbel.localhost', 'history'));
      calls.push(host.request('window', { label: `w${i}`, x: i, y: 1 }));
    }
    const answers = await Promise.all(calls);
    for (let i = 0; i < answers.length; i += 2) {
      assert.deepEqual(answers[i], { ok: true, result: '0.1.93' });
      assert.equal(answers[i + 1].ok, true);
    }
    const state = await host.state();
    assert.equal(Object.keys(state.windows).filter((w) => /^w\d+$/.test(w)).length, 300);
  } finally {
    const end = await host.close();
    assert.equal(end.code, 0, end.stderr);
  }
});

test('a wrongly typed field is answered with an error and the host keeps running', async () => {
  const host = startHost();
  try {
    for (const [op, fields] of [
      ['window', { label: 'indicator', x: 'left', y: 3 }],
      ['dialog', { message: 5 }],
      ['dialog', { open_file: 'one.mp3' }],
      ['audio', { samples: 'loud' }],
    ]) {
      const r = await host.request(op, fields);
      assert.equal(r.ok, false, `${op} ${JSON.stringify(fields)}`);
      assert.match(r.error, /type must be/);
    }
    assert.equal((await host.state()).ok, true);
  } finally {
    const end = await host.close();
    assert.equal(end.code, 0, end.stderr);
  }
});
