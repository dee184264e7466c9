// The main window's script: the entry that the build bundles into the served history
// script. It re-exports every module, so a page test reaches the page's state (the Mind
// Map's graph, the theme, the toasts) through the served script.
export * from './format.js';
export * from './mindmap_layout.js';
export * from './wiki_markdown.js';
export * from './insights_rules.js';
export * from './coach_rules.js';
export * from './dom.js';
export * from './page_state.js';
export * from './events.js';
export * from './records.js';
export * from './shell.js';
export * from './home.js';
export * from './upload.js';
export * from './meeting.js';
export * from './insights.js';
export * from './mindmap.js';
export * from './coach.js';
export * from './logs.js';
export * from './settings.js';
import { registerView, showView, showSidebarHotkeys } from './shell.js';
import { connectHome, showEmptyStateHotkeys, loadHomeFillers } from './home.js';
import { connectMeeting } from './meeting.js';
import { loadInsights, seenSetStart, unlockCheck } from './insights.js';
import { loadMindMap } from './mindmap.js';
import { connectCoach, loadCoach, hideCoachBadge, coachBaseUpdate, coachBadgeUpdate, coachAutoAnalysis } from './coach.js';
import { loadLog, startLogRefresh } from './logs.js';
import { connectSettings, loadSettings } from './settings.js';
import { startPage } from './start.js';

// No view imports the frame or another view: each is registered with the frame and
// connected to what it runs of the others here. Home, Upload and Meeting load nothing on
// entry.
registerView('settings', { load: loadSettings, what: 'settings load' });
registerView('insights', { load: loadInsights, what: 'insights load' });
registerView('mind', { load: loadMindMap, what: 'mind map load' });
registerView('coach', { enter: hideCoachBadge, load: loadCoach, what: 'coach load' });
registerView('logs', { enter: startLogRefresh, load: loadLog, what: 'log load' });
connectHome({ seenSetStart, coachBaseUpdate, coachBadgeUpdate, coachAutoAnalysis, unlockCheck });
connectCoach({ loadHomeFillers });
connectMeeting({ showView });
connectSettings({
  showHotkeys: () => {
    showSidebarHotkeys();
    showEmptyStateHotkeys();
  },
});

// An entry's own code runs after every module it imports, so the start-up finds every
// view's wiring defined.
if (typeof document !== 'undefined' && document.getElementById('app')) startPage();
