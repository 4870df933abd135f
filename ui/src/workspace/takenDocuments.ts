// Documents a save or a check took from another writer's version of the workbook: their open tabs
// are given the stored document, so that the editor shows it and a later save does not write the
// tab's older copy back over it. Edits typed meanwhile stay (field by field), still unsaved.
import type { DocumentPayload } from '../libraries';
import type { TabsData } from '../tabs';

const same = (a: unknown, b: unknown) => a === b || JSON.stringify(a) === JSON.stringify(b);

// `stored`: the documents as the session now holds them, by tab id; `known`: what each tab last
// had stored (the fields the tab's draft still equals are not the user's edits).
export function takeStoredDocuments(
  state: TabsData,
  stored: ReadonlyMap<string, DocumentPayload>,
  known: (tabId: string) => DocumentPayload | undefined,
): TabsData {
  let drafts = state.tabDrafts;
  let dirty = state.tabDirty;
  for (const [id, document] of stored) {
    const draft = state.tabDrafts[id];
    if (!state.openTabIds.includes(id) || draft === undefined || same(draft, document)) continue;
    let next: DocumentPayload = document;
    if (state.tabDirty[id]) {
      const base = known(id);
      const merged: Record<string, unknown> = { ...document };
      for (const [key, value] of Object.entries(draft)) {
        // A field the user changed keeps the user's value; a field only the other writer changed
        // takes theirs.
        if (base === undefined || !same(value, (base as Record<string, unknown>)[key])) merged[key] = value;
      }
      next = merged as DocumentPayload;
    }
    drafts = { ...drafts, [id]: next };
    dirty = { ...dirty, [id]: state.tabDirty[id] === true && !same(next, document) };
  }
  return drafts === state.tabDrafts ? state : { ...state, tabDrafts: drafts, tabDirty: dirty };
}
