// Page-wide state of the main window: the hotkey pair, as combination texts, and the
// theme. A leaf: the frame and the views read and set it here.
export const hotkeys = { ptt: 'PageUp', toggle: 'PageDown' };

export function applyTheme(theme) {
  const root = document.documentElement;
  if (theme === 'light' || theme === 'dark') root.dataset.theme = theme;
  else delete root.dataset.theme;
  for (const option of document.querySelectorAll('.theme-option')) {
    option.classList.toggle('active', option.dataset.theme === theme);
    option.setAttribute('aria-pressed', String(option.dataset.theme === theme));
  }
}

export function storedTheme() {
  try {
    return localStorage.getItem('theme') ?? 'system';
  } catch {
    return 'system';
  }
}

export function storeTheme(theme) {
  try {
    localStorage.setItem('theme', theme);
  } catch {
    // Storage may be unavailable; the theme still applies to this page.
  }
}
