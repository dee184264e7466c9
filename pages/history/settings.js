// Settings: the stored settings record kept in step with the controls.
import { api } from './api-D-b0LuL8.js';

export async function loadSettings() {
  const settings = await api.getSettings();
  hotkeys.ptt = settings.hotkey_push_to_talk || 'PageUp';
  hotkeys.toggle = settings.hotkey_toggle || 'PageDown';
  const theme = settings.theme || 'system';
  applyTheme(theme);
  storeTheme(theme);
  showSidebarHotkeys();
}

function wireSettingsView() {}
