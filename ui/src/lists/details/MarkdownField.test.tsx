import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { PlatformContext, WikiLinkContext, browserAdapter, type WikiLinks } from '../../foundation';
import { MarkdownField } from './MarkdownField';
import '../../notes/testDom';

afterEach(cleanup);

// The editor's code loads on first use, which takes a while in the test runner.
const LOAD = { timeout: 20_000 };

function setup(initial: string, opts: { wiki?: WikiLinks; isMobile?: boolean } = {}) {
  const reported: string[] = [];
  const opened: string[] = [];
  const platform = { ...browserAdapter, isMobile: opts.isMobile ?? false, openExternalUrl: async (url: string) => void opened.push(url) };
  function Host() {
    const [value, setValue] = useState(initial);
    return (
      <PlatformContext.Provider value={platform}>
        <WikiLinkContext.Provider value={opts.wiki ?? null}>
          <MarkdownField
            label="Notes"
            value={value}
            onChange={(text) => {
              reported.push(text);
              setValue(text);
            }}
          />
          <button type="button">outside</button>
        </WikiLinkContext.Provider>
      </PlatformContext.Provider>
    );
  }
  const utils = render(<Host />);
  const display = () => utils.container.querySelector<HTMLElement>('.markdown-field-display');
  const editorBox = () => utils.container.querySelector<HTMLElement>('.markdown-field-editor');
  return { ...utils, reported, opened, display, editorBox };
}

const wiki = (known: Record<string, string>, onNavigate: (id: string) => void): WikiLinks => ({
  resolveTitle: (title) => known[title.toLowerCase()] ?? null,
  listTitles: () => Object.keys(known),
  onNavigate,
  onCreate: vi.fn(),
});

describe('MarkdownField display', () => {
  it.each([
    ['an empty text', ''],
    ['white space and line breaks', '  \n\t '],
  ])('%s shows "Empty"', (_name, text) => {
    const { display } = setup(text);
    expect(display()?.querySelector('.markdown-field-empty')?.textContent).toBe('Empty');
    expect(display()?.querySelector('.markdown-reading-view')).toBeNull();
  });

  it('renders Markdown inside the reading classes', () => {
    const { display } = setup('a **b**');
    const view = display()?.querySelector('.markdown-reading-view.markdown-field');
    expect(view?.querySelector('strong')?.textContent).toBe('b');
  });

  it('a task box toggles its task in the text without opening the editor', () => {
    const { display, editorBox, reported } = setup('- [ ] one\n- [ ] two\n```\n- [ ] code\n```');
    const boxes = display()!.querySelectorAll('input[type="checkbox"]');
    fireEvent.click(boxes[1]);
    expect(reported).toEqual(['- [ ] one\n- [x] two\n```\n- [ ] code\n```']);
    expect(editorBox()).toBeNull();
    fireEvent.click(display()!.querySelectorAll('input[type="checkbox"]')[1]);
    expect(reported.at(-1)).toBe('- [ ] one\n- [ ] two\n```\n- [ ] code\n```');
  });

  it('links: wiki links navigate when they resolve, others open outside; neither opens the editor', () => {
    const onNavigate = vi.fn();
    const { display, editorBox, opened } = setup('[[Plan]] [[Missing]] [site](https://example.com)', { wiki: wiki({ plan: 'doc-1' }, onNavigate) });
    const [plan, missing] = display()!.querySelectorAll('a[data-wiki-link]');
    expect(missing.classList.contains('wiki-link-unresolved')).toBe(true);
    fireEvent.click(plan);
    fireEvent.click(missing);
    expect(onNavigate.mock.calls).toEqual([['doc-1']]);
    fireEvent.keyDown(display()!.querySelector('a[href^="https"]')!, { key: 'Enter' });
    expect(opened).toEqual(['https://example.com']);
    expect(editorBox()).toBeNull();
  });
});

describe('MarkdownField editing', () => {
  it('keys typed before the editor is there are kept, and the toolbar edits the text', async () => {
    const { display, editorBox, reported } = setup('abc');
    fireEvent.click(display()!);
    // The first edit of the file: the editor's code is not loaded yet and a stand-in takes the keys.
    const standIn = editorBox()!.querySelector('textarea')!;
    expect(document.activeElement).toBe(standIn);
    fireEvent.change(standIn, { target: { value: 'ab-c' } });
    standIn.setSelectionRange(3, 3);
    expect(reported).toEqual(['ab-c']);
    await waitFor(() => expect(editorBox()!.querySelector('.cm-content')).not.toBeNull(), LOAD);
    expect(editorBox()!.querySelector('.cm-content')!.textContent).toBe('ab-c');
    // The stand-in is gone in the same commit that made the editor.
    expect(editorBox()!.querySelector('textarea')).toBeNull();
    // The caret stayed where it was in the stand-in.
    fireEvent.click(screen.getByRole('button', { name: 'Bold' }));
    expect(reported.at(-1)).toBe('ab-****c');
  });

  it.each([
    ['a click', (el: HTMLElement) => fireEvent.click(el)],
    ['Enter', (el: HTMLElement) => fireEvent.keyDown(el, { key: 'Enter' })],
    ['Space', (el: HTMLElement) => fireEvent.keyDown(el, { key: ' ' })],
  ])('%s on the box opens the editor with the text', async (_name, open) => {
    const { display, editorBox } = setup('first');
    open(display()!);
    expect(editorBox()).not.toBeNull();
    await waitFor(() => expect(editorBox()!.querySelector('.cm-content')?.textContent).toBe('first'), LOAD);
    expect(editorBox()!.querySelector('.markdown-field-standin')).toBeNull();
  });

  it('focus leaving the box goes back to the display, showing the edited text', async () => {
    const { display, editorBox } = setup('old');
    fireEvent.click(display()!);
    await waitFor(() => expect(editorBox()!.querySelector('.cm-content')).not.toBeNull(), LOAD);
    fireEvent.click(screen.getByRole('button', { name: 'Italic' }));
    const toolbarButton = screen.getByRole('button', { name: 'Link' });
    // Moving within the box keeps the editor.
    act(() => {
      editorBox()!.querySelector<HTMLElement>('.cm-content')!.dispatchEvent(new FocusEvent('focusout', { bubbles: true, relatedTarget: toolbarButton }));
    });
    expect(editorBox()).not.toBeNull();
    act(() => {
      toolbarButton.dispatchEvent(new FocusEvent('focusout', { bubbles: true, relatedTarget: screen.getByRole('button', { name: 'outside' }) }));
    });
    expect(editorBox()).toBeNull();
    expect(display()!.querySelector('.markdown-reading-view')?.textContent?.trim()).toBe('old**');
  });

  it.each([
    ['a desktop', false],
    ['a phone', true],
  ])('on %s: its own toolbar and context menu, or the phone formatting bar', async (_name, isMobile) => {
    const { display, editorBox } = setup('text', { isMobile });
    fireEvent.click(display()!);
    await waitFor(() => expect(editorBox()!.querySelector('.cm-content')).not.toBeNull(), LOAD);
    expect(editorBox()!.querySelector('.markdown-field-toolbar') !== null).toBe(!isMobile);
    await waitFor(() => expect(document.querySelector('.mobile-formatting-bar') !== null).toBe(isMobile));
    fireEvent.contextMenu(editorBox()!.querySelector('.cm-content')!, { clientX: 5, clientY: 5 });
    expect(document.querySelector('.markdown-field-layer .editor-context-menu') !== null).toBe(!isMobile);
  });
});
