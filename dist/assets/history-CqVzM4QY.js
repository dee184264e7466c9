// The main window. Its views come later; for now the page only loads the bridge.
import './core-MhAYKPMh.js';
import './api-D-b0LuL8.js';
