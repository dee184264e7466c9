// The page host executable the page tests talk to: the program's back end on the fake
// platform (tests/support/page_host), built with everything else.
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join, resolve } from 'node:path';
import { startHostProcess } from './host_client.js';

export const TOP = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const BUILD_DIR = process.env.QUORBEL_BUILD_DIR || join(TOP, 'build');
export const HOST_EXECUTABLE = process.env.QUORBEL_PAGE_HOST || join(BUILD_DIR, 'tests/support/page_host/page_host');

// `env` adds to the host's environment, for example APPDATA and LOCALAPPDATA of a data
// folder the test has filled.
export function startHost({ env = {} } = {}) {
  if (!existsSync(HOST_EXECUTABLE)) {
    throw new Error(`page host not built: ${HOST_EXECUTABLE} (build the project first, or set QUORBEL_BUILD_DIR)`);
  }
  return startHostProcess(HOST_EXECUTABLE, [], env);
}
