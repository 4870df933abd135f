import { describe, expect, it, vi } from 'vitest';
import { EditorView } from '@codemirror/view';
import {
  attachmentFileName,
  insertPastedImage,
  isSafeRelativePath,
  loadAttachmentUrl,
  localImageTargets,
  mimeTypeForPath,
  replaceImageTargets,
  safeAttachmentName,
  saveAttachment,
  type InvokeCommand,
} from './attachments';
import { makeState } from './testState';

const fakeFile = (name: string, bytes: number[] = [1, 2, 3]) => ({
  name,
  arrayBuffer: async () => new Uint8Array(bytes).buffer,
});

describe('attachment names', () => {
  it.each([
    ['a:b/c\\d|e?f*g"h<i>j', 'a_b_c_d_e_f_g_h_i_j'],
    ['  tab\there  ', 'tab_here'],
    ['   ', 'file'],
    ['ok.png', 'ok.png'],
  ])('safeAttachmentName(%j)', (name, safe) => {
    expect(safeAttachmentName(name)).toBe(safe);
  });

  it.each([
    ['', 'AbCd1234-pasted-image'],
    ['image.png', 'AbCd1234-image.png'],
    ['sc:reen.png', 'AbCd1234-sc_reen.png'],
  ])('attachmentFileName(%j)', (name, expected) => {
    expect(attachmentFileName(name, 'AbCd1234')).toBe(expected);
  });

  it('makes an 8-character random prefix', () => {
    expect(attachmentFileName('')).toMatch(/^[0-9A-Za-z_-]{8}-pasted-image$/);
  });

  it.each([
    ['a.PNG', 'image/png'],
    ['x/y.jpeg', 'image/jpeg'],
    ['v.svg', 'image/svg+xml'],
    ['doc.pdf', undefined],
    ['noext', undefined],
  ])('mimeTypeForPath(%s)', (path, type) => {
    expect(mimeTypeForPath(path)).toBe(type);
  });
});

describe('saveAttachment', () => {
  it.each([
    ['library note with a colon and blanks', 'Road: map', 'my shot.png', /^assets\/Road_%20map\/[\w-]{8}-my%20shot\.png$/, /^assets\/Road_ map\/[\w-]{8}-my shot\.png$/],
    ['workbook note', undefined, '', /^assets\/[\w-]{8}-pasted-image$/, /^assets\/[\w-]{8}-pasted-image$/],
    ['note named with dots only', '..', 'a.png', /^assets\/__\/[\w-]{8}-a\.png$/, /^assets\/__\/[\w-]{8}-a\.png$/],
  ])('%s', async (_name, noteName, fileName, link, written) => {
    const invoke = vi.fn(async () => null);
    const result = await saveAttachment(invoke as unknown as InvokeCommand, '/lib/folder', fakeFile(fileName), noteName);
    expect(result).toMatch(link);
    const [name, args] = invoke.mock.calls[0] as unknown as [string, { baseDir: string; relativePath: string; bytes: number[] }];
    expect(name).toBe('vorn_write_asset');
    expect(args.baseDir).toBe('/lib/folder');
    expect(args.relativePath).toMatch(written);
    expect(args.bytes).toEqual([1, 2, 3]);
  });

  it('a failing write rejects', async () => {
    const invoke = vi.fn(async () => {
      throw new Error('denied');
    });
    await expect(saveAttachment(invoke as unknown as InvokeCommand, '/x', fakeFile('a.png'))).rejects.toThrow('denied');
  });
});

describe('image paths stay inside the note folder', () => {
  it.each([
    ['assets/a.png', true],
    ['assets/sub/a b.png', true],
    ['../secret.png', false],
    ['assets/../../x.png', false],
    ['assets\\..\\x.png', false],
    ['/etc/passwd', false],
    ['\\\\server\\share\\a.png', false],
    ['C:/Windows/a.png', false],
    ['c:a.png', false],
    ['', false],
  ])('isSafeRelativePath(%j) = %s', (path, safe) => {
    expect(isSafeRelativePath(path)).toBe(safe);
  });

  it('collects local targets once, decoded, and skips unsafe and web ones', () => {
    const md = [
      '![a](assets/N/x%20y.png) ![again](assets/N/x%20y.png)',
      '![web](https://e.example/a.png) ![root](/abs.png) ![hash](#a)',
      '![up](..%2F..%2Fsecret.png) ![bad](%E0%A4%A.png)',
    ].join('\n');
    expect(localImageTargets(md)).toEqual(['assets/N/x y.png', '%E0%A4%A.png']);
  });

  it('loadAttachmentUrl refuses paths outside the base before calling', async () => {
    const invoke = vi.fn();
    await expect(loadAttachmentUrl(invoke as unknown as InvokeCommand, '/b', '../x.png')).rejects.toThrow('Invalid file path');
    expect(invoke).not.toHaveBeenCalled();
  });

  it('replaces loaded targets by their object URLs', () => {
    const urls = new Map([['assets/x y.png', 'blob:u1']]);
    expect(replaceImageTargets('![a](assets/x%20y.png) ![b](other.png)', urls)).toBe('![a](blob:u1) ![b](other.png)');
  });
});

describe('insertPastedImage', () => {
  it('inserts the link at the selection start and puts the cursor after it', async () => {
    const view = new EditorView({ state: makeState('ab«cd»') });
    const file = new File([new Uint8Array([1])], 'image.png', { type: 'image/png' });
    await insertPastedImage(view, async () => 'assets/N/id-image.png', file);
    expect(view.state.doc.toString()).toBe('ab![image.png](assets/N/id-image.png)cd');
    expect(view.state.selection.main.head).toBe('ab![image.png](assets/N/id-image.png)'.length);
    view.destroy();
  });

  it('inserts nothing when the save answers none', async () => {
    const view = new EditorView({ state: makeState('x¦') });
    await insertPastedImage(view, async () => null, new File([], 'a.png'));
    expect(view.state.doc.toString()).toBe('x');
    view.destroy();
  });
});
