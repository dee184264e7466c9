// The key bindings that run the remote-control command, for a desktop whose hotkeys no
// portal binds: what Settings shows under the hotkeys, one copyable line each. DOM-free.

// A shell word: the program's path may hold spaces.
function quoted(path) {
  return /^[A-Za-z0-9_./-]+$/.test(path) ? path : `'${path.replace(/'/g, `'\\''`)}'`;
}

// { intro, lines } for `remote` ({ desktop, program }); null when nothing is to be bound.
// GNOME's custom shortcuts run a command on a press only, so it gets the toggle alone.
export function remoteBindings(remote) {
  if (!remote || !remote.desktop) return null;
  const run = (action) => `${quoted(remote.program)} --dictate ${action}`;
  switch (remote.desktop) {
    case 'gnome':
      return {
        intro: 'Add a custom shortcut in Settings → Keyboard → Custom Shortcuts that runs (toggle; GNOME has no release for hold-to-talk):',
        lines: [run('toggle')],
      };
    case 'sway':
      return {
        intro: "Add these to sway's config (hold Page Up to talk, Page Down to toggle):",
        lines: [`bindsym Prior exec ${run('press')}`, `bindsym --release Prior exec ${run('release')}`,
                `bindsym Next exec ${run('toggle')}`],
      };
    case 'hyprland':
      return {
        intro: "Add these to Hyprland's config (hold Page Up to talk, Page Down to toggle):",
        lines: [`bind = , Prior, exec, ${run('press')}`, `bindr = , Prior, exec, ${run('release')}`,
                `bind = , Next, exec, ${run('toggle')}`],
      };
    case 'river':
      return {
        intro: "Add these to river's init (hold Page Up to talk, Page Down to toggle):",
        lines: [`riverctl map normal None Prior spawn "${run('press')}"`,
                `riverctl map -release normal None Prior spawn "${run('release')}"`,
                `riverctl map normal None Next spawn "${run('toggle')}"`],
      };
    default:
      return {
        intro: "Bind keys in the desktop's keyboard settings to these commands (press and release for hold-to-talk):",
        lines: [run('press'), run('release'), run('toggle')],
      };
  }
}
