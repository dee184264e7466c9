// No page module imports one that imports it back, directly or through others. The graph
// is esbuild's own reading of the imports (its metafile), over every module under pages/,
// so an import the build follows is an edge here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import * as esbuild from 'esbuild';
import { TOP } from '../../pages/build.mjs';

// Every script module under pages/ of `top`, as paths relative to `top`.
function pageModules(top) {
  return readdirSync(join(top, 'pages'), { recursive: true })
    .map((rel) => `pages/${rel.split('\\').join('/')}`)
    .filter((rel) => rel.endsWith('.js'))
    .sort();
}

// Module -> the modules it imports (statically, by re-export or dynamically), as
// esbuild resolves them.
async function importGraph(top) {
  const result = await esbuild.build({
    absWorkingDir: top,
    entryPoints: pageModules(top),
    bundle: true,
    format: 'esm',
    outdir: 'unused',
    write: false,
    metafile: true,
    logLevel: 'silent',
  });
  return new Map(
    Object.entries(result.metafile.inputs).map(([path, input]) => [
      path,
      input.imports.filter((i) => !i.external).map((i) => i.path).sort(),
    ]),
  );
}

// One cycle for each import that leads back to a module still being walked, written as
// the walk around it ("a.js → b.js → a.js"). Every group of modules that reach each other
// holds at least one such import, so a graph with any cycle gives at least one here.
function importCycles(graph) {
  const open = new Set();
  const done = new Set();
  const path = [];
  const cycles = [];
  const walk = (module) => {
    open.add(module);
    path.push(module);
    for (const next of graph.get(module) ?? []) {
      if (open.has(next)) cycles.push([...path.slice(path.indexOf(next)), next].join(' → '));
      else if (!done.has(next)) walk(next);
    }
    path.pop();
    open.delete(module);
    done.add(module);
  };
  for (const module of [...graph.keys()].sort()) if (!done.has(module)) walk(module);
  return cycles;
}

test('no page module imports one that imports it back', async () => {
  const graph = await importGraph(TOP);
  const modules = pageModules(TOP);
  assert.deepEqual(modules.filter((m) => !graph.has(m)), [], 'modules esbuild did not read');
  assert.ok(graph.get('pages/history/history.js').length > 0, 'the graph holds no imports at all');
  const cycles = importCycles(graph);
  assert.deepEqual(cycles, [], `import cycles among the pages:\n  ${cycles.join('\n  ')}`);
});

test('a cycle is found and named, however it is closed; a shared import is no cycle', async (t) => {
  const cases = [
    ['two modules importing each other', { 'a.js': "import './b.js';", 'b.js': "import { x } from './a.js'; export const y = x;" }, ['pages/a.js → pages/b.js → pages/a.js']],
    ['through a third, in another folder', { 'a.js': "import './b.js';", 'b.js': "import './sub/c.js';", 'sub/c.js': "export * from '../a.js';" }, ['pages/a.js → pages/b.js → pages/sub/c.js → pages/a.js']],
    ['by a dynamic import', { 'a.js': "import './b.js';", 'b.js': "export const load = () => import('./a.js');" }, ['pages/a.js → pages/b.js → pages/a.js']],
    ['a module importing itself', { 'a.js': "export const x = 1; export * from './a.js';" }, ['pages/a.js → pages/a.js']],
    ['two views of one leaf', { 'entry.js': "import './one.js'; import './two.js';", 'one.js': "import './leaf.js';", 'two.js': "import './leaf.js';", 'leaf.js': 'export const x = 1;' }, []],
  ];
  for (const [name, files, expected] of cases) {
    const top = mkdtempSync(join(tmpdir(), 'quorbel-imports-'));
    t.after(() => rmSync(top, { recursive: true, force: true }));
    for (const [rel, text] of Object.entries(files)) {
      mkdirSync(dirname(join(top, 'pages', rel)), { recursive: true });
      writeFileSync(join(top, 'pages', rel), `${text}\n`);
    }
    assert.deepEqual(importCycles(await importGraph(top)), expected, name);
  }
});
