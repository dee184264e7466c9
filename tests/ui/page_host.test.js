// The page host's own protocol under load and with malformed requests.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { HOST_EXECUTABLE, startHost } from './harness/page_host.js';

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

test('ten thousand rapid page calls are each answered exactly once', async () => {
  const child = spawn(HOST_EXECUTABLE, [], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => {
    stderr += d;
  });
  const count = 10_000;
  const answers = new Map();
  const all = new Promise((resolve) => {
    createInterface({ input: child.stdout }).on('line', (line) => {
      const msg = JSON.parse(line);
      if (msg.deliver) return;
      answers.set(msg.id, [...(answers.get(msg.id) ?? []), msg]);
      if (answers.size === count) resolve();
    });
  });
  let batch = '';
  for (let id = 1; id <= count; id++) {
    batch += JSON.stringify({ id, op: 'invoke', cmd: 'cmd_app_version', args: {}, origin: 'http://quorbel.localhost', label: 'history' }) + '\n';
  }
  const exited = new Promise((resolve) => child.on('exit', resolve));
  child.stdin.write(batch);
  // A host that dies early ends the wait too, and the counts below say what was lost.
  await Promise.race([all, exited]);
  child.stdin.end();
  assert.equal(await exited, 0, stderr.slice(-400));
  for (let id = 1; id <= count; id++) {
    const got = answers.get(id);
    assert.equal(got?.length, 1, `answers to call ${id}`);
    assert.deepEqual(got[0], { id, ok: true, result: '0.1.93' });
  }
});
