// The open-tab state machine: ordered tabs, the active tab, drafts with dirty and reading flags,
// and the preview tabs that the next preview replaces. Pure functions over one value.
import type { DocumentPayload } from '../libraries';
import { workbookFileName, workbookPathOfTab } from '../workbooks/addresses';

export interface TabsData {
  openTabIds: string[];
  activeTabId: string | null;
  tabDrafts: Record<string, DocumentPayload>;
  tabDirty: Record<string, boolean>;
  tabReading: Record<string, boolean>;
  previewTabIds: string[];
}

export const emptyTabs: TabsData = {
  openTabIds: [],
  activeTabId: null,
  tabDrafts: {},
  tabDirty: {},
  tabReading: {},
  previewTabIds: [],
};

export const OPEN_TAB_IDS_KEY = 'vorn.ui.openTabIds';
export const ACTIVE_TAB_ID_KEY = 'vorn.ui.activeTabId';

export function isTemplateTabId(id: string): boolean {
  return id.startsWith('template::');
}

// A workbook document's tab id: the workbook's address, "::" and the document id.
export { isWorkbookTabId, workbookPathOfTab } from '../workbooks/addresses';

function without<T>(record: Record<string, T>, ids: readonly string[]): Record<string, T> {
  const next = { ...record };
  for (const id of ids) delete next[id];
  return next;
}

// The tab strip in runs: a loose tab alone, and every tab of one workbook together where its first
// tab stands, so that a workbook is always one group however its documents were opened.
export interface TabRun {
  group: string | null;
  ids: string[];
}

export function tabRuns(ids: readonly string[], groupKey: (id: string) => string | null = workbookPathOfTab): TabRun[] {
  const runs: TabRun[] = [];
  const groups = new Map<string, TabRun>();
  for (const id of ids) {
    const group = groupKey(id);
    if (group === null) {
      runs.push({ group, ids: [id] });
      continue;
    }
    const run = groups.get(group);
    if (run) run.ids.push(id);
    else {
      const fresh = { group, ids: [id] };
      groups.set(group, fresh);
      runs.push(fresh);
    }
  }
  return runs;
}

// The open list with each workbook's tabs side by side: a new document of an open workbook joins
// its group instead of starting a second one at the end.
function groupedIds(ids: string[]): string[] {
  return tabRuns(ids).flatMap((r) => r.ids);
}

// What a tab whose document does not resolve is called: its file's name, never a made-up title.
export function fallbackTabName(id: string): string {
  const workbook = workbookPathOfTab(id);
  if (workbook !== null) return workbookFileName(workbook);
  const file = id.replace(/\\/g, '/').split(/\/|::/).pop() ?? '';
  return file.replace(/\.(table\.json|json|md)$/i, '') || id;
}

export interface OpenOptions {
  preview?: boolean;
}

// Opens tabs; `documentFor` gives the starting draft of a new tab (the item's document), if any.
export function ensureTabsOpen(
  state: TabsData,
  ids: readonly string[],
  documentFor: (id: string) => DocumentPayload | undefined,
  options: OpenOptions = {},
): TabsData {
  if (ids.length === 0) return state;
  const open = new Set(state.openTabIds);
  if (ids.every((id) => open.has(id))) {
    const clearPreview = options.preview === false && ids.some((id) => state.previewTabIds.includes(id));
    return { ...state, previewTabIds: clearPreview ? [] : state.previewTabIds, activeTabId: ids[0] };
  }
  const fresh = ids.filter((id, i) => !open.has(id) && ids.indexOf(id) === i);
  let next: TabsData;
  if (options.preview === true) {
    if (state.previewTabIds.length > 0) {
      const old = state.previewTabIds.filter((id) => !ids.includes(id));
      const firstOld = state.previewTabIds[0];
      let insertAt = state.openTabIds.indexOf(firstOld);
      const remaining = state.openTabIds.filter((id) => !old.includes(id));
      if (insertAt < 0 || insertAt > remaining.length) insertAt = remaining.length;
      else insertAt = Math.min(insertAt, remaining.length);
      next = {
        ...state,
        openTabIds: [...remaining.slice(0, insertAt), ...fresh, ...remaining.slice(insertAt)],
        tabDrafts: without(state.tabDrafts, old),
        tabDirty: without(state.tabDirty, old),
        tabReading: without(state.tabReading, old),
      };
    } else {
      next = { ...state, openTabIds: [...state.openTabIds, ...fresh] };
    }
    next = { ...next, previewTabIds: [...fresh] };
  } else {
    next = { ...state, openTabIds: [...state.openTabIds, ...fresh] };
  }
  const drafts = { ...next.tabDrafts };
  const dirty = { ...next.tabDirty };
  const reading = { ...next.tabReading };
  for (const id of fresh) {
    if (drafts[id] !== undefined) continue;
    const document = documentFor(id);
    if (document !== undefined) drafts[id] = document;
    dirty[id] = false;
    reading[id] = false;
  }
  return { ...next, openTabIds: groupedIds(next.openTabIds), tabDrafts: drafts, tabDirty: dirty, tabReading: reading, activeTabId: ids[0] };
}

export function closeTab(state: TabsData, id: string): TabsData {
  const index = state.openTabIds.indexOf(id);
  if (index < 0) return state;
  const openTabIds = state.openTabIds.filter((t) => t !== id);
  let activeTabId = state.activeTabId;
  if (activeTabId === id) activeTabId = openTabIds[index] ?? openTabIds[index - 1] ?? openTabIds[0] ?? null;
  return {
    openTabIds,
    activeTabId,
    previewTabIds: state.previewTabIds.filter((t) => t !== id),
    tabDrafts: without(state.tabDrafts, [id]),
    tabDirty: without(state.tabDirty, [id]),
    tabReading: without(state.tabReading, [id]),
  };
}

// Documents renamed or moved on disk: every tab id, the active id and the keys of the draft, dirty
// and reading maps go through the mapping. Two ids mapped onto one keep the first tab.
export function remapTabs(state: TabsData, mapping: (id: string) => string): TabsData {
  function keys<T>(record: Record<string, T>): Record<string, T> {
    const out: Record<string, T> = {};
    for (const [k, v] of Object.entries(record)) out[mapping(k)] = v;
    return out;
  }
  return {
    openTabIds: groupedIds([...new Set(state.openTabIds.map(mapping))]),
    activeTabId: state.activeTabId === null ? null : mapping(state.activeTabId),
    previewTabIds: [...new Set(state.previewTabIds.map(mapping))],
    tabDrafts: keys(state.tabDrafts),
    tabDirty: keys(state.tabDirty),
    tabReading: keys(state.tabReading),
  };
}

// Documents removed on disk: their tabs go; a removed active tab gives way to the first remaining.
export function closeRemovedTabs(state: TabsData, ids: readonly string[]): TabsData {
  const gone = new Set(ids);
  if (!state.openTabIds.some((id) => gone.has(id))) return state;
  const openTabIds = state.openTabIds.filter((id) => !gone.has(id));
  const activeTabId =
    state.activeTabId !== null && !gone.has(state.activeTabId) ? state.activeTabId : (openTabIds[0] ?? null);
  return {
    openTabIds,
    activeTabId,
    previewTabIds: state.previewTabIds.filter((id) => !gone.has(id)),
    tabDrafts: without(state.tabDrafts, ids),
    tabDirty: without(state.tabDirty, ids),
    tabReading: without(state.tabReading, ids),
  };
}

// An edit: the active draft is replaced and marked dirty; a preview tab becomes a normal tab.
export function updateActiveDraft(state: TabsData, document: DocumentPayload): TabsData {
  const id = state.activeTabId;
  if (id === null) return state;
  return {
    ...state,
    tabDrafts: { ...state.tabDrafts, [id]: document },
    // Kept as they are while the tab is already dirty: a keystroke changes only the draft.
    tabDirty: state.tabDirty[id] === true ? state.tabDirty : { ...state.tabDirty, [id]: true },
    previewTabIds: state.previewTabIds.includes(id) ? [] : state.previewTabIds,
  };
}

// A saved tab: the stored document becomes its draft and the dirty mark goes. When the draft changed
// while the save was running (`savedFrom` no longer current), the newer edit stays, still dirty.
export function markSaved(
  state: TabsData,
  id: string,
  document: DocumentPayload,
  savedFrom?: DocumentPayload,
): TabsData {
  if (!state.openTabIds.includes(id)) return state;
  if (savedFrom !== undefined && state.tabDrafts[id] !== savedFrom) return state;
  return { ...state, tabDrafts: { ...state.tabDrafts, [id]: document }, tabDirty: { ...state.tabDirty, [id]: false } };
}

// A double click on a tab pins it.
export function pinTab(state: TabsData, id: string): TabsData {
  return {
    ...state,
    activeTabId: id,
    previewTabIds: state.previewTabIds.includes(id) ? [] : state.previewTabIds,
  };
}

export function activateTab(state: TabsData, id: string): TabsData {
  return state.activeTabId === id || !state.openTabIds.includes(id) ? state : { ...state, activeTabId: id };
}

export function toggleReading(state: TabsData): TabsData {
  const id = state.activeTabId;
  if (id === null) return state;
  return { ...state, tabReading: { ...state.tabReading, [id]: !state.tabReading[id] } };
}

// Fills a missing draft once the tab's item content arrives.
export function fillDraft(state: TabsData, id: string, document: DocumentPayload | undefined): TabsData {
  if (document === undefined || state.tabDrafts[id] !== undefined || !state.openTabIds.includes(id)) return state;
  return {
    ...state,
    tabDrafts: { ...state.tabDrafts, [id]: document },
    tabDirty: { ...state.tabDirty, [id]: false },
    tabReading: { ...state.tabReading, [id]: false },
  };
}

// Drag and drop: the dragged tab is taken out and inserted at the target's index.
export function reorderTabs(state: TabsData, dragged: string, target: string): TabsData {
  const from = state.openTabIds.indexOf(dragged);
  const to = state.openTabIds.indexOf(target);
  if (from < 0 || to < 0 || from === to) return state;
  const ids = state.openTabIds.filter((id) => id !== dragged);
  ids.splice(to, 0, dragged);
  return { ...state, openTabIds: ids };
}

// A drop is allowed only within one group: two loose tabs, or two tabs of the same workbook.
export function canDropTab(dragged: string, target: string): boolean {
  return workbookPathOfTab(dragged) === workbookPathOfTab(target);
}

export function dirtyTabIds(state: Pick<TabsData, 'openTabIds' | 'tabDirty'>): string[] {
  return state.openTabIds.filter((id) => state.tabDirty[id]);
}

// ---- restoring after a reload ----

export interface StoredTabs {
  openTabIds: string[];
  activeTabId: string | null;
}

export function readStoredTabs(read: (key: string) => string | null): StoredTabs {
  let openTabIds: string[] = [];
  try {
    const parsed: unknown = JSON.parse(read(OPEN_TAB_IDS_KEY) ?? '[]');
    if (Array.isArray(parsed)) openTabIds = parsed.filter((id): id is string => typeof id === 'string');
  } catch {
    openTabIds = [];
  }
  return { openTabIds, activeTabId: read(ACTIVE_TAB_ID_KEY) };
}

// Which tab becomes active after a restore: the stored one when it came back, else the first.
export function restoredActiveId(restored: readonly string[], storedActive: string | null): string | null {
  if (restored.length === 0) return null;
  return storedActive !== null && restored.includes(storedActive) ? storedActive : restored[0];
}

// A draft filled in from the stores after the tab opened (a form's stored answers): not an edit,
// so the dirty mark stays as it is.
export function seedDraft(state: TabsData, id: string, document: DocumentPayload): TabsData {
  if (!state.openTabIds.includes(id)) return state;
  return { ...state, tabDrafts: { ...state.tabDrafts, [id]: document } };
}
