// The page's start-up, in order. Steps that start asynchronous work do not wait for
// it; listeners are registered in the order below.

function startPage() {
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
  routeHistoryChanged();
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
  routeCoachAndWiki();
  wireMindMapCanvas();
  wireMindMapKeyboard();
  wireFillerChart();
  wireVocabToggle();
  announceReady();
}

if (typeof document !== 'undefined' && document.getElementById('app')) startPage();
