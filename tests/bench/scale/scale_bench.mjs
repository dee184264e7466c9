// The measuring half of run-bench: the page host over a heavy user's data folder, each
// view's load as the page does it (all of its commands sent at once from the main
// window), against the same host over an empty data folder as the yardstick. Per command:
// the median answer time over the warm rounds; per view: the longest wait of the main
// loop while the view loads (a probe posted every 2 ms, the longest it waited), and the
// slowest answer of the first, cold round.
// Usage: node scale_bench.mjs <page_host> <scale data root> <empty data root> <rounds>
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { performance } from 'node:perf_hooks';
import { existsSync } from 'node:fs';

const [hostPath, scaleRoot, emptyRoot, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText);
const origin = 'http://quorbel.localhost';

const views = {
  home: [['cmd_history_list'], ['cmd_history_totals'], ['cmd_filler_timeline'], ['cmd_app_version']],
  meeting: [['cmd_list_meetings'], ['cmd_meeting_active'], ['cmd_get_meeting_suggestion'],
    ['cmd_get_meeting', { id: 'm0999' }]],
  insights: [['cmd_history_totals'], ['cmd_daily_stats'], ['cmd_history_list'], ['cmd_get_seen_achievements']],
  mind: [['cmd_wiki_graph'], ['cmd_wiki_page', { slug: 'topic-7' }]],
  coach: [['cmd_get_cached_language_analysis'], ['cmd_get_coach_history'], ['cmd_vocabulary'],
    ['cmd_filler_timeline']],
  logs: [['cmd_read_log', { lines: 500 }]],
  settings: [['cmd_get_settings'], ['cmd_get_autolaunch'], ['cmd_auth_status'], ['cmd_app_version']],
};

function startHost(root) {
  const child = spawn(hostPath, [], {
    env: { ...process.env, APPDATA: `${root}/roaming`, LOCALAPPDATA: `${root}/local`, MERLISK_LOG: 'warn' },
    stdio: ['pipe', 'pipe', 'ignore'],
  });
  const pending = new Map();
  let next = 1;
  createInterface({ input: child.stdout }).on('line', (line) => {
    const msg = JSON.parse(line);
    const done = pending.get(msg.id);
    if (done) {
      pending.delete(msg.id);
      done(msg);
    }
  });
  const request = (op, fields = {}) => new Promise((resolve) => {
    const id = next++;
    pending.set(id, resolve);
    child.stdin.write(`${JSON.stringify({ id, op, ...fields })}\n`);
  });
  return { child, request };
}

async function loadView(host, commands, strict) {
  await host.request('stall_probe', { action: 'start' });
  const times = await Promise.all(commands.map(async ([cmd, args]) => {
    const t0 = performance.now();
    const r = await host.request('invoke', { cmd, args: args ?? {}, origin, label: 'history' });
    // Over the empty folder a missing meeting is an answer like any other.
    if (!r.ok && strict) throw new Error(`${cmd}: ${r.error}`);
    return performance.now() - t0;
  }));
  const probe = await host.request('stall_probe', { action: 'stop' });
  return { times, stall: probe.longest_ms };
}

// Start-up reads the Mind Map's graph and then brings the meeting list's index up to date
// in the background; a user opens a view only once the main window is up, so the first
// round waits for that to settle (the index written, the last of it), and the time it
// took is reported beside the figures.
async function settled(root, started) {
  const meetings = `${root}/roaming/com.merlisk.app/meetings`;
  if (!existsSync(meetings)) return null;
  const deadline = started + 60_000;
  while (!existsSync(`${meetings}/.list-index`)) {
    if (performance.now() > deadline) throw new Error(`no meeting list index in ${meetings} after 60 s`);
    await new Promise((r) => setTimeout(r, 5));
  }
  return performance.now() - started;
}

async function measure(root, strict) {
  const started = performance.now();
  const host = startHost(root);
  const warm = await settled(root, started);
  // The first call of each kind builds what later calls reuse.
  const first = {};
  const samples = {};
  for (let round = 0; round < rounds + 1; round++) {
    for (const [view, commands] of Object.entries(views)) {
      const { times, stall } = await loadView(host, commands, strict);
      commands.forEach(([cmd], i) => {
        const key = `${view} ${cmd}`;
        if (round === 0) first[key] = times[i];
        else (samples[key] ??= []).push(times[i]);
      });
      if (round > 0) (samples[`${view} stall`] ??= []).push(stall);
    }
  }
  host.child.stdin.end();
  await new Promise((r) => host.child.on('exit', r));
  return { first, samples, warm };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ms = (x) => `${x.toFixed(2)} ms`;
// A yardstick of (nearly) nothing gives no ratio worth printing.
const ratio = (o, y) => (y >= 0.01 ? (o / y).toFixed(1) : '-');
const spread = (xs) => `[${Math.min(...xs).toFixed(2)}..${Math.max(...xs).toFixed(2)}]`;

const ours = await measure(scaleRoot, true);
const yard = await measure(emptyRoot, false);
for (const [view, commands] of Object.entries(views)) {
  for (const [cmd] of commands) {
    const key = `${view} ${cmd}`;
    const o = median(ours.samples[key]);
    const y = median(yard.samples[key]);
    console.log(`scale: ${key} answer | ${ms(o)} ${spread(ours.samples[key])} | ${ms(y)} ${spread(yard.samples[key])} | ` +
      `${ratio(o, y)} | <= 100 ms | ${o <= 100 ? 'PASS' : 'FAIL'}`);
  }
  const key = `${view} stall`;
  const o = median(ours.samples[key]);
  const y = median(yard.samples[key]);
  console.log(`scale: ${view} view load, longest main-loop wait | ${ms(o)} ${spread(ours.samples[key])} | ` +
    `${ms(y)} ${spread(yard.samples[key])} | ${ratio(o, y)} | <= 50 ms | ${o <= 50 ? 'PASS' : 'FAIL'}`);
}
// The first round, as a user meets each view once after start-up: one cold round per
// host, so no spread.
if (ours.warm !== null) {
  console.log(`# scale: start-up's graph of 2,000 wiki pages and meeting list index over 1,000 meetings ready ${ms(ours.warm)} after the host was started`);
}
for (const [view, commands] of Object.entries(views)) {
  const slowest = (first) => commands.map(([cmd]) => [cmd, first[`${view} ${cmd}`]]).sort((a, b) => b[1] - a[1])[0];
  const [cmd, o] = slowest(ours.first);
  const [, y] = slowest(yard.first);
  console.log(`scale: ${view} view, first (cold) round, slowest answer (${cmd}) | ${ms(o)} | ${ms(y)} | ` +
    `${ratio(o, y)} | <= 100 ms | ${o <= 100 ? 'PASS' : 'FAIL'}`);
}
