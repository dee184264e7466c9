// Insights: totals, bars, heatmap and achievements. Not built yet: its hooks do
// nothing, so the frame and the Home refresh can call them already.

function loadInsights() {}

// Awaited by every Home refresh before anything else of this view.
async function seenSetStart(_list, _totals) {}

// Announces newly unlocked achievements; run by every Home refresh.
async function unlockCheck(_list, _totals) {}
