// Which host the page tests talk to.
import { fileURLToPath } from 'node:url';
import { dirname, join, resolve } from 'node:path';
import { existsSync } from 'node:fs';
import { startFakeHost } from './fake_host.js';
import { startHostProcess } from './host_client.js';
import { APP_ORIGIN } from './browser.js';

export const TOP = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const BUILD_DIR = process.env.QUORBEL_BUILD_DIR || join(TOP, 'build');

export const HOST_EXECUTABLE = process.env.QUORBEL_PAGE_HOST || join(BUILD_DIR, 'tests/support/page_host/page_host');

// False while the page host executable is not built; the stand-in then answers.
export const REAL_HOST = existsSync(HOST_EXECUTABLE);

export function startHost() {
  if (existsSync(HOST_EXECUTABLE)) return startHostProcess(HOST_EXECUTABLE);
  return startFakeHost(join(TOP, 'dist'), APP_ORIGIN);
}
