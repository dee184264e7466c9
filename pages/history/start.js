// The page's start-up, in order. Steps that start asynchronous work do not wait for
// it; listeners are registered in the order below.
import { applyTheme, storedTheme } from './page_state.js';
import { announceReady } from './events.js';
import { wireNavigation, routeNavTo, showAppVersion, routeHistoryChanged, routeCoachAndWiki } from './shell.js';
import { wireHomeSearch, setGreeting, refreshHome, loadHomeFillers, wireDaySummaries } from './home.js';
import { wireUploadView } from './upload.js';
import { wireMeetingView, startMeetingView } from './meeting.js';
import { loadMindMap, wireMindMapReader, wireMindMapCanvas, wireMindMapKeyboard } from './mindmap.js';
import { loadCoach, coachBadgeUpdate, wireCoachControls, wireFillerChart, wireVocabToggle } from './coach.js';
import { wireLogsView } from './logs.js';
import { wireAppearancePicker, wireAccountAndFeedback, loadSettings, wireSaveButtons, wireAutostart, wireSettingsClicks, wireHotkeyCapture } from './settings.js';

// Runs once, from the page's entry, after every module has been evaluated.
export function startPage() {
  applyTheme(storedTheme());
  wireNavigation();
  routeNavTo();
  wireHomeSearch();
  showAppVersion();
  wireUploadView();
  wireMeetingView();
  wireAppearancePicker();
  startMeetingView();
  setGreeting();
  refreshHome().catch((e) => console.error('home refresh', e));
  Promise.resolve().then(loadCoach).catch(() => {});
  loadHomeFillers().catch(() => {});
  routeHistoryChanged({ refreshHome });
  wireAccountAndFeedback();
  loadSettings().catch((e) => console.error('settings load', e));
  wireSaveButtons();
  wireDaySummaries();
  wireAutostart();
  wireLogsView();
  wireSettingsClicks();
  wireHotkeyCapture();
  wireCoachControls();
  wireMindMapReader();
  routeCoachAndWiki({ coachBadgeUpdate, loadHomeFillers, loadCoach, loadMindMap });
  wireMindMapCanvas();
  wireMindMapKeyboard();
  wireFillerChart();
  wireVocabToggle();
  announceReady();
}
