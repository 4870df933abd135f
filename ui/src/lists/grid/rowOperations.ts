// Row operations of the row menu and row dragging; array order is list order, parentId the nesting.
import { defaultValue, isAutonumberField, type ListRow, type ListSchema } from '../model';

export type DropPosition = 'before' | 'after' | 'child';

export function newRow(schema: ListSchema, id: string): ListRow {
  const row: ListRow = { id };
  for (const [key, field] of Object.entries(schema.properties)) if (key !== 'id') row[key] = defaultValue(field);
  return row;
}

/** Whether `rowId` descends from `ancestorId`, following parentId with loop protection. */
export function isDescendant(rows: readonly ListRow[], rowId: string, ancestorId: string): boolean {
  const byId = new Map(rows.map((r) => [r.id, r]));
  const seen = new Set<string>();
  let current = byId.get(rowId)?.parentId;
  while (current && !seen.has(current)) {
    if (current === ancestorId) return true;
    seen.add(current);
    current = byId.get(current)?.parentId;
  }
  return false;
}

function descendantIds(rows: readonly ListRow[], id: string): Set<string> {
  const out = new Set<string>();
  for (const r of rows) if (r.id !== id && isDescendant(rows, r.id, id)) out.add(r.id);
  return out;
}

/** Index after the run of the row's descendants that directly follows it. */
function endOfRun(rows: readonly ListRow[], index: number): number {
  const desc = descendantIds(rows, rows[index].id);
  let i = index + 1;
  while (i < rows.length && desc.has(rows[i].id)) i++;
  return i;
}

export function insertRow(rows: readonly ListRow[], targetId: string, where: 'above' | 'below' | 'child', row: ListRow): ListRow[] | null {
  const index = rows.findIndex((r) => r.id === targetId);
  if (index < 0) return null;
  const out = [...rows];
  if (where === 'above') out.splice(index, 0, row);
  else if (where === 'below') out.splice(index + 1, 0, row);
  else out.splice(endOfRun(rows, index), 0, { ...row, parentId: targetId });
  return out;
}

export function duplicateRows(
  rows: readonly ListRow[],
  targetIds: readonly string[],
  schema: ListSchema,
  makeId: () => string,
): { rows: ListRow[]; firstCopyId?: string } {
  const set = new Set(targetIds);
  if (set.size === 0) return { rows: [...rows] };
  const autonumber = Object.entries(schema.properties).filter(([, f]) => isAutonumberField(f)).map(([k]) => k);
  const roots = rows.filter((r) => set.has(r.id) && ![...set].some((other) => other !== r.id && isDescendant(rows, r.id, other)));
  const children = new Map<string, ListRow[]>();
  for (const r of rows) if (r.parentId && r.parentId !== r.id) (children.get(r.parentId) ?? children.set(r.parentId, []).get(r.parentId)!).push(r);
  const inserts = new Map<number, ListRow[]>();
  let firstCopyId: string | undefined;
  for (const root of roots) {
    const copies: ListRow[] = [];
    const members = new Set<string>();
    const visit = (row: ListRow, parentCopyId: string | undefined, seen: Set<string>) => {
      if (seen.has(row.id)) return;
      seen.add(row.id);
      members.add(row.id);
      const copy: ListRow = { id: makeId() };
      for (const [k, v] of Object.entries(row)) {
        if (k === 'id' || k === 'subRows' || autonumber.includes(k)) continue;
        copy[k] = Array.isArray(v) ? [...v] : v;
      }
      if (parentCopyId !== undefined) copy.parentId = parentCopyId;
      copies.push(copy);
      for (const child of children.get(row.id) ?? []) visit(child, copy.id, seen);
    };
    visit(root, undefined, new Set());
    firstCopyId ??= copies[0]?.id;
    let last = -1;
    rows.forEach((r, i) => {
      if (members.has(r.id)) last = i;
    });
    inserts.set(last, [...(inserts.get(last) ?? []), ...copies]);
  }
  const out: ListRow[] = [];
  rows.forEach((r, i) => {
    out.push(r);
    const add = inserts.get(i);
    if (add) out.push(...add);
  });
  return { rows: out, firstCopyId };
}

function sameParent(a: ListRow, b: ListRow): boolean {
  return (a.parentId ?? undefined) === (b.parentId ?? undefined);
}

/** The row that would become the new parent, or null when indenting is not possible. */
export function indentParent(rows: readonly ListRow[], targetIds: readonly string[]): ListRow | null {
  const set = new Set(targetIds);
  const firstIndex = rows.findIndex((r) => set.has(r.id));
  if (firstIndex < 0) return null;
  const first = rows[firstIndex];
  for (let i = firstIndex - 1; i >= 0; i--) {
    if (!set.has(rows[i].id) && sameParent(rows[i], first)) return rows[i];
  }
  return null;
}

export function indentRows(rows: readonly ListRow[], targetIds: readonly string[]): ListRow[] | null {
  const parent = indentParent(rows, targetIds);
  if (!parent) return null;
  const set = new Set(targetIds);
  const first = rows.find((r) => set.has(r.id))!;
  return rows.map((r) => (set.has(r.id) && sameParent(r, first) ? { ...r, parentId: parent.id } : r));
}

export function canOutdent(rows: readonly ListRow[], rowId: string): boolean {
  const row = rows.find((r) => r.id === rowId);
  return !!row?.parentId && rows.some((r) => r.id === row.parentId);
}

export function outdentRows(rows: readonly ListRow[], clickedId: string, targetIds: readonly string[]): ListRow[] | null {
  if (!canOutdent(rows, clickedId)) return null;
  const row = rows.find((r) => r.id === clickedId)!;
  const parent = rows.find((r) => r.id === row.parentId)!;
  const set = new Set(targetIds);
  return rows.map((r) => {
    if (!set.has(r.id)) return r;
    const { parentId: _old, ...rest } = r;
    return parent.parentId ? { ...rest, parentId: parent.parentId } : (rest as ListRow);
  });
}

export function moveRow(rows: readonly ListRow[], draggedId: string, targetId: string, position: DropPosition): ListRow[] | null {
  if (draggedId === targetId) return null;
  const dragged = rows.find((r) => r.id === draggedId);
  const target = rows.find((r) => r.id === targetId);
  if (!dragged || !target || isDescendant(rows, targetId, draggedId)) return null;
  const desc = descendantIds(rows, draggedId);
  const block = rows.filter((r) => r.id === draggedId || desc.has(r.id));
  const rest = rows.filter((r) => r.id !== draggedId && !desc.has(r.id));
  const moved: ListRow = { ...dragged };
  const newParent = position === 'child' ? targetId : target.parentId;
  if (newParent) moved.parentId = newParent;
  else delete moved.parentId;
  const movedBlock = block.map((r) => (r.id === draggedId ? moved : r));
  const ti = rest.findIndex((r) => r.id === targetId);
  const at = position === 'before' ? ti : position === 'after' ? ti + 1 : endOfRun(rest, ti);
  return [...rest.slice(0, at), ...movedBlock, ...rest.slice(at)];
}

export function deleteRows(rows: readonly ListRow[], targetIds: readonly string[]): ListRow[] {
  const set = new Set(targetIds);
  return rows.filter((r) => !set.has(r.id));
}
