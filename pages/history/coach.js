// Coach: the language analysis, score history, filler trend and vocabulary. Not built
// yet: its hooks do nothing, so the frame and the Home refresh can call them already.

function loadCoach() {}

function hideCoachBadge() {
  const badge = document.getElementById('coachNavBadge');
  if (badge) badge.hidden = true;
}

// Run by every Home refresh, in this order, with the lifetime word total.
function coachBaseUpdate(_words) {}

function coachBadgeUpdate(_words) {}

async function coachAutoAnalysis(_words) {}

function wireCoachControls() {}

function wireFillerChart() {}

function wireVocabToggle() {}
