// axe-core in a page: the rules of the pinned axe-core release, run on what is shown.
// The script goes in through the debugging protocol, so the page's own CSP, which
// allows no injected scripts, does not stop it.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const BLOCKING = new Set(['serious', 'critical']);

// The serious and critical violations on the page as it is now, one line per element:
// "rule (impact) target: why".
export async function axeFindings(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(AXE_SOURCE);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      nodes: v.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary.replace(/\s+/g, ' ')}`),
    }));
  });
  return violations
    .filter((v) => BLOCKING.has(v.impact))
    .flatMap((v) => v.nodes.map((n) => `${v.id} (${v.impact}) ${n}`));
}

// The findings of one state of a page in both palettes, forced through `data-theme` as
// the Appearance picker does; the page's own theme is put back afterwards.
export async function axeBothThemes(page, where) {
  const own = await page.evaluate(() => document.documentElement.getAttribute('data-theme'));
  const found = [];
  for (const theme of ['light', 'dark']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    for (const line of await axeFindings(page)) found.push(`${where}, ${theme}: ${line}`);
  }
  await page.evaluate((t) => (t === null ? document.documentElement.removeAttribute('data-theme') : document.documentElement.setAttribute('data-theme', t)), own);
  return found;
}
