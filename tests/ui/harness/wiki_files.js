// Wiki page files as the wiki writes them ("wiki/pages/{slug}.md" of the data folder),
// for the main window's `files` or written straight into a running host's folder.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export function wikiPageText({ title = '', kind = 'concept', tags = [], summary = '', updated = '', sources = [], body = '' }) {
  return [
    '---',
    `title: ${title}`,
    `type: ${kind}`,
    `tags: [${tags.join(', ')}]`,
    `summary: ${summary}`,
    `updated: ${updated}`,
    `sources: [${sources.join(', ')}]`,
    '---',
    '',
    `${body.trim()}\n`,
  ].join('\n');
}

// {slug: page fields} as the `files` of mainWindow.
export function wikiFiles(pages) {
  return Object.fromEntries(Object.entries(pages).map(([slug, page]) => [`wiki/pages/${slug}.md`, wikiPageText(page)]));
}

export function writeWikiPage(data, slug, page) {
  const dir = join(data, 'wiki', 'pages');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, `${slug}.md`), wikiPageText(page));
}

// `count` pages s000, s001, ... and `links` distinct links between them, chosen by a
// small fixed generator so every run lays out the same wiki.
export function generatedWiki(count, links) {
  let seed = 12345;
  const next = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const slug = (i) => `s${String(i).padStart(3, '0')}`;
  const targets = Array.from({ length: count }, () => new Set());
  let made = 0;
  while (made < links) {
    // Some pages are hubs: the square pulls targets towards the low numbers.
    const a = Math.floor(next() * count);
    const b = Math.floor(next() ** 2 * count);
    if (a === b || targets[a].has(b) || targets[b].has(a)) continue;
    targets[a].add(b);
    made += 1;
  }
  const pages = {};
  for (let i = 0; i < count; i += 1) {
    const body = [...targets[i]].map((j) => `See [[${slug(j)}]].`).join('\n');
    pages[slug(i)] = { title: `Page ${i}`, kind: 'concept', updated: '2025-03-04', sources: ['2025-03-04'], body: body || 'Alone.' };
  }
  return pages;
}
