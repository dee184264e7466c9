// The wiki reader's small Markdown: headings, bullet lists, paragraphs, bold, italic,
// code and [[slug]] links. The text is escaped first; markup is added only around
// escaped text. No DOM here, so node can test it.
import { escapeHtml } from './format.js';

// A link never spans lines: a target runs to "]]" or "|" within its line.
const WIKI_LINK = /\[\[([^\]|\n]+)(?:\|([^\]\n]+))?\]\]/g;
const WIKI_HEADING = /^(#{1,4})\s+(.*)$/;
const WIKI_BULLET = /^[-*•]\s+(.*)$/u;

function formatText(text, atLineStart) {
  let out = text.replace(/\*\*([^*]+)\*\*/g, '<strong>$1</strong>');
  // Italic opens at the start of the line or after white space, which stays.
  out = out.replace(/(^|\s)\*([^*\s][^*]*)\*/g, (match, before, inner, offset) =>
    before === '' && (offset !== 0 || !atLineStart) ? match : `${before}<em>${inner}</em>`,
  );
  return out.replace(/`([^`]+)`/g, '<code>$1</code>');
}

// One escaped line with its links made and the text between them formatted. Links are
// found first, so a slug holding "*", "_" or a backquote can never break their markup.
function formatLine(line) {
  let out = '';
  let last = 0;
  for (const m of line.matchAll(WIKI_LINK)) {
    out += formatText(line.slice(last, m.index), last === 0);
    const target = m[1].trim();
    const label = m[2] !== undefined ? m[2].trim() : target.replace(/-/g, ' ');
    // The fragment keeps the link in the tab order and on this page; the reader's click
    // handler opens the page.
    out += `<a class="mind-link" href="#${target}" data-slug="${target}">${label}</a>`;
    last = m.index + m[0].length;
  }
  return out + formatText(line.slice(last), last === 0);
}

export function renderWikiMarkdown(text) {
  const html = [];
  let paragraph = [];
  let listOpen = false;
  const flushParagraph = () => {
    if (paragraph.length) html.push(`<p>${paragraph.join(' ')}</p>`);
    paragraph = [];
  };
  const closeList = () => {
    if (listOpen) html.push('</ul>');
    listOpen = false;
  };
  for (const raw of escapeHtml(text).split('\n')) {
    const line = raw.trim();
    if (line === '') {
      flushParagraph();
      closeList();
      continue;
    }
    const heading = WIKI_HEADING.exec(line);
    if (heading) {
      flushParagraph();
      closeList();
      const level = Math.min(4, heading[1].length + 2);
      html.push(`<h${level}>${formatLine(heading[2])}</h${level}>`);
      continue;
    }
    const bullet = WIKI_BULLET.exec(line);
    if (bullet) {
      flushParagraph();
      if (!listOpen) html.push('<ul>');
      listOpen = true;
      html.push(`<li>${formatLine(bullet[1])}</li>`);
      continue;
    }
    paragraph.push(formatLine(line));
  }
  flushParagraph();
  closeList();
  return html.join('');
}
