// Builds dist/, the pages exactly as served, from their sources in pages/. The served set
// is the fixed asset table: these eleven names, none added, none renamed.
//
//   node pages/build.mjs          writes dist/ from the sources
//   node pages/build.mjs --check  exits 1 when dist/ differs from what the sources build
//
// Scripts are ES modules that esbuild bundles, one served script per page. The bridge
// (core) and the command API (api) are served on their own: every script that imports
// them keeps importing them by their served names, so both are one instance in a page.
// The output is the same bytes on every machine: no absolute path, no time.
import { existsSync, readFileSync, readdirSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

export const TOP = join(dirname(fileURLToPath(import.meta.url)), '..');
const DIST = join(TOP, 'dist');

// The shared modules, by source, and the name each is served under beside the scripts
// that import it.
const SHARED = {
  'pages/shared/core.js': './core-MhAYKPMh.js',
  'pages/shared/api.js': './api-D-b0LuL8.js',
};

// Sections of the main window, in the sidebar's order; each view's markup is its own file.
const VIEW_PARTS = ['home', 'upload', 'meeting', 'insights', 'mindmap', 'coach', 'logs', 'settings'];


function banner(what, source) {
  return `${what}, built from ${source} by pages/build.mjs: edit the sources and run \`node pages/build.mjs\`.`;
}

// Imports of a shared module stay imports of its served file.
function servedShared(top) {
  return {
    name: 'served-shared-modules',
    setup(build) {
      build.onResolve({ filter: /\.js$/ }, (args) => {
        if (args.kind === 'entry-point') return undefined;
        const rel = relative(top, join(args.resolveDir, args.path)).split(sep).join('/');
        return SHARED[rel] ? { path: SHARED[rel], external: true } : undefined;
      });
    },
  };
}

async function bundle(top, entry, what) {
  const result = await esbuild.build({
    absWorkingDir: top,
    entryPoints: [entry],
    bundle: true,
    format: 'esm',
    charset: 'utf8',
    legalComments: 'none',
    banner: { js: `// ${banner(what, dirname(entry) + '/')}` },
    plugins: [servedShared(top)],
    write: false,
    logLevel: 'silent',
  });
  return result.outputFiles[0].text;
}

function historyPage(read) {
  const shell = read('pages/history/shell.html');
  const marker = '    <!-- views -->\n';
  if (!shell.includes(marker)) throw new Error('pages/history/shell.html: the views marker is missing');
  const views = VIEW_PARTS.map((p) => read(`pages/history/${p}.html`).replace(/\n+$/, '\n')).join('');
  return shell.replace(marker, views);
}

// The style sheets join as they are: each view's rules after the shell's, in the
// sidebar's order.
function historyStyle(read) {
  const parts = ['shell', ...VIEW_PARTS];
  const body = parts.map((p) => `/* ---- ${p}.css ---- */\n${read(`pages/history/${p}.css`).replace(/\n+$/, '\n')}`).join('\n');
  return `/* ${banner("The main window's style sheet", 'pages/history/*.css')} */\n\n${body}`;
}

// Served path (relative to dist/) -> text, for every file that dist/ holds, built from
// the sources under `top`/pages.
export async function buildAll(top = TOP) {
  const read = (rel) => readFileSync(join(top, rel), 'utf8');
  const outputs = {
    'history.html': historyPage(read),
    'assets/history-CqVzM4QY.js': await bundle(top, 'pages/history/history.js', "The main window's script"),
    'assets/history-CnrFIHjv.css': historyStyle(read),
    'indicator.html': read('pages/indicator/indicator.html'),
    'assets/indicator-C4CSPzA9.js': await bundle(top, 'pages/indicator/indicator.js', "The recording indicator's script"),
    'assets/indicator-CsJ2r-Je.css': read('pages/indicator/indicator.css'),
    'assets/core-MhAYKPMh.js': await bundle(top, 'pages/shared/core.js', 'The bridge module'),
    'assets/api-D-b0LuL8.js': await bundle(top, 'pages/shared/api.js', 'The command API module'),
    'index.html': read('pages/template/index.html'),
    'assets/main-DkhtXBm1.js': await bundle(top, 'pages/template/main.js', "The template page's script"),
    'assets/main-B-JtoQk5.css': read('pages/template/main.css'),
  };
  // A page that names a file the build does not write would load nothing for it.
  for (const [page, text] of Object.entries(outputs)) {
    if (!page.endsWith('.html')) continue;
    for (const [, ref] of text.matchAll(/(?:src|href)="\/([^"]+)"/g)) {
      if (!Object.hasOwn(outputs, ref)) throw new Error(`${page} refers to /${ref}, which the build does not write`);
    }
  }
  return outputs;
}

// Every file under dist/, as paths relative to it.
export function distFiles(dir = DIST, prefix = '') {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? distFiles(join(dir, entry.name), `${prefix}${entry.name}/`) : [`${prefix}${entry.name}`],
  );
}

async function main() {
  const check = process.argv.includes('--check');
  const outputs = await buildAll();
  let stale = 0;
  for (const [rel, text] of Object.entries(outputs)) {
    const path = join(DIST, rel);
    if (existsSync(path) && readFileSync(path, 'utf8') === text) continue;
    if (check) {
      console.error(`dist/${rel} differs from what its sources build`);
      stale += 1;
    } else {
      mkdirSync(dirname(path), { recursive: true });
      writeFileSync(path, text);
      console.log(`wrote dist/${rel}`);
    }
  }
  // Every file in dist/ is served, so one the build does not write must go.
  for (const rel of distFiles()) {
    if (Object.hasOwn(outputs, rel)) continue;
    if (check) {
      console.error(`dist/${rel} is not built from any source`);
      stale += 1;
    } else {
      rmSync(join(DIST, rel));
      console.log(`removed dist/${rel}`);
    }
  }
  process.exit(stale ? 1 : 0);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  main().catch((e) => {
    console.error(e.message);
    process.exit(1);
  });
}
