// The main window's script: the entry that the build bundles into the served history
// script. It re-exports every module, so a page test reaches the page's state (the Mind
// Map's graph, the theme, the toasts) through the served script.
export * from './format.js';
export * from './mindmap_layout.js';
export * from './wiki_markdown.js';
export * from './insights_rules.js';
export * from './coach_rules.js';
export * from './shell.js';
export * from './home.js';
export * from './upload.js';
export * from './meeting.js';
export * from './insights.js';
export * from './mindmap.js';
export * from './coach.js';
export * from './logs.js';
export * from './settings.js';
import { startPage } from './start.js';

// An entry's own code runs after every module it imports, so the start-up finds every
// view's wiring defined.
if (typeof document !== 'undefined' && document.getElementById('app')) startPage();
