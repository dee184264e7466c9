// Meeting: recording, the live transcript, the suggestion banner and the stored
// meetings. Not built yet: its hooks do nothing, so the frame can call them already.

function wireMeetingView() {}

function startMeetingView() {}
