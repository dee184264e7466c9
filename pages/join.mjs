// Joins the main window's sources (pages/history/: one file per view plus the shell)
// into the fixed names that dist/ serves. The served set stays exactly the asset table;
// the sources are only the authoring form.
//
//   node pages/join.mjs          writes dist/ from the sources
//   node pages/join.mjs --check  exits 1 when dist/ differs from what the sources give
//
// Script sources are fragments of one module. Each may open with single-line imports:
// an import of a sibling source (`./format.js`) only documents the dependency and is
// dropped; imports of the shared served modules are merged and put at the top.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const TOP = join(dirname(fileURLToPath(import.meta.url)), '..');
const SOURCES = join(TOP, 'pages/history');

// Join order. Scripts: the helpers first, the start-up sequence last, so every
// top-level binding exists before the page starts.
const SCRIPT_PARTS = ['format', 'mindmap_layout', 'wiki_markdown', 'insights_rules', 'coach_rules', 'shell', 'home', 'upload', 'meeting', 'insights', 'mindmap', 'coach', 'logs', 'settings', 'start'];
// Sections of the page, in the sidebar's order; each view's markup is its own file.
const VIEW_PARTS = ['home', 'upload', 'meeting', 'insights', 'mindmap', 'coach', 'logs', 'settings'];
const STYLE_PARTS = ['shell', ...VIEW_PARTS];

export const OUTPUTS = {
  script: 'dist/assets/history-CqVzM4QY.js',
  style: 'dist/assets/history-CnrFIHjv.css',
  page: 'dist/history.html',
};

const IMPORT = /^import \{([^}]*)\} from '(\.\/[\w.-]+\.js)';$/;

function read(name) {
  return readFileSync(join(SOURCES, name), 'utf8');
}

function joinScript() {
  const shared = new Map();  // served module -> names, in first-seen order
  const bodies = [];
  for (const part of SCRIPT_PARTS) {
    const lines = read(`${part}.js`).split('\n');
    let i = 0;
    // The file's opening comment stays with its body.
    while (i < lines.length && (lines[i].startsWith('//') || lines[i] === '' || lines[i].startsWith('import'))) {
      const line = lines[i];
      if (line.startsWith('import')) {
        const m = IMPORT.exec(line);
        if (!m) throw new Error(`${part}.js: imports are single lines of the form import { a, b } from './x.js';`);
        const from = m[2];
        if (!existsSync(join(SOURCES, from))) {
          const names = shared.get(from) ?? [];
          for (const n of m[1].split(',').map((s) => s.trim()).filter(Boolean)) if (!names.includes(n)) names.push(n);
          shared.set(from, names);
        }
        lines.splice(i, 1);
        continue;
      }
      i += 1;
    }
    bodies.push(`// ---- ${part}.js ----\n${lines.join('\n').replace(/^\n+/, '').replace(/\n+$/, '')}\n`);
  }
  const imports = [...shared].map(([from, names]) => `import { ${names.join(', ')} } from '${from}';`);
  return [
    '// The main window\'s script, joined from pages/history/*.js by pages/join.mjs: edit the',
    '// sources and run `node pages/join.mjs`.',
    ...imports,
    '',
    bodies.join('\n'),
  ].join('\n');
}

function joinStyle() {
  const parts = STYLE_PARTS.filter((p) => existsSync(join(SOURCES, `${p}.css`)));
  const body = parts.map((p) => `/* ---- ${p}.css ---- */\n${read(`${p}.css`).replace(/\n+$/, '')}\n`).join('\n');
  return `/* The main window's style sheet, joined from pages/history/*.css by pages/join.mjs. */\n\n${body}`;
}

function joinPage() {
  const shell = read('shell.html');
  const marker = '    <!-- views -->\n';
  if (!shell.includes(marker)) throw new Error('shell.html: the views marker is missing');
  const views = VIEW_PARTS.map((p) => read(`${p}.html`).replace(/\n+$/, '\n')).join('');
  return shell.replace(marker, views);
}

export function joinAll() {
  return { script: joinScript(), style: joinStyle(), page: joinPage() };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const joined = joinAll();
  const check = process.argv.includes('--check');
  let stale = 0;
  for (const [kind, rel] of Object.entries(OUTPUTS)) {
    const path = join(TOP, rel);
    const current = existsSync(path) ? readFileSync(path, 'utf8') : null;
    if (current === joined[kind]) continue;
    if (check) {
      console.error(`${rel} differs from its sources in pages/history/`);
      stale += 1;
    } else {
      writeFileSync(path, joined[kind]);
      console.log(`wrote ${rel}`);
    }
  }
  process.exit(stale ? 1 : 0);
}
