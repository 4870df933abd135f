import { afterEach, describe, expect, it } from 'vitest';
import { holdTitlesOfExpandedControls } from './tooltips';

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('titles of expanded controls', () => {
  let stop = () => {};
  afterEach(() => {
    stop();
    document.body.innerHTML = '';
  });

  it('a button that opens its menu drops its tooltip until the menu closes; a tree row keeps its own', async () => {
    document.body.innerHTML = '<button title="Choose a template" aria-expanded="false"></button><div role="treeitem" title="Folder" aria-expanded="false"></div>';
    stop = holdTitlesOfExpandedControls(document.body);
    const button = document.querySelector('button')!;
    const row = document.querySelector('[role="treeitem"]')!;
    button.setAttribute('aria-expanded', 'true');
    row.setAttribute('aria-expanded', 'true');
    await settle();
    expect([button.getAttribute('title'), row.getAttribute('title')]).toEqual([null, 'Folder']);
    // A new label given while the menu is open waits as well.
    button.setAttribute('title', 'Choose another');
    await settle();
    expect(button.getAttribute('title')).toBeNull();
    button.setAttribute('aria-expanded', 'false');
    await settle();
    expect(button.getAttribute('title')).toBe('Choose another');
  });
});
