// dist/ serves the main window exactly as its sources in pages/history/ join.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { joinAll, OUTPUTS } from '../../pages/join.mjs';
import { TOP } from './harness/page_host.js';

test('dist/ matches the joined sources (run `node pages/join.mjs` after editing them)', () => {
  const joined = joinAll();
  for (const [kind, rel] of Object.entries(OUTPUTS)) {
    assert.ok(readFileSync(join(TOP, rel), 'utf8') === joined[kind], `${rel} is stale`);
  }
});
