import { describe, expect, it } from 'vitest';
import { EditorSelection, EditorState, type Extension } from '@codemirror/state';
import { autocompletion, completionStatus, type CompletionSource } from '@codemirror/autocomplete';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { noteMarkdown } from './completionSources';
import { createWikiLinkResolver, wikiLinkExtension } from './wikiLinks';

const resolver = createWikiLinkResolver([{ id: 'n1', title: 'Plan B' }], () => {});
const noteExtensions = (): Extension[] => [autocompletion(), noteMarkdown(), wikiLinkExtension(resolver)];

function stateAt(marked: string, extensions: Extension[]): EditorState {
  const pos = marked.indexOf('¦');
  return EditorState.create({ doc: marked.replace('¦', ''), selection: { anchor: pos }, extensions });
}
const sourcesAt = (state: EditorState) => state.languageDataAt<CompletionSource>('autocomplete', state.selection.main.head);

describe('note completion sources', () => {
  // Where a source can answer it is offered (the tag source after "<", the title source after "[[");
  // in ordinary text and inside HTML tags (where HTML's own source answers) neither is.
  it.each<[string, number]>([
    ['plain text¦', 0],
    ['see <di¦', 1],
    ['see [[Pl¦', 1],
    ['see [[Plan]] then¦', 0],
    ['a <¦', 1],
    ['```\n<di¦\n```', 1],
    ['<div class="x¦"></div>', 0],
  ])('%j offers %i Markdown sources', (text, count) => {
    const state = stateAt(text, noteExtensions());
    const ours = sourcesAt(state).filter((s) => !sourcesAt(stateAt(text, [markdown({ base: markdownLanguage, completeHTMLTags: false })])).includes(s));
    expect(ours.length).toBe(count);
  });

  it('answers the HTML tag names the Markdown language answers', async () => {
    const ours = stateAt('text <sp¦', noteExtensions());
    const theirs = stateAt('text <sp¦', [markdown({ base: markdownLanguage, completeHTMLTags: true })]);
    const answer = async (state: EditorState) => {
      const { CompletionContext } = await import('@codemirror/autocomplete');
      const results = await Promise.all(
        sourcesAt(state).map((s) => s(new CompletionContext(state, state.selection.main.head, false))),
      );
      return results.filter(Boolean).map((r) => r && [r.from, r.options.map((o) => o.label)]);
    };
    const mine = await answer(ours);
    expect(mine).toHaveLength(1);
    expect(mine).toEqual(await answer(theirs));
  });

  // Typing ordinary text leaves the completion idle: no pending query whose answer would update the
  // editor once more after the key.
  it('typing ordinary text starts no completion; "[[" does', () => {
    let state = stateAt('¦', noteExtensions());
    const type = (text: string) => {
      const head = state.selection.main.head;
      state = state.update({
        changes: { from: head, insert: text },
        selection: EditorSelection.cursor(head + text.length),
        userEvent: 'input.type',
      }).state;
    };
    for (const ch of 'hello world') {
      type(ch);
      expect(completionStatus(state)).toBeNull();
    }
    type('[');
    type('[');
    expect(completionStatus(state)).toBe('pending');
  });
});
