// The list a review dialog shows changes of: its schema (column titles, primary field) and its
// rows, read when the dialog opens over a list.
import { useEffect, useState } from 'react';
import type { DocumentPayload, LibraryItem } from '../libraries';
import type { ReviewList } from '../review/describe';
import type { TableRepository } from '../lists/schema';
import { parseWorkbookTabId } from '../workbooks/addresses';

export function useReviewList(
  open: boolean,
  item: LibraryItem | undefined,
  draft: DocumentPayload | undefined,
  tables: TableRepository,
): ReviewList | undefined {
  const [schema, setSchema] = useState<ReviewList['schema']>(null);
  const isList = open && item?.kind === 'list';
  // A workbook list's schema is kept under its document id, a library list's under its name.
  const key = isList && item ? (parseWorkbookTabId(item.id)?.docId ?? item.name) : null;
  useEffect(() => {
    if (key === null) return;
    let alive = true;
    tables
      .getSchema(key)
      .then((s) => alive && setSchema(s))
      .catch(() => alive && setSchema(null));
    return () => {
      alive = false;
    };
  }, [key, tables]);
  if (!isList) return undefined;
  return { schema, rows: (draft?.rows ?? []) as ReviewList['rows'] };
}
