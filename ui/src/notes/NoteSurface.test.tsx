import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { EditorView } from '@codemirror/view';
import { ensureSyntaxTree } from '@codemirror/language';
import { NoteSurface, type NoteSurfaceProps } from './NoteSurface';
import { HANDOFF_PAUSE_MS } from './NoteEditor';
import { flushOpenCellEditors } from '../foundation';
import type { InvokeCommand } from './attachments';
import './testDom';

afterEach(cleanup);

function Harness(props: {
  initial: string;
  readingMode?: boolean;
  overrides?: Partial<NoteSurfaceProps>;
  onText?: (t: string, itemId: string) => void;
}) {
  const [markdown, setMarkdown] = useState(props.initial);
  return (
    <NoteSurface
      activeItem={{ id: 'Notes/Plan.md', name: 'Plan', kind: 'note' }}
      markdown={markdown}
      dirty={false}
      readingMode={props.readingMode ?? false}
      noteTitles={[{ id: 'Home.md', title: 'Home' }]}
      onMarkdownChange={(t, itemId) => {
        setMarkdown(t);
        props.onText?.(t, itemId);
      }}
      onRename={() => {}}
      onToggleReadingMode={() => {}}
      onPrint={() => {}}
      onSave={() => {}}
      autosaveEnabled={false}
      onToggleAutosave={() => {}}
      hasPendingUpdates={false}
      onReviewUpdates={() => {}}
      onNavigateToItem={() => {}}
      invokeCommand={vi.fn() as unknown as InvokeCommand}
      openExternalUrl={() => {}}
      {...props.overrides}
    />
  );
}

const editorView = (): EditorView => {
  const el = document.querySelector('.cm-editor') as HTMLElement;
  const view = EditorView.findFromDOM(el);
  if (!view) throw new Error('no editor');
  return view;
};

describe('title', () => {
  it.each([
    ['Enter commits the trimmed name', '  Roadmap  ', 'Enter', ['Notes/Plan.md', 'Roadmap']],
    ['Escape keeps the old name', 'Other', 'Escape', null],
    ['blanks are not applied', '   ', 'Enter', null],
    ['unchanged name is not applied', 'Plan', 'Enter', null],
  ])('%s', (_name, typed, key, expected) => {
    const onRename = vi.fn();
    render(<Harness initial="" overrides={{ onRename }} />);
    fireEvent.click(screen.getByRole('button', { name: 'Rename Plan' }));
    const field = screen.getByRole('textbox', { name: 'Document title' });
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.keyDown(field, { key });
    fireEvent.blur(field);
    if (expected) expect(onRename).toHaveBeenCalledWith(...expected);
    else expect(onRename).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Rename Plan' })).toBeTruthy();
  });
});

describe('tags row', () => {
  it('commits on comma and Enter, ignores duplicates, and writes the front matter', () => {
    const texts: string[] = [];
    render(<Harness initial={'# Plan\n'} onText={(t) => texts.push(t)} />);
    const field = screen.getByPlaceholderText('Add tag...') as HTMLInputElement;
    fireEvent.change(field, { target: { value: 'work' } });
    fireEvent.keyDown(field, { key: ',' });
    expect(field.value).toBe('');
    fireEvent.change(field, { target: { value: 'a, b' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.change(field, { target: { value: 'work' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(field.value).toBe('');
    expect(texts.at(-1)).toBe('---\ntags: [work, "a, b"]\n---\n\n# Plan\n');
    expect(editorView().state.doc.toString()).toBe(texts.at(-1));
  });

  it('Backspace in the empty field removes the last tag and the block with it', () => {
    const texts: string[] = [];
    render(<Harness initial={'---\ntags: [only]\n---\n\n# Plan'} onText={(t) => texts.push(t)} />);
    fireEvent.keyDown(screen.getByPlaceholderText('Add tag...'), { key: 'Backspace' });
    expect(texts).toEqual(['# Plan']);
    expect(screen.queryByRole('button', { name: 'Remove tag only' })).toBeNull();
  });
});

describe('handing the text over while the note is already changed', () => {
  const typeInto = (view: EditorView, text: string) =>
    act(() => {
      view.dispatch({ changes: { from: view.state.doc.length, insert: text }, userEvent: 'input.type' });
    });

  it.each([
    ['typing pauses', async () => act(() => new Promise((done) => setTimeout(done, HANDOFF_PAUSE_MS + 50)))],
    ['a save asks for pending edits', async () => act(() => flushOpenCellEditors())],
    ['the editor loses the focus', async () => act(() => void fireEvent.blur(editorView().contentDOM))],
    ['the editor goes away', async () => cleanup()],
  ])('hands over the latest text once %s', async (_, trigger) => {
    const texts: [string, string][] = [];
    render(<Harness initial="start" overrides={{ dirty: true }} onText={(t, id) => texts.push([t, id])} />);
    const view = editorView();
    typeInto(view, ' more');
    typeInto(view, '!');
    expect(texts).toEqual([]);
    await trigger();
    expect(texts).toEqual([['start more!', 'Notes/Plan.md']]);
  });

  it('hands over the first edit of an unchanged note at once', () => {
    const texts: string[] = [];
    render(<Harness initial="start" onText={(t) => texts.push(t)} />);
    typeInto(editorView(), '!');
    expect(texts).toEqual(['start!']);
  });

  it('keeps edits not yet handed over when the text changes from outside', () => {
    const texts: string[] = [];
    render(<Harness initial={'# Plan\n'} overrides={{ dirty: true }} onText={(t) => texts.push(t)} />);
    const view = editorView();
    typeInto(view, 'typed');
    const field = screen.getByPlaceholderText('Add tag...') as HTMLInputElement;
    fireEvent.change(field, { target: { value: 'work' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(view.state.doc.toString()).toBe('---\ntags: [work]\n---\n\n# Plan\ntyped');
    expect(texts.at(-1)).toBe(view.state.doc.toString());
  });
});

describe('undo chord', () => {
  it('Ctrl+Z on a header button undoes the last edit; inside a dialog field it does not', () => {
    render(
      <>
        <Harness initial="start" />
        <div role="dialog">
          <input aria-label="dialog field" />
        </div>
      </>,
    );
    const view = editorView();
    act(() => {
      view.dispatch({ changes: { from: 5, insert: ' more' }, userEvent: 'input.type' });
    });
    expect(view.state.doc.toString()).toBe('start more');
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'dialog field' }), { key: 'z', ctrlKey: true });
    expect(view.state.doc.toString()).toBe('start more');
    const save = screen.getByRole('button', { name: 'Print' });
    save.focus();
    fireEvent.keyDown(save, { key: 'z', ctrlKey: true });
    expect(view.state.doc.toString()).toBe('start');
  });
});

describe('reading mode', () => {
  it('ticking a box writes its line and shows it ticked', () => {
    const texts: string[] = [];
    const md = '---\ntags: [a]\n---\n\n> - [ ] quoted\n\n```\n- [ ] code\n```\n\n- [ ] third';
    render(<Harness initial={md} readingMode onText={(t) => texts.push(t)} />);
    const boxes = () => document.querySelectorAll<HTMLInputElement>('.markdown-reading-view input[data-task-index]');
    expect(boxes()).toHaveLength(2);
    fireEvent.click(boxes()[1]);
    expect(texts).toEqual([md.replace('- [ ] third', '- [x] third')]);
    expect(boxes()[1].checked).toBe(true);
    fireEvent.click(boxes()[0]);
    expect(texts[1]).toContain('> - [x] quoted');
    expect(texts[1]).toContain('- [ ] code');
  });

  it('shows wiki links as anchors and no front matter', () => {
    render(<Harness initial={'---\ntags: [a]\n---\nGo [[home]] or [[Nowhere]]'} readingMode />);
    const view = document.querySelector('.markdown-reading-view') as HTMLElement;
    expect(view.textContent).not.toContain('tags');
    expect(Array.from(view.querySelectorAll('a'), (a) => a.className)).toEqual(['wiki-link', 'wiki-link wiki-link-unresolved']);
  });

  it('loads local images through the attachment folder and shows them', async () => {
    const invoke = vi.fn(async () => [137, 80, 78, 71]);
    const createObjectURL = vi.fn(() => 'blob:http://page/1');
    const revoke = vi.fn();
    Object.assign(URL, { createObjectURL, revokeObjectURL: revoke });
    render(
      <Harness
        initial={'![shot](assets/Plan/id-a%20b.png) ![up](../x.png)'}
        readingMode
        overrides={{ invokeCommand: invoke as unknown as InvokeCommand, attachmentBaseDir: '/lib/Notes' }}
      />,
    );
    await act(async () => {});
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith('vorn_read_asset', { baseDir: '/lib/Notes', relativePath: 'assets/Plan/id-a b.png' });
    expect(document.querySelector('.markdown-reading-view img')?.getAttribute('src')).toBe('blob:http://page/1');
  });
});

describe('pasting an image', () => {
  it('stores it under the note folder and inserts the link', async () => {
    const invoke = vi.fn(async () => null);
    const texts: string[] = [];
    render(
      <Harness
        initial="x"
        onText={(t) => texts.push(t)}
        overrides={{
          invokeCommand: invoke as unknown as InvokeCommand,
          attachmentBaseDir: '/lib/Notes',
          attachmentNoteName: 'Plan: Q1',
        }}
      />,
    );
    const view = editorView();
    act(() => view.dispatch({ selection: { anchor: 1 } }));
    const file = new File([new Uint8Array([1, 2])], 'my shot.png', { type: 'image/png' });
    const event = new Event('paste', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'clipboardData', {
      value: { items: [{ kind: 'file', type: 'image/png', getAsFile: () => file }], getData: () => '' },
    });
    await act(async () => {
      view.contentDOM.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(true);
    const [name, args] = invoke.mock.calls[0] as unknown as [string, { relativePath: string; bytes: number[] }];
    expect(name).toBe('vorn_write_asset');
    expect(args.relativePath).toMatch(/^assets\/Plan_ Q1\/[\w-]{8}-my shot\.png$/);
    expect(args.bytes).toEqual([1, 2]);
    expect(texts.at(-1)).toMatch(/^x!\[my shot\.png\]\(assets\/Plan_%20Q1\/[\w-]{8}-my%20shot\.png\)$/);
  });
});

describe('editor with every preview rule', () => {
  it('mounts and follows the cursor through a rich note', () => {
    const md = [
      '---',
      'tags: [a, b]',
      '---',
      '# Heading',
      'Text with **bold**, *it*, ~~gone~~, `code`, [link](https://a.example) and [[Home]] / [[Ghost]].',
      '<span data-vorn-comment="c1">noted</span>',
      '',
      '> quote',
      '',
      '- [x] done',
      '3. third',
      '',
      '| a | b |',
      '| - | - |',
      '| 1 | 2 |',
      '',
      '```js',
      'let x = 1;',
      '```',
      '',
      '---',
      '',
      '![img](assets/a.png) https://bare.example',
    ].join('\n');
    render(<Harness initial={md} />);
    const view = editorView();
    const dom = view.contentDOM;
    // The note opens with the cursor at the start of its body, the front matter folded.
    expect(view.state.selection.main.head).toBe(md.indexOf('# Heading'));
    expect(dom.textContent).not.toContain('tags: [a, b]');
    // With the whole text parsed (a busy machine may not have got that far in the first slice) and
    // the cursor back at the start, off the heading's line, every rule shows.
    expect(ensureSyntaxTree(view.state, view.state.doc.length, 10_000)).not.toBeNull();
    act(() => view.dispatch({ selection: { anchor: 0 } }));
    expect(dom.querySelector('.cm-vorn-h1')).not.toBeNull();
    expect(dom.querySelector('.cm-vorn-wikilink')?.textContent).toBe('Home');
    expect(dom.querySelector('.cm-vorn-wikilink-unresolved')?.getAttribute('title')).toBe('Create "Ghost"');
    expect(dom.querySelector('.cm-vorn-table-header')).not.toBeNull();
    expect(dom.querySelector('hr.cm-vorn-hr')).not.toBeNull();
    expect(dom.querySelector('.cm-vorn-comment')?.textContent).toBe('noted');
    for (let pos = 0; pos <= view.state.doc.length; pos += 7) {
      act(() => view.dispatch({ selection: { anchor: pos } }));
    }
    // With the cursor at the end the front matter is folded away.
    expect(dom.textContent).not.toContain('tags: [a, b]');
    act(() => view.dispatch({ selection: { anchor: 5 } }));
    expect(dom.querySelector('.cm-vorn-frontmatter')).not.toBeNull();
  });
});

describe('a note written with CR LF', () => {
  it('opens folded at its body, is not rewritten, and a tag goes in around the text', () => {
    const texts: string[] = [];
    const md = '---\r\ntags: [a]\r\n---\r\n\r\nBody line\r\nmore\r\n';
    render(<Harness initial={md} onText={(t) => texts.push(t)} />);
    const view = editorView();
    expect(view.state.selection.main.head).toBe(view.state.doc.toString().indexOf('Body line'));
    expect(view.contentDOM.textContent).not.toContain('tags: [a]');
    expect(texts).toEqual([]);
    const field = screen.getByPlaceholderText('Add tag...') as HTMLInputElement;
    fireEvent.change(field, { target: { value: 'b' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(texts.at(-1)).toContain('tags: [a, b]');
    expect(view.state.doc.toString()).toBe('---\ntags: [a, b]\n---\n\nBody line\nmore\n');
  });
});
