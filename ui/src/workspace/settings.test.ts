import { describe, expect, it } from 'vitest';
import { DEFAULT_SELECTION, effectiveSelection, readSettingsSelection, settingsHeading } from './settings';
import { clampPaneWidth } from './AppShell';

const libraries = [{ id: 'a', name: 'Alpha', path: '/a' }];

describe('settings selection', () => {
  it.each([
    ['{"scope":"library","libraryId":"a","section":"participants"}', { scope: 'library', libraryId: 'a', section: 'participants' }],
    ['{"scope":"library","libraryId":"gone","section":"location"}', DEFAULT_SELECTION],
    ['{"scope":"app","category":"nope"}', DEFAULT_SELECTION],
    ['{"scope":"app","category":"slack"}', { scope: 'app', category: 'slack' }],
    ['{"scope":"elsewhere"}', DEFAULT_SELECTION],
    ['not json', DEFAULT_SELECTION],
    [null, DEFAULT_SELECTION],
  ])('%s shows %j', (stored, expected) => {
    expect(effectiveSelection(readSettingsSelection(stored), libraries)).toEqual(expected);
  });

  it('headings name the page, and a library page its library', () => {
    expect(settingsHeading({ scope: 'app', category: 'assistant' }, libraries)).toBe('Claude Desktop');
    expect(settingsHeading({ scope: 'library', libraryId: 'a', section: 'optionSets' }, libraries)).toBe('Option Sets — Alpha');
  });
});

describe('left pane width', () => {
  it.each([
    [-50, 150],
    [149.4, 150],
    [300.4, 300],
    [5000, 420],
  ])('%s becomes %s', (width, expected) => {
    expect(clampPaneWidth(width)).toBe(expected);
  });
});
