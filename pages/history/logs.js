// Logs: the end of the log file.

async function loadLog() {}

function wireLogsView() {}
