// The document kinds the page creates: file extension, default name and starter content. The back
// end creates new notes and lists on disk with the same names and texts.
import { randomId } from '../foundation';
import type { DocumentPayload } from './types';
import type { ListRow } from '../lists/model';

export interface DocumentKind {
  extension: string;
  namePrefix: string;
  defaultContent(name: string): DocumentPayload;
  normalizeContent(document: DocumentPayload): DocumentPayload;
}

export function ensureRowIds(rows: ListRow[]): ListRow[] {
  return rows.map((row) => {
    const withId = row.id === undefined || row.id === null || row.id === '' ? { ...row, id: randomId() } : row;
    return Array.isArray(withId.subRows) ? { ...withId, subRows: ensureRowIds(withId.subRows) } : withId;
  });
}

export const documentKinds: Record<'note' | 'list', DocumentKind> = {
  note: {
    extension: 'md',
    namePrefix: 'New Note',
    defaultContent: (name) => ({ tags: [], rows: [], markdown: `# ${name}\n\nStart writing your note here.` }),
    normalizeContent: (document) => document,
  },
  list: {
    extension: 'table.json',
    namePrefix: 'New List',
    defaultContent: (name) => ({
      tags: [],
      rows: [
        { id: randomId(), name: 'First task', status: 'todo' },
        { id: randomId(), name: 'Second task', status: 'todo' },
      ],
      markdown: `# ${name}\n\nUse this list for actionable items.`,
    }),
    normalizeContent: (document) => ({
      ...document,
      rows: ensureRowIds(Array.isArray(document.rows) ? document.rows : []),
    }),
  },
};

export function kindOf(kind: string): DocumentKind {
  return kind === 'list' ? documentKinds.list : documentKinds.note;
}
