import { test } from 'node:test';
import assert from 'node:assert/strict';
import { remoteBindings } from '../../pages/history/remote_bindings.js';

test('remote bindings: nothing to bind where a portal binds the hotkeys', () => {
  assert.equal(remoteBindings({ desktop: '', program: '/usr/bin/quorbel', typing: '' }), null);
  assert.equal(remoteBindings(null), null);
});

test('remote bindings: each desktop gets its own syntax, press and release where it has releases', () => {
  const cases = [
    ['gnome', ['/usr/bin/quorbel --dictate toggle']],
    ['sway', ['bindsym Prior exec /usr/bin/quorbel --dictate press',
              'bindsym --release Prior exec /usr/bin/quorbel --dictate release',
              'bindsym Next exec /usr/bin/quorbel --dictate toggle']],
    ['hyprland', ['bind = , Prior, exec, /usr/bin/quorbel --dictate press',
                  'bindr = , Prior, exec, /usr/bin/quorbel --dictate release',
                  'bind = , Next, exec, /usr/bin/quorbel --dictate toggle']],
    ['river', ['riverctl map normal None Prior spawn "/usr/bin/quorbel --dictate press"',
               'riverctl map -release normal None Prior spawn "/usr/bin/quorbel --dictate release"',
               'riverctl map normal None Next spawn "/usr/bin/quorbel --dictate toggle"']],
    ['wayland', ['/usr/bin/quorbel --dictate press', '/usr/bin/quorbel --dictate release',
                 '/usr/bin/quorbel --dictate toggle']],
  ];
  for (const [desktop, lines] of cases) {
    assert.deepEqual(remoteBindings({ desktop, program: '/usr/bin/quorbel', typing: 'x' }).lines, lines, desktop);
  }
});

test('remote bindings: a program path with spaces or quotes stays one shell word', () => {
  const { lines } = remoteBindings({ desktop: 'gnome', program: "/home/a b/it's/quorbel", typing: 'x' });
  assert.deepEqual(lines, [`'/home/a b/it'\\''s/quorbel' --dictate toggle`]);
});
