// dist/ serves exactly what the sources in pages/ build, and the build gives the same
// bytes wherever it runs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildAll, distFiles, TOP } from '../../pages/build.mjs';

const built = await buildAll();

test('dist/ holds exactly what the sources build (run `node pages/build.mjs` after editing them)', () => {
  assert.deepEqual(distFiles().sort(), Object.keys(built).sort(), 'dist/ holds a file the build does not write, or lacks one');
  for (const [rel, text] of Object.entries(built)) {
    assert.ok(readFileSync(join(TOP, 'dist', rel), 'utf8') === text, `dist/${rel} is stale`);
  }
});

test('the sources build the same bytes from another folder', async () => {
  const elsewhere = mkdtempSync(join(tmpdir(), 'quorbel-pages-'));
  try {
    cpSync(join(TOP, 'pages'), join(elsewhere, 'pages'), { recursive: true });
    const again = await buildAll(elsewhere);
    for (const [rel, text] of Object.entries(built)) {
      assert.ok(again[rel] === text, `dist/${rel} depends on where it is built`);
      assert.ok(!text.includes(TOP) && !again[rel].includes(elsewhere), `dist/${rel} names an absolute path`);
    }
  } finally {
    rmSync(elsewhere, { recursive: true, force: true });
  }
});

test('the scripts import the bridge and the command API by their served names and carry no copy', () => {
  const cases = [
    ['assets/history-CqVzM4QY.js', ['./api-D-b0LuL8.js', './core-MhAYKPMh.js']],
    ['assets/indicator-C4CSPzA9.js', ['./api-D-b0LuL8.js', './core-MhAYKPMh.js']],
    ['assets/api-D-b0LuL8.js', ['./core-MhAYKPMh.js']],
    ['assets/core-MhAYKPMh.js', []],
    ['assets/main-DkhtXBm1.js', []],
  ];
  for (const [rel, imports] of cases) {
    const text = built[rel];
    const named = new Set([...text.matchAll(/^import\b[^"']*["']([^"']+)["'];$/gm)].map((m) => m[1]));
    assert.deepEqual([...named].sort(), imports, `${rel} imports`);
    if (rel !== 'assets/core-MhAYKPMh.js') assert.ok(!text.includes('__QUORBEL_INTERNALS__'), `${rel} holds its own copy of the bridge`);
    if (rel !== 'assets/api-D-b0LuL8.js') assert.ok(!text.includes('cmd_get_settings'), `${rel} holds its own copy of the command API`);
  }
});
