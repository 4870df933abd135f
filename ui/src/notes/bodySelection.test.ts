import { describe, expect, it } from 'vitest';
import { selectBody } from './bodySelection';
import { runCommand } from './testState';

describe('select all in a note', () => {
  it.each([
    ['selects the body below the front matter', '---\ntags: [a, b]\n---\n\nBody ¦text.\n', true, '---\ntags: [a, b]\n---\n\n«Body text.\n»'],
    ['without front matter is the usual select all', '# Plan\n\nBody¦', false, '# Plan\n\nBody¦'],
    ['with the cursor in the shown front matter is the usual select all', '---\ntags: [a¦]\n---\n\nBody', false, '---\ntags: [a¦]\n---\n\nBody'],
    ['an empty body gives an empty selection after the block', '---\ntags: [a]\n---\n¦', true, '---\ntags: [a]\n---\n¦'],
  ])('%s', (_what, marked, handled, after) => {
    expect(runCommand(marked, selectBody)).toEqual({ result: handled, after });
  });

  it('a Backspace after it leaves the tags in the text', () => {
    const { after } = runCommand('---\ntags: [a, b]\n---\n\nBody¦ text.', (t) => {
      selectBody(t);
      t.dispatch(t.state.update(t.state.replaceSelection('')));
      return true;
    });
    expect(after).toBe('---\ntags: [a, b]\n---\n\n¦');
  });
});
