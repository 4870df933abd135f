// Page side of the explorer benchmark: index build, one query, and showing a folder of 5,000 files.
import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import { SearchIndex } from '../../ui/src/search/searchIndex';
import { FileTree } from '../../ui/src/explorer/FileTree';
import type { FileTreeProps } from '../../ui/src/explorer/FileTree';
import type { LibraryItem } from '../../ui/src/libraries/types';

const WORDS = (
  'alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november oscar papa quebec ' +
  'romeo sierra tango uniform victor whiskey xray yankee zulu garden river mountain budget project meeting ' +
  'quarterly roadmap invoice customer supplier warehouse schedule deadline review planning summary notes'
).split(' ');

function rng(seed: number) {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}

function makeNotes(count: number, bytes: number): LibraryItem[] {
  const r = rng(42);
  const out: LibraryItem[] = [];
  for (let i = 0; i < count; i++) {
    let text = '';
    while (text.length < bytes) text += WORDS[Math.floor(r() * WORDS.length)] + (r() < 0.1 ? '.\n' : ' ');
    text += ` unique${i}`;
    out.push({
      id: `Notes/Note ${i}.md`,
      name: `Note ${i} ${WORDS[i % WORDS.length]}`,
      kind: 'note',
      updatedAt: '',
      document: { rows: [], markdown: text.slice(0, bytes) },
    });
  }
  return out;
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function searchBench(runs: number) {
  const notes = makeNotes(5000, 5 * 1024);
  const builds: number[] = [];
  let index: SearchIndex | null = null;
  for (let i = 0; i < runs; i++) {
    index = new SearchIndex({ list: async () => notes });
    const t0 = performance.now();
    await index.ensureIndex();
    builds.push(performance.now() - t0);
  }
  const queries: number[] = [];
  let hits = 0;
  for (let i = 0; i < 21; i++) {
    const t0 = performance.now();
    hits = index!.search('gardn plan').length;
    queries.push(performance.now() - t0);
  }
  return { buildMs: median(builds), builds, queryMs: median(queries), hits };
}

async function folderBench(runs: number) {
  const items: LibraryItem[] = [];
  for (let i = 0; i < 5000; i++) {
    items.push({ id: `Big/File ${i}.md`, name: `File ${i}`, kind: 'note', updatedAt: '', document: { rows: [] } });
  }
  const noop = () => {};
  const props: FileTreeProps = {
    items,
    folders: [{ path: 'Big', name: 'Big' }],
    filesSort: 'name-asc',
    activeTabId: null,
    titleById: new Map(),
    tabDirty: {},
    renamingId: null,
    renamingFolderPath: null,
    draggingItemId: null,
    draggingFolderPath: null,
    dragOverFolder: null,
    expandFolderPath: null,
    expandFolderRequestId: 0,
    filterText: '',
    initialExpandedState: {},
    onExpandedStateChange: noop,
    onSelectItem: noop,
    onOpenItem: noop,
    onContextMenu: noop,
    onFolderContextMenu: noop,
    onDragStart: noop,
    onFolderDragStart: noop,
    onDragEnd: noop,
    onDragOver: noop,
    onDragLeave: noop,
    onDrop: noop,
    onRenameSubmit: noop,
    onRenameCancel: noop,
    onFolderRenameSubmit: noop,
    onFolderRenameCancel: noop,
    onStartRename: noop,
    onStartFolderRename: noop,
    onDeleteItem: noop,
    onDeleteFolder: noop,
  };
  const host = document.createElement('div');
  host.style.cssText = 'height:800px;overflow:auto;font:13px sans-serif';
  document.body.appendChild(host);
  const root = createRoot(host);
  flushSync(() => root.render(<FileTree {...props} />));
  const folderRow = () => host.querySelector('[data-node-id="folder:Big"]') as HTMLElement;
  const times: number[] = [];
  let rows = 0;
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    flushSync(() => folderRow().click());
    void host.offsetHeight; // layout included
    await new Promise((r) => requestAnimationFrame(() => r(null)));
    times.push(performance.now() - t0);
    rows = host.querySelectorAll('[data-node-id]').length;
    flushSync(() => folderRow().click());
    await new Promise((r) => setTimeout(r, 20));
  }
  root.unmount();
  return { showMs: median(times), times, rows };
}

(window as unknown as { bench: unknown }).bench = { searchBench, folderBench };
