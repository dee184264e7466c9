// Which host the page tests talk to.
import { fileURLToPath } from 'node:url';
import { dirname, join, resolve } from 'node:path';
import { startFakeHost } from './fake_host.js';
import { APP_ORIGIN } from './browser.js';

export const TOP = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const BUILD_DIR = process.env.QUORBEL_BUILD_DIR || join(TOP, 'build');

export function startHost() {
  return startFakeHost(join(TOP, 'dist'), APP_ORIGIN);
}
