// Mind Map: the wiki graph and its reader. Not built yet: its hooks do nothing, so the
// frame can call them already.

function loadMindMap() {}

function wireMindMapReader() {}

function wireMindMapCanvas() {}
